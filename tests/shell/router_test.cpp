/*
 * Tests the Router from its name tables up: message and action names, the mapping of request codes
 * to actions, the not-available fallback, containment of errors thrown by handlers, and
 * single-instance windows. It also runs processing, phasing, 2D panel, simulation, line assignment
 * and dynamic-NMR commands end to end, through command words, menu actions and panel requests.
 * RouterFixture registers the readers and clears auto load and save; open_aspirin copies a shared
 * Bruker proton data set into the temporary folder and opens it. Checks read the workspace, files
 * in the temporary and scratch folders, and the calls, messages, choosers and program runs the
 * test platform records.
 */
#include "shell/router.h"

#include "core/open_data_set.h"
#include "core/spectrum_ops.h"
#include "dnmr/dynamic_runs.h"
#include "display/display_ops.h"
#include "import/register_readers.h"
#include "proc1d/commands.h"
#include "proc2d/proc2d.h"
#include "shell/command_line.h"
#include "sim/spectrum_synthesis.h"
#include "sim/spin_system.h"
#include "support/workspace_fixture.h"
#include "tests/sim/sim_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

namespace vt {
namespace {

// Registers the readers and clears auto load and auto save, so files change only through the
// commands under test.
struct RouterFixture : test::WorkspaceFixture {
  // Built after the base class, whose workspace it routes to.
  Router router{ws};

  RouterFixture()
  {
    register_readers(ws.loaders);
    ws.live.auto_load = 0;
    ws.live.auto_save = 0;
  }

  // A copy of a real proton data set, opened.
  void open_aspirin()
  {
    // Copied into the temporary folder, so anything written beside the data stays there.
    const auto fid = test::copy_shared_data("bruker/aspirin-1h", tmp.path()) / "1/fid";
    // An ASSERT inside this helper returns only from the helper; the calling test goes on after a
    // failed open.
    ASSERT_EQ(open_document(ws, fid.string()), 1);
    // The opening's own platform calls are dropped, so checks count only the test's commands.
    platform.calls.clear();
  }
};

TEST(Messages, RegisteredNamesRoundTrip)
{
  const std::pair<Message, const char*> cases[] = {
    {Message::VUZU_PROCESSmsg, "VUZU_PROCESSmsg"},
    {Message::VUZU_PROCESS2DMSG, "VUZU_PROCESS2DMSG"},
    {Message::VUZU_SIMmsg, "VUZU_SIMmsg"},
    {Message::LWIDCMDmsg, "LWIDCMDmsg"},
    {Message::LWIDPHASEmsg, "LWIDPHASEmsg"},
    {Message::LWIDPHASEUPDATEmsg, "LWIDPHASEUPDATEmsg"},
    {Message::LWIDINTmsg, "LWIDINTmsg"},
    {Message::LWIDBPTmsg, "LWIDBPTmsg"},
    {Message::LWIDSTACKmsg, "LWIDSTACKmsg"},
    {Message::VUZU_PROCESS2DINFOMSG, "VUZU_PROCESS2DINFOMSG"},
    {Message::LWIDFILE_UPDATEmsg, "LWIDFILE_UPDATEmsg"},
  };
  // Each name must convert both ways.
  for (const auto& [message, name] : cases) {
    EXPECT_EQ(message_name(message), name);
    EXPECT_EQ(message_by_name(name), message) << name;
  }
  // Lookup is by exact text: a different case or a trailing space finds nothing.
  EXPECT_FALSE(message_by_name("vuzu_processmsg")) << "names are case-sensitive";
  EXPECT_FALSE(message_by_name("LWIDCMDmsg "));
}

TEST(Actions, NamesAreUniqueAndFindTheirAction)
{
  // Every action index below action_count must have a non-empty name that finds that same action,
  // so a name shared by two actions fails for one of them.
  for (std::size_t i = 0; i < action_count; ++i) {
    const auto action = static_cast<Action>(i);
    const auto name = action_name(action);
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(action_by_name(name), action) << name << " is shared with another action";
  }
  // The menu label's own spacing must be matched.
  EXPECT_EQ(action_by_name("em + ft +pk"), Action::em_ft_pk);
  EXPECT_FALSE(action_by_name("em + ft + pk")) << "the menu spells it \"em + ft +pk\"";
}

TEST(Router, UnwiredActionsSayTheyAreNotAvailable)
{
  RouterFixture f;
  for (std::size_t i = 0; i < action_count; ++i) {
    const auto action = static_cast<Action>(i);
    // Only unwired actions are run here.
    if (f.router.wired(action)) continue;
    f.platform.calls.clear();
    EXPECT_EQ(f.router.run(action), RunStatus::not_available) << action_name(action);
    // An unwired action records exactly one platform call, the status line naming it.
    ASSERT_EQ(f.platform.calls.size(), 1u) << action_name(action);
    EXPECT_EQ(f.platform.status_text, std::string(action_name(action)) + " is not available in this build");
  }

  // The same through a command word and a panel request.
  f.router.set_handler(Action::auto_phase, nullptr);
  EXPECT_EQ(apply_command_line(f.router, "apk").status, RunStatus::not_available);
  // The message uses the action's name, not the word typed.
  EXPECT_EQ(f.platform.status_text, "Automatic Phase Correction is not available in this build");
  f.router.set_handler(Action::processing_parameters_1d, nullptr);
  // Code 3 of this message maps to processing_parameters_1d, as the table below also checks.
  EXPECT_EQ(f.router.send(Message::VUZU_PROCESSmsg, 3), RunStatus::not_available);
  EXPECT_EQ(f.platform.status_text, "1D Processing Parameters... is not available in this build");
}

TEST(Router, RequestCodesReachTheirActions)
{
  struct Case {
    Message message;
    int code;
    // nullopt marks a code that maps to no action.
    std::optional<Action> action;
  } cases[] = {
    {Message::VUZU_PROCESSmsg, 1, Action::process_panel_closed},
    {Message::VUZU_PROCESSmsg, 2, Action::process_panel},
    {Message::VUZU_PROCESSmsg, 3, Action::processing_parameters_1d},
    {Message::VUZU_PROCESSmsg, 4, std::nullopt},
    {Message::LWIDPHASEmsg, 1, Action::apply_phase},
    {Message::LWIDPHASEmsg, 2, Action::cancel_phase},
    {Message::LWIDPHASEmsg, 5, std::nullopt},
    {Message::LWIDPHASEUPDATEmsg, 5, Action::phase_preview},
    {Message::LWIDPHASEUPDATEmsg, 1, std::nullopt},
    {Message::LWIDCMDmsg, 300, Action::open},
    {Message::LWIDCMDmsg, 301, Action::read_experiment},
    {Message::LWIDCMDmsg, 401, Action::format_bruker},
    {Message::LWIDCMDmsg, 402, Action::format_varian},
    {Message::LWIDCMDmsg, 9999, Action::unknown_command},
    {Message::LWIDCMDmsg, 99999, Action::command_line_closed},
    {Message::LWIDCMDmsg, 0, std::nullopt},
    {Message::VUZU_PROCESS2DMSG, 2, Action::transform_f2},
    {Message::VUZU_PROCESS2DMSG, 27, Action::processing_parameters_2d},
    {Message::VUZU_PROCESS2DMSG, 28, std::nullopt},
    {Message::VUZU_SIMmsg, 1, Action::panel_nummrit},
    {Message::VUZU_SIMmsg, 10, Action::edit_shifts},
    {Message::VUZU_SIMmsg, 999, Action::simulation_panel_closed},
    {Message::VUZU_SIMmsg, 13, std::nullopt},
    {Message::LWIDINTmsg, 4, Action::calibrate_integrals},
    {Message::LWIDINTmsg, 10, std::nullopt},
    {Message::LWIDBPTmsg, 1, Action::leave_baseline_points},
    {Message::LWIDSTACKmsg, 1, Action::stacked_traces_step},
    {Message::LWIDSTACKmsg, 19, Action::stacked_traces_step},
    {Message::LWIDSTACKmsg, 20, std::nullopt},
    {Message::LWIDSTACKmsg, 99, Action::stacked_traces_closed},
    {Message::LWIDSTACKmsg, 999, Action::stacked_traces_closed},
    {Message::VUZU_PROCESS2DINFOMSG, 5, Action::progress_2d},
    {Message::VUZU_PROCESS2DINFOMSG, 6, std::nullopt},
    {Message::LWIDFILE_UPDATEmsg, 12345, Action::file_update},
  };
  RouterFixture f;
  // Only the mapping is checked here; no handler runs.
  for (const auto& c : cases)
    EXPECT_EQ(f.router.action_for(c.message, c.code), c.action) << message_name(c.message) << " " << c.code;
  // Sending an unmapped code returns no_action and records nothing.
  EXPECT_EQ(f.router.send(Message::VUZU_PROCESSmsg, 4), RunStatus::no_action);
  EXPECT_TRUE(f.platform.calls.empty()) << "an unknown code is ignored";
}

TEST(Router, CatchesErrorsAndAbandonsTheOperation)
{
  RouterFixture f;
  // A handler that throws a std::exception has its text shown and logged.
  f.router.set_handler(Action::ft, [](Router&, int) { throw std::runtime_error("disk on fire"); });
  EXPECT_EQ(apply_command_line(f.router, "ft").status, RunStatus::failed);
  EXPECT_EQ(f.platform.messages(Icon::error), std::vector<std::string>{"ft was abandoned after an unexpected error: disk on fire"});
  // The same text, after ": ", ends a line of sw_error.txt in the temporary folder.
  EXPECT_NE(test::read_text(f.tmp / "sw_error.txt").find(": ft was abandoned after an unexpected error: disk on fire\n"),
            std::string::npos);

  // A failed allocation has been reported by the allocator: nothing is added.
  f.platform.calls.clear();
  f.router.set_handler(Action::em, [](Router& r, int) {
    Buffer<double> huge;
    // An allocation of 1 << 40 doubles is expected to fail; allocate_checked reports it itself and
    // the handler stops there.
    allocate_checked(r.workspace(), huge, 1LL << 40);
    r.workspace().platform.status("not reached");
  });
  EXPECT_EQ(f.router.run(Action::em), RunStatus::failed);
  const auto errors = f.platform.messages(Icon::error);
  ASSERT_FALSE(errors.empty());
  // The router adds no "abandoned" message of its own for a failed allocation.
  for (const auto& e : errors) EXPECT_EQ(e.find("abandoned"), std::string::npos) << e;
  EXPECT_NE(f.platform.status_text, "not reached");

  // A thrown value that is not an exception is caught too, with no detail appended.
  f.router.set_handler(Action::gm, [](Router&, int) { throw 42; });
  EXPECT_EQ(f.router.run(Action::gm), RunStatus::failed);
  EXPECT_TRUE(f.platform.saw_message("gm was abandoned after an unexpected error"));

  // The router goes on working afterwards.
  f.platform.calls.clear();
  // The router keeps handling commands; "FT" does not match "ft", so it is unknown.
  EXPECT_EQ(apply_command_line(f.router, "FT").status, RunStatus::done);
  EXPECT_EQ(f.platform.status_text, "Unknown Command!");
}

TEST(Router, WindowsExistOnce)
{
  RouterFixture f;
  std::vector<ShellWindow> created;
  f.router.on_open_window = [&created](ShellWindow w) { created.push_back(w); };

  EXPECT_EQ(f.router.run(Action::open_command_line), RunStatus::done);
  EXPECT_EQ(f.router.run(Action::open_command_line), RunStatus::done);
  // The second request creates no window and only reports that the command line is running.
  EXPECT_EQ(f.platform.messages(), std::vector<std::string>{"Command line already running"});
  EXPECT_EQ(created, std::vector<ShellWindow>{ShellWindow::command_window});
  // The window's close request forgets it, so open_window creates it anew and reports true.
  f.router.send(Message::LWIDCMDmsg, request::window_closed);
  EXPECT_FALSE(f.router.window_open(ShellWindow::command_window));
  EXPECT_TRUE(f.router.open_window(ShellWindow::command_window));

  f.platform.calls.clear();
  // The 1D panel opens on the first request; the second only reports.
  f.router.run(Action::start_processing_panel);
  f.router.run(Action::start_processing_panel);
  EXPECT_EQ(f.platform.messages(), std::vector<std::string>{"Processing Panel Already Running"});
  // With ProgramMode 1 the same action opens the separate 2D panel.
  f.ws.data.ProgramMode = 1;
  f.router.run(Action::start_processing_panel);
  f.router.run(Action::start_processing_panel);
  EXPECT_EQ(f.platform.messages().back(), "2D Processing Panel Already Running");
  // The 1D panel's close request closes only that panel.
  f.router.send(Message::VUZU_PROCESSmsg, process_request::closed);
  EXPECT_FALSE(f.router.window_open(ShellWindow::process_panel));
  EXPECT_TRUE(f.router.window_open(ShellWindow::process_2d_panel));
  // Code 1 on the 2D message closes the 2D panel and restores the default status text.
  f.router.send(Message::VUZU_PROCESS2DMSG, 1);
  EXPECT_FALSE(f.router.window_open(ShellWindow::process_2d_panel));
  EXPECT_EQ(f.platform.status_text, "for Help, press F1");

  f.router.run(Action::start_simulation_panel);
  f.router.run(Action::start_simulation_panel);
  EXPECT_EQ(f.platform.messages().back(), "Simulation Panel Already Running");
  // Code 999 closes the simulation panel.
  f.router.send(Message::VUZU_SIMmsg, 999);
  EXPECT_FALSE(f.router.window_open(ShellWindow::simulation_panel));
}

TEST(Router, FormatsOpenAndOutsideMessages)
{
  RouterFixture f;
  // Each format word sets DataFormat and announces the change.
  EXPECT_EQ(apply_command_line(f.router, "varian").status, RunStatus::done);
  EXPECT_EQ(f.ws.data.DataFormat, format_varian);
  EXPECT_TRUE(f.platform.saw_message("data format changed to VARIAN"));
  apply_command_line(f.router, "xwinnmr");
  EXPECT_EQ(f.ws.data.DataFormat, format_bruker);
  EXPECT_TRUE(f.platform.saw_message("data format changed to UXNMR"));
  apply_command_line(f.router, "jdf");
  EXPECT_EQ(f.ws.data.DataFormat, format_jeol_delta);
  EXPECT_TRUE(f.platform.saw_message("data format changed to JEOL Delta"));
  // The status pane also shows the format name.
  EXPECT_EQ(f.platform.status_pane_text, "JEOL Delta");
  // Back to Bruker, whose chooser title is checked below.
  apply_command_line(f.router, "xwinnmr");

  // "open" asks for a file; Cancel changes nothing, a chosen fid is loaded.
  f.platform.calls.clear();
  // No file is queued, so the chooser is cancelled and nothing loads.
  apply_command_line(f.router, "open");
  ASSERT_EQ(f.platform.file_choices.size(), 1u);
  EXPECT_EQ(f.platform.file_choices[0].title, "Select a UXNMR/XwinNMR fid file");
  EXPECT_TRUE(f.ws.data.DataPath.empty());
  const auto fid = test::copy_shared_data("bruker/aspirin-1h", f.tmp.path()) / "1/fid";
  f.platform.files.push_back(fid.string());
  // The queued fid answers the chooser and is loaded.
  apply_command_line(f.router, "open");
  EXPECT_EQ(f.ws.data.DataPath, fid.string());
  EXPECT_TRUE(f.ws.data.SpecRe.present());

  f.platform.calls.clear();
  // Any code of this message only shows a fixed notice.
  EXPECT_EQ(f.router.send(Message::LWIDFILE_UPDATEmsg, 7), RunStatus::done);
  EXPECT_EQ(f.platform.messages(), std::vector<std::string>{"Message Received!!!"});
}

TEST(Router, ProcessingThroughWordsAndPanels)
{
  RouterFixture f;
  f.open_aspirin();
  // Parameter words report code 0 on success.
  EXPECT_EQ(apply_command_line(f.router, "lb 0.3").code, 0);
  // The requested 40000 ends up as 65536, 2^16, in the data parameters once efp runs.
  EXPECT_EQ(apply_command_line(f.router, "si 40000").code, 0);
  EXPECT_EQ(apply_command_line(f.router, "efp").status, RunStatus::done);
  EXPECT_EQ(f.platform.status_text, "EM + FT + PK complete");
  EXPECT_EQ(f.ws.data.F2Data.SI, 65536) << "the next transform uses the new, rounded size";
  EXPECT_TRUE(f.ws.data.SpecIm.present());

  // The panel's process button uses these settings: the EM window and the last phase constants.
  f.ws.proc.process_window = process_window_em;
  f.ws.proc.process_phasing = process_phasing_last_constants;
  EXPECT_EQ(f.router.send(Message::VUZU_PROCESSmsg, process_request::process), RunStatus::done);
  EXPECT_EQ(f.platform.status_text, "Processing complete");

  // Interactive phasing: the dialog exists once, cancel and apply end it.
  EXPECT_EQ(f.router.run(Action::phase_mode), RunStatus::done);
  EXPECT_TRUE(f.ws.phasing.active);
  EXPECT_TRUE(f.router.window_open(ShellWindow::phasing_dialog));
  // A preview must cost exactly one redraw.
  const int redraws = f.platform.redraws;
  f.router.send(Message::LWIDPHASEUPDATEmsg, phase_request::preview);
  EXPECT_EQ(f.platform.redraws, redraws + 1);
  // Cancel ends the session and closes the dialog.
  f.router.send(Message::LWIDPHASEmsg, phase_request::cancel);
  EXPECT_FALSE(f.ws.phasing.active);
  EXPECT_FALSE(f.router.window_open(ShellWindow::phasing_dialog));

  f.router.run(Action::phase_mode);
  // The value of point 1000 before the slider moves, compared after apply.
  const auto before = f.ws.data.SpecRe[1000];
  set_phase_slider(f.ws, slider_zero_coarse, 270);  // +90 degrees at the pivot
  f.router.send(Message::LWIDPHASEmsg, phase_request::apply_and_exit);
  EXPECT_FALSE(f.ws.phasing.active);
  EXPECT_FALSE(f.router.window_open(ShellWindow::phasing_dialog));
  EXPECT_NE(f.ws.data.SpecRe[1000], before);
}

// On the 2D map "Apply and Exit" phases the matrix; switching the selection mode while the dialog
// is open ends the session, as any change of what it would phase does.
TEST(Router, PhasingOnTheMapAppliesToTheMatrixAndEndsWhenTheModeSwitches)
{
  // Opens and processes the real data set, then switches to a small 2D map of four rows by eight
  // points in all four quadrants, with row selection and one trace at row 2 active.
  auto on_map = [](RouterFixture& f) {
    f.open_aspirin();
    ASSERT_EQ(apply_command_line(f.router, "efp").status, RunStatus::done);
    auto& d = f.ws.data;
    d.ProgramMode = 1;
    d.Display2D = 1;
    d.F1Proc.MC2 = 3;
    d.F2Data.SI = 8;
    d.F1Data.SI = 4;
    f.ws.live.auto_save = 0;
    alloc_2d(f.ws, 4, 8);
    for (auto* m : {&d.RR, &d.RI, &d.IR, &d.II})
      for (std::size_t i = 0; i < m->span().size(); ++i) m->span()[i] = static_cast<std::int32_t>(1000 * (i % 7) - 2500);
    f.ws.display.selection_mode = select_rows;
    f.ws.display.traces_2d = {{2, f.ws.display.ExptScale}};
    f.ws.display.active_trace = 0;
  };
  {
    RouterFixture f;
    on_map(f);
    // A copy of RR before phasing, compared after apply.
    const std::vector<std::int32_t> rr(f.ws.data.RR.span().begin(), f.ws.data.RR.span().end());
    ASSERT_EQ(f.router.run(Action::phase_mode), RunStatus::done);
    set_phase_slider(f.ws, slider_zero_coarse, 270);
    f.router.send(Message::LWIDPHASEmsg, phase_request::apply_and_exit);
    EXPECT_FALSE(f.ws.phasing.active);
    EXPECT_FALSE(f.router.window_open(ShellWindow::phasing_dialog));
    EXPECT_FALSE(std::equal(rr.begin(), rr.end(), f.ws.data.RR.span().begin()));
    EXPECT_EQ(f.platform.status_text, "F2 phasing complete");
  }
  {
    RouterFixture f;
    on_map(f);
    ASSERT_EQ(f.router.run(Action::phase_mode), RunStatus::done);
    // The panel records Col Mode as the pressed button, and the selection-mode action acts on it.
    f.ws.display.panel_button_2d = PanelButton2d::col_mode;
    f.router.run(Action::selection_mode);
    EXPECT_EQ(f.ws.display.selection_mode, select_columns);
    EXPECT_FALSE(f.ws.phasing.active);
    EXPECT_FALSE(f.router.window_open(ShellWindow::phasing_dialog));
  }
}

// Commands keep running while the phasing dialog is open. One that changes the spectrum or opens
// another data set ends phase mode as Cancel does and closes the dialog; a later "Apply and
// Exit" must not write the spectrum saved on entry over the new one.
TEST(Router, ACommandThatChangesTheSpectrumEndsPhaseMode)
{
  // Each line changes the spectrum or opens another experiment; parts separated by ';' run as
  // separate command lines.
  for (const char* line : {"lb 20; ef", "apk", "re 2"}) {
    SCOPED_TRACE(line);
    RouterFixture f;
    f.open_aspirin();
    // Experiment 1 is copied as experiment 2 for "re 2" to open.
    std::filesystem::copy(f.tmp / "aspirin-1h/1", f.tmp / "aspirin-1h/2", std::filesystem::copy_options::recursive);
    ASSERT_EQ(apply_command_line(f.router, "efp").status, RunStatus::done);
    ASSERT_EQ(f.router.run(Action::phase_mode), RunStatus::done);
    set_phase_slider(f.ws, slider_zero_coarse, 250);
    // With Auto Save on, a late apply that wrote the saved spectrum would show up in 1D_real.
    f.ws.live.auto_save = 1;
    f.platform.calls.clear();
    std::string rest = line;
    // Runs each part in turn; the last part is the one with no ';' after it.
    for (std::size_t end; !rest.empty(); rest = end == std::string::npos ? "" : rest.substr(end + 1)) {
      end = rest.find(';');
      apply_command_line(f.router, rest.substr(0, end));
    }
    EXPECT_FALSE(f.ws.phasing.active);
    EXPECT_FALSE(f.router.window_open(ShellWindow::phasing_dialog));
    // The dialog is closed exactly once, however many commands the line held.
    EXPECT_EQ(std::count_if(f.platform.calls.begin(), f.platform.calls.end(),
                            [](const auto& c) { return c.kind == "close_panel"; }),
              1);
    // The spectrum and 1D_real as the commands left them; the late Apply and Exit must change
    // neither.
    const std::vector<std::int32_t> now(f.ws.data.SpecRe.data(), f.ws.data.SpecRe.data() + f.ws.data.SpecRe.size());
    // A missing 1D_real is compared as empty text.
    const auto files_before = std::filesystem::exists(f.ws.data.DataDir + "1D_real")
                                ? test::read_text(f.ws.data.DataDir + "1D_real")
                                : std::string();
    f.router.send(Message::LWIDPHASEmsg, phase_request::apply_and_exit);
    EXPECT_EQ(std::vector<std::int32_t>(f.ws.data.SpecRe.data(), f.ws.data.SpecRe.data() + f.ws.data.SpecRe.size()), now);
    const auto files_after = std::filesystem::exists(f.ws.data.DataDir + "1D_real")
                               ? test::read_text(f.ws.data.DataDir + "1D_real")
                               : std::string();
    EXPECT_EQ(files_after, files_before);
  }
  // Looking at the spectrum differently keeps phase mode.
  RouterFixture f;
  f.open_aspirin();
  ASSERT_EQ(apply_command_line(f.router, "efp").status, RunStatus::done);
  ASSERT_EQ(f.router.run(Action::phase_mode), RunStatus::done);
  // Changing the view range or the units keeps phase mode.
  f.router.run(Action::expand);
  f.router.run(Action::toggle_units);
  EXPECT_TRUE(f.ws.phasing.active);
  EXPECT_TRUE(f.router.window_open(ShellWindow::phasing_dialog));
}

TEST(Router, PhaseModeIsRefusedWithoutImaginaryData)
{
  RouterFixture f;  // nothing loaded
  // A refusal still completes as done, with the error shown.
  EXPECT_EQ(f.router.run(Action::phase_mode), RunStatus::done);
  EXPECT_EQ(f.platform.messages(Icon::error), std::vector<std::string>{"No imaginary data, please re-process!"});
  EXPECT_FALSE(f.router.window_open(ShellWindow::phasing_dialog));
  // Cancelling a dialog that never opened is harmless.
  EXPECT_EQ(f.router.send(Message::LWIDPHASEmsg, phase_request::cancel), RunStatus::done);
}

} // namespace
} // namespace vt

namespace vt {
namespace {

TEST(Router, SpinSystemFileCommandsAndSystemSelection)
{
  RouterFixture f;
  // Selecting a system writes the working spin_system of that system.
  EXPECT_EQ(f.router.run(Action::spin_system_3), RunStatus::done);
  EXPECT_EQ(f.ws.sim.active, 2);
  EXPECT_TRUE(std::filesystem::exists(f.tmp / "spin_system"));

  // Save As through the chooser; a later Read brings the saved system back.
  auto& group = f.ws.sim.system().groups[1];
  group.label = "3";
  group.name = "Me";
  group.shift = 345.5;
  const auto saved = f.tmp / "saved_system";
  // The queued path answers the Save As chooser.
  f.platform.files.push_back(saved.string());
  EXPECT_EQ(f.router.run(Action::save_spin_system), RunStatus::done);
  ASSERT_TRUE(std::filesystem::exists(saved));

  // The shift is changed in memory so that a read can be seen to restore it.
  group.shift = 5.0;
  f.platform.files.push_back(std::nullopt);  // Cancel reads nothing
  EXPECT_EQ(f.router.run(Action::read_spin_system), RunStatus::done);
  EXPECT_EQ(f.ws.sim.system().groups[1].shift, 5.0);
  f.platform.files.push_back(saved.string());
  EXPECT_EQ(f.router.run(Action::read_spin_system), RunStatus::done);
  EXPECT_EQ(f.ws.sim.system().groups[1].shift, 345.5);
  EXPECT_EQ(f.ws.sim.system().groups[1].name, "Me");
  // Each run toggles the debug flag.
  EXPECT_EQ(f.router.run(Action::debug_mode), RunStatus::done);
  EXPECT_TRUE(f.ws.sim.debug);
  EXPECT_EQ(f.router.run(Action::debug_mode), RunStatus::done);
  EXPECT_FALSE(f.ws.sim.debug);
}

} // namespace
} // namespace vt

namespace vt {
namespace {

TEST(Router, LeavingAModeFromTheMenuClosesItsDialog)
{
  struct Case {
    Action open;
    Action leave;
    Message message;
    int code;
    Panel panel;
  } cases[] = {
    {Action::integrate, Action::close_integration, Message::LWIDINTmsg, 5, Panel::integration},
    {Action::define_baseline_points, Action::leave_baseline_points, Message::LWIDBPTmsg, 1, Panel::baseline_points},
  };
  // Counts the panel closes recorded so far.
  auto closes = [](const test::RecordingPlatform& p) {
    return std::count_if(p.calls.begin(), p.calls.end(), [](const auto& c) { return c.kind == "close_panel"; });
  };
  for (const auto& c : cases) {
    RouterFixture f;
    f.open_aspirin();
    f.router.run(c.open);
    f.router.run(c.leave);  // from the menu: the dialog is still on screen
    EXPECT_EQ(closes(f.platform), 1);
    // The last call restores the default status text.
    EXPECT_EQ(f.platform.calls.back().kind, "status");
    EXPECT_EQ(f.platform.calls.back().text, "for Help, press F1");

    // The mode is entered again, then closed by its own dialog.
    f.router.run(c.open);
    f.router.send(c.message, c.code);  // the dialog's own close request: it is closing already
    EXPECT_EQ(closes(f.platform), 1);
    f.router.run(c.open);
    EXPECT_EQ(f.platform.calls.back().kind, "status") << "the mode can be entered again";
  }
}

} // namespace
} // namespace vt

namespace vt {
namespace {

TEST(Router, SimulationRunsFromTheCommandWordAndThePanel)
{
  RouterFixture f;
  SpinSystem& s = f.ws.sim.system();
  s.groups[1].label = "1";
  s.groups[1].shift = 100.0;
  s.groups[1].species = "1H";
  s.groups[1].name = "A";
  // Group 2 copies group 1, then gets its own shift and name.
  s.groups[2] = s.groups[1];
  s.groups[2].shift = 120.0;
  s.groups[2].name = "B";
  // A coupling of 10 Hz between groups 1 and 2.
  s.J[1][2] = 10.0;

  // The command word writes TRANS01 in the working folder and fills SimSpec.
  EXPECT_EQ(apply_command_line(f.router, "sim").status, RunStatus::done);
  EXPECT_EQ(f.platform.status_text, "Simulation Finished");
  EXPECT_TRUE(std::filesystem::exists(f.tmp / "TRANS01"));
  EXPECT_TRUE(f.ws.data.SimSpec.present());

  // The panel's button runs in the NUMMRIT mode and leaves the mode as it found it.
  std::filesystem::remove(f.tmp / "TRANS01");
  // The spectrum is released as well, so the panel's run must produce both again.
  f.ws.data.SimSpec.release();
  // SimMode 3 is the DNMR/MEXICO mode, as the assignment and dynamic tests below show.
  f.ws.data.SimMode = 3;
  f.platform.status_text.clear();
  EXPECT_EQ(f.router.send(Message::VUZU_SIMmsg, 1), RunStatus::done);
  EXPECT_EQ(f.platform.status_text, "Simulation Finished");
  EXPECT_TRUE(std::filesystem::exists(f.tmp / "TRANS01"));
  EXPECT_TRUE(f.ws.data.SimSpec.present());
  EXPECT_EQ(f.ws.data.SimMode, 3);
}

} // namespace
} // namespace vt

namespace vt {
namespace {

// The AB system of two protons at 100 and 120 Hz, J = 10 Hz, as a user writes its file.
std::string ab_file()
{
  test::TestSystem ab;
  ab.groups = {{"A", 100.0}, {"B", 120.0}};
  // The coupling is keyed by the pair of group numbers, counted from 1.
  ab.J[{1, 2}] = 10.0;
  return test::spin_system_text(ab);
}

// Eleven protons, one group each: more groups than a spin system holds.
std::string eleven_groups_file()
{
  test::TestSystem big;
  // Shifts of 10 to 110 Hz, one group per proton, eleven groups in all.
  for (int g = 1; g <= 11; ++g) big.groups.push_back({"H" + std::to_string(g), 10.0 * g});
  return test::spin_system_text(big);
}

// With nothing entered or read, "sim" runs the working spin_system as the user wrote it and
// leaves the file as it is, rather than writing the empty model over it.
TEST(Router, SimWithNothingInMemoryRunsTheWorkingFile)
{
  RouterFixture f;
  const std::string text = ab_file();
  // The file is the only source, since nothing has been entered in memory.
  test::write_bytes(f.tmp / "spin_system", text);

  EXPECT_EQ(apply_command_line(f.router, "sim").status, RunStatus::done);
  EXPECT_TRUE(f.platform.messages().empty()) << f.platform.messages().front();
  EXPECT_EQ(f.platform.status_text, "Simulation Finished");
  // The file is left exactly as written.
  EXPECT_EQ(test::read_text(f.tmp / "spin_system"), text);
  const auto lines = read_synthesis_lines(f.tmp / "TRANS01");
  ASSERT_EQ(lines.size(), 4u);
  // The AB quartet: centre 110 Hz, the inner lines sqrt(20^2 + 10^2) - 10 Hz apart.
  const double inner = std::sqrt(500.0) - 10.0;
  EXPECT_NEAR(lines[1].hz, 110.0 - inner / 2, 1e-3);
  EXPECT_NEAR(lines[2].hz, 110.0 + inner / 2, 1e-3);
  // The file's system is now the one in memory, for the tables and the next run.
  EXPECT_EQ(f.ws.sim.system().groups[2].name, "B");

  // From now on the model is the user's: a run writes it to the file first.
  f.ws.sim.system().groups[2].shift = 130.0;
  EXPECT_EQ(apply_command_line(f.router, "sim").status, RunStatus::done);
  EXPECT_TRUE(test::contains(test::read_text(f.tmp / "spin_system"), "130.000000"));
}

// A working file the reader refuses is not run, and no command replaces it while nothing has
// been entered or read.
TEST(Router, NothingInMemoryNeverReplacesTheWorkingFile)
{
  for (const std::string& text : {eleven_groups_file(), ab_file()}) {
    RouterFixture f;
    test::write_bytes(f.tmp / "spin_system", text);
    // Only the eleven-group text should be refused.
    const bool refused = text == eleven_groups_file();
    SCOPED_TRACE(refused ? "eleven groups" : "AB");

    if (refused) {
      EXPECT_EQ(apply_command_line(f.router, "sim").status, RunStatus::done);
      const auto errors = f.platform.messages(Icon::error);
      // Two errors: the reader's own, naming the limit and the offending line, then the general
      // one.
      ASSERT_EQ(errors.size(), 2u);
      EXPECT_TRUE(test::contains(errors[0], "at most 10 groups")) << errors[0];
      // The eleventh group, at 110 Hz, is where the reader stops.
      EXPECT_TRUE(test::contains(errors[0], "line 16 \"1 110.000000 name=H11\"")) << errors[0];
      EXPECT_EQ(errors[1], "Cannot read spin system file");
      EXPECT_NE(f.platform.status_text, "Simulation Finished");
      EXPECT_FALSE(std::filesystem::exists(f.tmp / "TRANS01"));
      // Read Spin System File... on the same file fails the same way, through the reader.
      f.platform.calls.clear();
      // The same file read through the chooser fails with the same first error.
      f.platform.files.push_back((f.tmp / "spin_system").string());
      EXPECT_EQ(f.router.run(Action::read_spin_system), RunStatus::done);
      EXPECT_EQ(f.platform.messages(Icon::error).size(), 2u);
      EXPECT_EQ(f.platform.messages(Icon::error)[0], errors[0]);
    }
    // Selecting another (empty) system writes nothing over it either.
    EXPECT_EQ(f.router.run(Action::spin_system_2), RunStatus::done);
    EXPECT_EQ(test::read_text(f.tmp / "spin_system"), text);
    EXPECT_EQ(group_count(f.ws.sim.system()), 0);
  }
}

TEST(Router, LineAssignmentActions)
{
  RouterFixture f;
  auto& d = f.ws.data;
  d.F2Data.SI = 100;
  d.F2Data.SF = d.F2Data.SFO1 = 500.0;
  // An SW of 99/500 ppm is 99 Hz at 500 MHz, 1 Hz for each of the 99 gaps between 100 points,
  // matching F2HzPerPoint.
  d.F2Data.SW = 99.0 / 500.0;
  d.F2LeftHz = 100.0;
  d.F2HzPerPoint = 1.0;
  alloc_spectrum_arrays(f.ws);
  d.SpecRe[39] = 500;  // one peak at 60 Hz
  d.SpecRe[40] = 1000;
  d.SpecRe[41] = 500;
  d.noise_level = 50;
  d.spectrum_max = 1000.0;
  f.ws.proc.peak_search_width_hz = 2.5;
  f.ws.display.PlotLeftHz = 100.0;
  f.ws.display.PlotRightHz = 0.0;
  f.ws.display.view_width = 100.0;
  f.ws.display.hz_per_pixel = 1.0;
  // One line in the transition file at 58 Hz, within the 2.5 Hz search width of the peak at 60 Hz.
  test::write_bytes(f.tmp / f.ws.trans_file, "58.0 1.0 1.0 1\n");
  const auto asn = f.tmp / "asn_trans";

  // The panel's "Assign" works only in NUMMRIT mode.
  d.SimMode = 3;
  // In mode 3 the Assign button writes nothing.
  EXPECT_EQ(f.router.send(Message::VUZU_SIMmsg, 4), RunStatus::done);
  EXPECT_FALSE(std::filesystem::exists(asn));
  d.SimMode = 0;
  // In mode 0 it writes asn_trans in the working folder, pairing the 58 Hz line with the peak at
  // 60 Hz.
  EXPECT_EQ(f.router.send(Message::VUZU_SIMmsg, 4), RunStatus::done);
  ASSERT_TRUE(std::filesystem::exists(asn));
  EXPECT_NE(test::read_text(asn).find("60"), std::string::npos) << test::read_text(asn);

  // The region actions run with 100..0 Hz displayed, which holds the peak.
  EXPECT_EQ(f.router.run(Action::delete_assignments_region), RunStatus::done);
  EXPECT_EQ(test::read_text(asn).find("60"), std::string::npos) << test::read_text(asn);
  EXPECT_EQ(f.router.run(Action::auto_assign_region), RunStatus::done);
  EXPECT_NE(test::read_text(asn).find("60"), std::string::npos) << test::read_text(asn);
}

} // namespace
} // namespace vt

namespace vt {
namespace {

// The 2D panel's buttons reach the 2D operations; without processed data each says so.
TEST(Router, TwoDimensionalPanelCodesRunTheirOperations)
{
  RouterFixture f;
  // ProgramMode 1 puts the router in 2D.
  f.ws.data.ProgramMode = 1;
  struct Case {
    int code;
    const char* says;
  } cases[] = {
    {6, "You have no processed 2D data!"},
    {14, "No processed data"},
    {15, "No processed data"},
    {16, "No processed data"},
  };
  for (const auto& c : cases) {
    f.platform.calls.clear();
    EXPECT_EQ(f.router.send(Message::VUZU_PROCESS2DMSG, c.code), RunStatus::done) << c.code;
    EXPECT_EQ(f.platform.messages(), std::vector<std::string>{c.says}) << c.code;
  }
  // The refused "2D" leaves the 1D display.
  EXPECT_EQ(f.ws.data.Display2D, 0);
  // With processed data "2D" shows the map, "1D" a row again.
  f.ws.data.RR.allocate(4, 4);
  f.platform.calls.clear();
  EXPECT_EQ(f.router.send(Message::VUZU_PROCESS2DMSG, 6), RunStatus::done);
  EXPECT_TRUE(f.platform.messages().empty());
  EXPECT_EQ(f.ws.data.Display2D, 1);
  // Code 5 returns to the 1D display.
  EXPECT_EQ(f.router.send(Message::VUZU_PROCESS2DMSG, 5), RunStatus::done);
  EXPECT_EQ(f.ws.data.Display2D, 0);
}

// The display side of the 2D panel: codes shared by several buttons act by the button the panel
// recorded, and each switch acts only when its setting changes.
TEST(Router, TwoDimensionalPanelDisplaySide)
{
  RouterFixture f;
  auto& c = f.ws.contours;
  auto& v = f.ws.display;
  c.peak_value = 12000;
  c.noise_value = 10;
  // Contour levels are built from a peak of 12000 and a noise of 10.
  contour_levels_from_data(f.ws);
  // Records the button the panel pressed, sends the code, checks the button is reset to none, and
  // returns the redraws, so 0 means the setting did not change.
  const auto press = [&](int code, PanelButton2d button) {
    v.panel_button_2d = button;
    f.platform.redraws = 0;
    EXPECT_EQ(f.router.send(Message::VUZU_PROCESS2DMSG, code), RunStatus::done) << code;
    EXPECT_EQ(v.panel_button_2d, PanelButton2d::none) << code;
    return f.platform.redraws;
  };
  using B = PanelButton2d;

  // 19: "Fine" and "Coarse" set the spacing, "Contour" (or the bare code) the contour display.
  c.style = contour_style_image;
  EXPECT_EQ(press(19, B::fine), 1);
  EXPECT_EQ(c.spacing, 1);
  EXPECT_EQ(c.style, contour_style_image);
  // Pressing Fine again changes nothing and redraws nothing.
  EXPECT_EQ(press(19, B::fine), 0);
  EXPECT_EQ(press(19, B::coarse), 1);
  EXPECT_EQ(c.spacing, 2);
  EXPECT_EQ(press(19, B::contour), 1);
  EXPECT_EQ(c.style, contour_style_lines);
  EXPECT_EQ(c.spacing, 2);
  // Code 18 with no button shows the image.
  EXPECT_EQ(press(18, B::none), 1);
  EXPECT_EQ(c.style, contour_style_image);
  EXPECT_EQ(press(19, B::none), 1);
  EXPECT_EQ(c.style, contour_style_lines);

  // 17: the sign with its level count, the levels rebuilt for it; the same sign again is nothing.
  const auto floor = c.positive[0].level;
  const auto step = c.positive[1].level - floor;
  // Positive only keeps the floor and spreads 12 levels with a step of (12000 - floor) / 14.
  EXPECT_EQ(press(17, B::pos_only), 1);
  EXPECT_EQ(c.sign, contour_positive_only);
  EXPECT_EQ(c.level_count, 12);
  EXPECT_EQ(c.positive[0].level, floor);
  EXPECT_EQ(c.positive[1].level - floor, (12000 - floor) / 14);
  EXPECT_NE(c.positive[1].level - floor, step);
  EXPECT_EQ(press(17, B::pos_only), 0);
  // Back to both signs: 16 levels and the old step.
  EXPECT_EQ(press(17, B::pos_neg), 1);
  EXPECT_EQ(c.level_count, 16);
  EXPECT_EQ(c.positive[1].level - floor, step);

  // 10-13: the floor and the top level move by their factors.
  const auto top = [&] { return c.positive[static_cast<std::size_t>(c.level_count - 1)].level; };
  const auto top_before = top();
  // Code 11 raises the floor by a factor of 1.5 and keeps the top within 16.
  EXPECT_EQ(press(11, B::none), 1);
  EXPECT_EQ(c.positive[0].level, static_cast<std::int32_t>(floor * 1.5));
  EXPECT_NEAR(top(), top_before, 16);
  // Code 10 brings the floor back, to within 1.
  EXPECT_EQ(press(10, B::none), 1);
  EXPECT_NEAR(c.positive[0].level, floor, 1);
  const auto floor_now = c.positive[0].level;
  // Code 12 lowers the top to about two thirds and keeps the floor.
  EXPECT_EQ(press(12, B::none), 1);
  EXPECT_NEAR(top(), top_before * 0.6667, 16);
  EXPECT_EQ(c.positive[0].level, floor_now);
  // Code 13 brings the top back, to within 32.
  EXPECT_EQ(press(13, B::none), 1);
  EXPECT_NEAR(top(), top_before, 32);

  // 20-24: the reference trace scales; 26: the box pressed shows or hides its trace.
  auto& traces = f.ws.traces;
  // Codes 21 and 20 scale the F1 trace up and down by 1.1, and 23 and 24 the F2 trace down and up;
  // two 21s give 1.21 and one 23 gives 1/1.1.
  EXPECT_EQ(press(21, B::none), 1);
  EXPECT_EQ(press(21, B::none), 1);
  EXPECT_EQ(press(23, B::none), 1);
  EXPECT_DOUBLE_EQ(traces.ref_f1.scale, 1.1 * 1.1);
  EXPECT_DOUBLE_EQ(traces.ref_f2.scale, 1.0 / 1.1);
  // One 20 and one 24 each undo one step, leaving 1.1 and 1.0.
  EXPECT_EQ(press(20, B::none), 1);
  EXPECT_EQ(press(24, B::none), 1);
  EXPECT_DOUBLE_EQ(traces.ref_f1.scale, 1.1);
  EXPECT_DOUBLE_EQ(traces.ref_f2.scale, 1.0);
  // Code 26 toggles the trace of the box pressed.
  EXPECT_EQ(press(26, B::f1_trace), 1);
  EXPECT_TRUE(traces.ref_f1.shown);
  EXPECT_FALSE(traces.ref_f2.shown);
  EXPECT_EQ(press(26, B::f2_trace), 1);
  EXPECT_EQ(press(26, B::f1_trace), 1);
  EXPECT_FALSE(traces.ref_f1.shown);
  EXPECT_TRUE(traces.ref_f2.shown);
  // With no box recorded, nothing changes and nothing is redrawn.
  EXPECT_EQ(press(26, B::none), 0);
  EXPECT_TRUE(traces.ref_f2.shown);

  // 9: "Row Mode" only from column mode, "Col Mode" only from row mode, "Clear" always clears.
  struct Case {
    std::int32_t mode;
    B button;
    std::int32_t mode_after;
    bool cleared;
  } cases[] = {
    {select_rows, B::col_mode, select_columns, true},  {select_columns, B::row_mode, select_rows, true},
    {select_rows, B::row_mode, select_rows, false},    {select_columns, B::col_mode, select_columns, false},
    {select_columns, B::clear, select_columns, true},  {select_rows, B::none, select_rows, true},
  };
  // Each case starts with two traces and the second one active.
  for (const auto& k : cases) {
    v.selection_mode = k.mode;
    v.traces_2d = {{7, 1.0}, {0, 2.0}};
    v.active_trace = 1;
    EXPECT_EQ(press(9, k.button), k.cleared ? 1 : 0) << static_cast<int>(k.button);
    EXPECT_EQ(v.selection_mode, k.mode_after) << static_cast<int>(k.button);
    // Clearing empties the list and resets the active index to 0; a refused switch keeps both.
    EXPECT_EQ(v.traces_2d.size(), k.cleared ? 0u : 2u) << static_cast<int>(k.button);
    EXPECT_EQ(v.active_trace, k.cleared ? 0 : 1) << static_cast<int>(k.button);
  }
}

// On the 2D map the Expt shift actions select the active trace of the stacked display and
// Expt +/- scale it; at the ends of the list the shift moves the experimental trace instead.
TEST(Router, ExptShiftAndScaleActOnTheActive2DTrace)
{
  RouterFixture f;
  auto& v = f.ws.display;
  // Display2D 1 makes the Expt actions act on the 2D traces.
  f.ws.data.Display2D = 1;
  v.ExptScale = 1.0;
  // Rows 0, 4 and 9 are picked, in list positions 0, 1 and 2.
  for (const std::int32_t row : {0, 4, 9}) ASSERT_TRUE(pick_2d_trace(f.ws, row));
  const std::int32_t offset = v.ExptOffset;
  // Two shifts down reach position 0, which is row 0.
  EXPECT_EQ(f.router.run(Action::expt_shift_down), RunStatus::done);
  EXPECT_EQ(f.router.run(Action::expt_shift_down), RunStatus::done);
  EXPECT_EQ(v.active_2d_trace()->index, 0);
  // Only the active trace doubles; the other traces and the offset stay.
  EXPECT_EQ(f.router.run(Action::expt_larger), RunStatus::done);
  EXPECT_EQ(v.traces_2d[0].scale, 2.0);
  EXPECT_EQ(v.traces_2d[1].scale, 1.0);
  EXPECT_EQ(v.ExptOffset, offset);
  // At position 0 a further shift moves the experimental trace down by 10 instead and keeps the
  // active trace.
  EXPECT_EQ(f.router.run(Action::expt_shift_down), RunStatus::done);
  EXPECT_EQ(v.active_trace, 0);
  EXPECT_EQ(v.ExptOffset, offset - 10);
  // Shifting up from position 0 reaches row 4.
  EXPECT_EQ(f.router.run(Action::expt_shift_up), RunStatus::done);
  EXPECT_EQ(v.active_2d_trace()->index, 4);
}

} // namespace
} // namespace vt

namespace vt {
namespace {

// Two one-nucleus groups of different species, in the dynamic-NMR mode with its own scratch folder.
struct DynamicFixture : RouterFixture {
  // The DNMR input file dnmr.mch is written to this folder.
  std::filesystem::path scratch = tmp / "scratch";
  DynamicFixture()
  {
    // The external programs are looked for in the Module Folder.
    store.write({{"Scratch Folder", scratch.string()}, {"Module Folder", (tmp / "modules").string()}});
    // Mode 3 is the DNMR/MEXICO mode.
    ws.data.SimMode = 3;
  }
  void two_sites()
  {
    // Two groups with the same label but different species, with group 1 at 100 Hz.
    SpinSystem& s = ws.sim.system();
    s.groups[1].label = s.groups[2].label = "1";
    s.groups[1].species = "A";
    s.groups[2].species = "B";
    s.groups[1].shift = 100.0;
  }
};

TEST(Router, SimulationPanelDynamicButtonsWriteTheSystemThenRun)
{
  // Code 2 runs dnmr3 and code 3 runs mexico from the Module Folder.
  for (const int code : {2, 3}) {
    SCOPED_TRACE(code);
    {
      // NUMMRIT mode: the file is written, the run refused.
      DynamicFixture f;
      // In mode 0 the system file is still written, but no program runs.
      f.ws.data.SimMode = 0;
      f.two_sites();
      EXPECT_EQ(f.router.send(Message::VUZU_SIMmsg, code), RunStatus::done);
      EXPECT_EQ(f.platform.messages(), std::vector<std::string>{"Not in DNMR/MEXICO mode"});
      EXPECT_TRUE(std::filesystem::exists(f.tmp / "spin_system"));
      EXPECT_TRUE(f.platform.program_runs.empty());
    }
    DynamicFixture f;
    f.two_sites();
    f.ws.sim.exchange.PVEC2 = {0, 1, 0, 0, 0, 0};
    // The panel's rate of 250 must reach both the system file, as RC[1][2], and the input in the
    // scratch folder.
    set_panel_rate(f.ws, 250.0);
    EXPECT_EQ(f.router.send(Message::VUZU_SIMmsg, code), RunStatus::done);
    EXPECT_TRUE(test::contains(test::read_text(f.tmp / "spin_system"), "##$RC[1][2]= 250.000000\n"));
    EXPECT_TRUE(test::contains(test::read_text(f.scratch / "dnmr.mch"), "\n250.000000 \n"));
    // The recorded run names the program's path in the Module Folder.
    ASSERT_EQ(f.platform.program_runs.size(), 1u);
    EXPECT_EQ(f.platform.program_runs[0].argv[0], (f.tmp / "modules" / (code == 2 ? "dnmr3" : "mexico")).string());
  }
}

TEST(Router, ExchangeParametersDialogWritesTheSystemOnOk)
{
  DynamicFixture f;
  f.two_sites();
  // The command word only points to the desktop program.
  EXPECT_EQ(apply_command_line(f.router, "eddnmr").status, RunStatus::done);
  EXPECT_EQ(f.platform.status_text, "Edit DNMR/MEXICO Parameters needs the desktop program");

  bool ok = false;
  // The dialog callback edits T2 and returns whether OK was pressed.
  f.router.exchange_dialog = [&](ExchangeParams& x) {
    x.T2 = 0.25;
    return ok;
  };
  // On Cancel T2 keeps its default and no file is written.
  EXPECT_EQ(f.router.send(Message::VUZU_SIMmsg, 12), RunStatus::done);
  EXPECT_DOUBLE_EQ(f.ws.sim.exchange.T2, ExchangeParams{}.T2);
  EXPECT_FALSE(std::filesystem::exists(f.tmp / "spin_system"));
  ok = true;
  // On OK the edit is kept and both the system file and the scratch input are written.
  EXPECT_EQ(f.router.send(Message::VUZU_SIMmsg, 12), RunStatus::done);
  EXPECT_DOUBLE_EQ(f.ws.sim.exchange.T2, 0.25);
  EXPECT_TRUE(test::contains(test::read_text(f.tmp / "spin_system"), "##$T2= 0.250000\n"));
  EXPECT_TRUE(test::contains(test::read_text(f.scratch / "dnmr.mch"), "\n0.250000 \n"));
}

TEST(Router, DynamicRunWithNothingInMemoryReadsTheWorkingFile)
{
  DynamicFixture f;
  // A spin_system file with two groups of species A and B, a T2 of 0.5 and a rate RC[1][2] of 30.
  test::write_bytes(f.tmp / "spin_system", "#\n\nT\n\nspecies=A\n1  100.0  name=a\n\nspecies=B\n1  0.0  name=b\n\n\n\n\n"
                                           "##$T2= 0.5\n##$RC[1][2]= 30\n");
  // With nothing in memory, "dnmr" reads the file first and runs from it.
  EXPECT_EQ(apply_command_line(f.router, "dnmr").status, RunStatus::done);
  EXPECT_EQ(f.ws.sim.system().groups[2].name, "b");
  EXPECT_DOUBLE_EQ(f.ws.sim.exchange.RC[1][2], 30.0);
  // The scratch input holds T2 and then the rate, each on its own line.
  EXPECT_TRUE(test::contains(test::read_text(f.scratch / "dnmr.mch"), "\n0.500000 \n30.000000 \n"));
  ASSERT_EQ(f.platform.program_runs.size(), 1u);
  // Nothing came back from the recorded run.
  EXPECT_EQ(f.platform.messages().back(), "Cannot read DNMR3 output file");
  EXPECT_EQ(f.platform.status_text, "DNMR Simulation Failed");
}

} // namespace
} // namespace vt
