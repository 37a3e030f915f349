/*
 * Checks that each display menu item, run through the Router, changes the workspace the way its
 * operation should. The DisplayWiring fixture builds a small known spectrum and view, and each
 * menu case runs on a fresh copy: an optional prepare step, then Router::run, then a check. Every
 * case must also end with no message and at least one redraw. Other tests cover the stacked-traces
 * panel: it opens on Copy to box, codes sent as LWIDSTACKmsg reach it, and codes 99 and 999 close
 * it. The last test covers the plot options dialog that a front end hands to the router.
 */
#include "shell/router.h"

#include "core/spectrum_ops.h"
#include "display/display_ops.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace vt {
namespace {

// Eight points 25 Hz apart from 200 Hz down to 25 Hz at SF 100 MHz (ppm = Hz / 100), all of it
// displayed. Real point i holds 1000 (i + 1), simulated point i 10 (i + 1). The scales and
// offsets differ from each other so that a command reaching the wrong one shows.
struct DisplayWiring : test::WorkspaceFixture {
  // The base class is built before this member, so the router already gets a ready workspace.
  Router router{ws};
  // Each window the router asks to open is appended here through on_open_window. Copy to box and
  // the panel test count these entries.
  std::vector<ShellWindow> created;

  DisplayWiring()
  {
    ws.live.auto_save = 0;
    auto& d = ws.data;
    d.F2Data.SI = d.F2Proc.SI = 8;
    d.F2Data.SF = d.F2Proc.SF = d.F2Data.SFO1 = d.F2Proc.SFO1 = 100.0;
    d.F2Data.SW = d.F2Proc.SW = 2.0;
    d.F2LeftHz = 200.0;
    d.F2HzPerPoint = 25.0;
    // SpecRe must be allocated before the loop below writes it. SimSpec is allocated on its own
    // with the same 8 points.
    alloc_spectrum_arrays(ws);
    allocate_checked(ws, d.SimSpec, 8);
    for (std::size_t i = 0; i < 8; ++i) {
      d.SpecRe[i] = static_cast<std::int32_t>(1000 * (i + 1));
      d.SimSpec[i] = static_cast<std::int32_t>(10 * (i + 1));
    }
    auto& v = ws.display;
    // A region of 200 to 0 Hz covers all eight points, which lie from 200 down to 25 Hz.
    v.PlotLeftHz = 200.0;
    v.PlotRightHz = 0.0;
    v.ExptScale = 3.0;
    v.SimScale = 5.0;
    router.on_open_window = [this](ShellWindow w) { created.push_back(w); };
    // Clears the platform calls made during setup, so that checks see only what the command under
    // test did.
    platform.calls.clear();
  }

  // The first click goes to Cursor2Hz and the second to Cursor1Hz. Zoom with clicks at 50 and 150
  // still yields the region 150 to 50.
  void set_cursors(double first_click, double second_click)
  {
    ws.display.CursorCount = 2;
    ws.display.Cursor2Hz = first_click;
    ws.display.Cursor1Hz = second_click;
  }
  std::vector<std::int32_t> values(const Buffer<std::int32_t>& b) const { return {b.data(), b.data() + b.size()}; }
  std::vector<std::int32_t> real() const { return values(ws.data.SpecRe); }
  std::vector<std::int32_t> sim() const { return values(ws.data.SimSpec); }
  // Trace k sits at index k - 2, so trace 2 is the first stacked element and k must be at least 2.
  const StackedTrace& trace(int k) const { return ws.traces.stacked[static_cast<std::size_t>(k - 2)]; }
};

// Adds b to a element by element, with b times sign, so sign -1 gives a - b. b must hold at least
// a.size() values.
std::vector<std::int32_t> sum(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b, int sign = 1)
{
  std::vector<std::int32_t> out(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) out[i] = a[i] + sign * b[i];
  return out;
}

void expect_region(const DisplayWiring& f, double left, double right)
{
  EXPECT_DOUBLE_EQ(f.ws.display.PlotLeftHz, left);
  EXPECT_DOUBLE_EQ(f.ws.display.PlotRightHz, right);
}

// Trace k holds `values` at `scale`, its base line k x ExptOffset; the other traces are empty.
void expect_only_trace(const DisplayWiring& f, int k, const std::vector<std::int32_t>& values, double scale)
{
  // Only trace k may hold points. Traces 2 to 4 are each checked, so a copy aimed at the wrong
  // trace fails here.
  for (int j = 2; j <= 4; ++j) EXPECT_EQ(f.trace(j).points.present(), j == k) << "trace #" << j;
  EXPECT_EQ(f.values(f.trace(k).points), values);
  EXPECT_DOUBLE_EQ(f.trace(k).scale, scale);
  // ExptOffset starts at 100, as the shift cases show, so the base line of trace 3 is 300.
  EXPECT_EQ(f.trace(k).offset, k * 100);
}

TEST(DisplayWiring, MenuItemsRunTheirOperations)
{
  using F = DisplayWiring;
  // A null prepare means the case runs on the fixture as built.
  struct Case {
    const char* item;
    void (*prepare)(F&);
    void (*check)(const F&);
  } cases[] = {
    {"Zoom", [](F& f) { f.set_cursors(50.0, 150.0); },
     [](const F& f) {
       // The larger Hz ends up on the left whatever order the cursors were clicked in, and zooming
       // consumes both cursors.
       expect_region(f, 150.0, 50.0);
       EXPECT_EQ(f.ws.display.CursorCount, 0);
     }},
    {"clear", [](F& f) { f.set_cursors(50.0, 150.0); }, [](const F& f) { EXPECT_EQ(f.ws.display.CursorCount, 0); }},
    {"Display full", [](F& f) { f.ws.display.PlotLeftHz = 120.0, f.ws.display.PlotRightHz = 80.0; },
     [](const F& f) { expect_region(f, 200.0, 0.0); }},
    {"Expand", nullptr, [](const F& f) { expect_region(f, 175.0, 25.0); }},
    {"Shrink", nullptr, [](const F& f) { expect_region(f, 225.0, -25.0); }},
    {"Hz/ppm", nullptr, [](const F& f) { EXPECT_EQ(f.ws.display.DisplayUnits, 0); }},
    {"9 to -0.5 ppm (proton survey)", nullptr, [](const F& f) { expect_region(f, 950.0, -50.0); }},
    {"220 to -5 ppm (carbon survey)", nullptr, [](const F& f) { expect_region(f, 22000.0, -500.0); }},
    {"150 to -150 ppm (phosphorus survey)", nullptr, [](const F& f) { expect_region(f, 15000.0, -15000.0); }},
    {"80 to -50 ppm (phosporus survey - narrow)", nullptr, [](const F& f) { expect_region(f, 8000.0, -5000.0); }},
    // 25 cm of plot length.
    {"5 Hz/cm", nullptr, [](const F& f) { expect_region(f, 200.0, 75.0); }},
    {"10 Hz/cm", nullptr, [](const F& f) { expect_region(f, 200.0, -50.0); }},
    {"20 Hz/cm", nullptr, [](const F& f) { expect_region(f, 200.0, -300.0); }},
    {"Show Simulated", nullptr, [](const F& f) { EXPECT_EQ(f.ws.display.ShowSimulated, 0); }},
    {"Show Inset Box", nullptr, [](const F& f) { EXPECT_EQ(f.ws.display.ShowInset, 1); }},
    {"Expt or active 2D trace +", nullptr,
     [](const F& f) {
       // The step is a factor of two. ExptScale goes from 3 to 6 here and to 1.5 for the minus
       // item, trace 3 ends at 2.0 here and 0.5 there, and SimScale stays at 5.
       EXPECT_DOUBLE_EQ(f.ws.display.ExptScale, 6.0);
       EXPECT_DOUBLE_EQ(f.trace(3).scale, 2.0);
       EXPECT_DOUBLE_EQ(f.ws.display.SimScale, 5.0);
     }},
    {"Expt or active 2D trace -", nullptr,
     [](const F& f) {
       EXPECT_DOUBLE_EQ(f.ws.display.ExptScale, 1.5);
       EXPECT_DOUBLE_EQ(f.trace(3).scale, 0.5);
     }},
    {"Calc +", nullptr,
     [](const F& f) {
       // Only SimScale moves, 5 to 10 here and 2.5 for Calc -. The experimental scale is left
       // alone.
       EXPECT_DOUBLE_EQ(f.ws.display.SimScale, 10.0);
       EXPECT_DOUBLE_EQ(f.ws.display.ExptScale, 3.0);
     }},
    {"Calc -", nullptr, [](const F& f) { EXPECT_DOUBLE_EQ(f.ws.display.SimScale, 2.5); }},
    {"Expt shift up (1D)  Select active trace (2D)", nullptr,
     [](const F& f) {
       // The experimental offset steps by 10 from 100. The simulated offset stays at 150, and its
       // own items step it by 10 the same way.
       EXPECT_EQ(f.ws.display.ExptOffset, 110);
       EXPECT_EQ(f.ws.display.SimOffset, 150);
     }},
    {"Expt shift down (1D)  Select active trace (2D)", nullptr, [](const F& f) { EXPECT_EQ(f.ws.display.ExptOffset, 90); }},
    {"Calc shift up", nullptr,
     [](const F& f) {
       EXPECT_EQ(f.ws.display.SimOffset, 160);
       EXPECT_EQ(f.ws.display.ExptOffset, 100);
     }},
    {"Calc shift down", nullptr, [](const F& f) { EXPECT_EQ(f.ws.display.SimOffset, 140); }},
    {"Copy Experimental to # 2", nullptr, [](const F& f) { expect_only_trace(f, 2, f.real(), 3.0); }},
    {"Copy Experimental to # 3", nullptr, [](const F& f) { expect_only_trace(f, 3, f.real(), 3.0); }},
    {"Copy Experimental to # 4", nullptr, [](const F& f) { expect_only_trace(f, 4, f.real(), 3.0); }},
    {"Copy Simulated to #2", nullptr, [](const F& f) { expect_only_trace(f, 2, f.sim(), 5.0); }},
    {"Copy Simulated to #3", nullptr, [](const F& f) { expect_only_trace(f, 3, f.sim(), 5.0); }},
    {"Copy Simulated to #4", nullptr, [](const F& f) { expect_only_trace(f, 4, f.sim(), 5.0); }},
    {"Add Simulated to #2", [](F& f) { copy_expt_to_trace(f.ws, 2); },
     [](const F& f) { EXPECT_EQ(f.values(f.trace(2).points), sum(f.real(), f.sim())); }},
    {"Delete Trace # 2", [](F& f) { for (int k : {2, 3, 4}) copy_expt_to_trace(f.ws, k); },
     [](const F& f) {
       // Only the named trace is removed. The other two copies made in prepare stay.
       EXPECT_FALSE(f.trace(2).points.present());
       EXPECT_TRUE(f.trace(3).points.present() && f.trace(4).points.present());
     }},
    {"Delete Trace # 3", [](F& f) { for (int k : {2, 3, 4}) copy_expt_to_trace(f.ws, k); },
     [](const F& f) {
       EXPECT_FALSE(f.trace(3).points.present());
       EXPECT_TRUE(f.trace(2).points.present() && f.trace(4).points.present());
     }},
    {"Delete Trace # 4", [](F& f) { for (int k : {2, 3, 4}) copy_expt_to_trace(f.ws, k); },
     [](const F& f) {
       EXPECT_FALSE(f.trace(4).points.present());
       EXPECT_TRUE(f.trace(2).points.present() && f.trace(3).points.present());
     }},
    {"Subtract Trace 2 from Experimental", [](F& f) { copy_sim_to_trace(f.ws, 2); },
     [](const F& f) {
       // Trace 2 holds the simulated values 10 i, so subtracting them from the real values 1000 i
       // leaves 990 i for i = 1 to 8.
       std::vector<std::int32_t> expected;
       for (int i = 1; i <= 8; ++i) expected.push_back(990 * i);
       EXPECT_EQ(f.real(), expected);
     }},
    {"Copy to box", [](F& f) { f.set_cursors(150.0, 50.0); },
     [](const F& f) {
       // The inset takes the cursor region 150 to 50 Hz, is switched on, and the panel opens
       // exactly once with its status hint.
       EXPECT_TRUE(f.ws.traces.inset.present);
       EXPECT_DOUBLE_EQ(f.ws.traces.inset.InsetLeftHz, 150.0);
       EXPECT_DOUBLE_EQ(f.ws.traces.inset.InsetRightHz, 50.0);
       EXPECT_EQ(f.ws.display.ShowInset, 1);
       EXPECT_TRUE(f.router.window_open(ShellWindow::stacked_traces_panel));
       EXPECT_EQ(f.created, std::vector<ShellWindow>{ShellWindow::stacked_traces_panel});
       EXPECT_EQ(f.platform.status_text, "Scale the stacked or inset traces");
     }},
    {"Copy Experimental to 2D F2", nullptr,
     [](const F& f) {
       EXPECT_EQ(f.values(f.ws.traces.ref_f2.points), f.real());
       // The F2 reference gets the scale 1.5, which is ExptScale 3 halved, and the F1 reference
       // stays empty.
       EXPECT_DOUBLE_EQ(f.ws.traces.ref_f2.scale, 1.5);
       EXPECT_FALSE(f.ws.traces.ref_f1.points.present());
     }},
    {"Copy Experimental to 2D F1", nullptr,
     [](const F& f) {
       EXPECT_EQ(f.values(f.ws.traces.ref_f1.points), f.real());
       EXPECT_FALSE(f.ws.traces.ref_f2.points.present());
     }},
    {"Dump X,Y data points to file", [](F& f) { f.platform.files.push_back((f.tmp / "xy.txt").string()); },
     [](const F& f) {
       ASSERT_EQ(f.platform.file_choices.size(), 1u);
       // The path written to is the one queued in platform.files during prepare.
       EXPECT_EQ(f.platform.file_choices[0].title, "Dump X,Y Pairs As:");
       // The last point of the region is left out.
       std::istringstream in(test::read_text(f.tmp / "xy.txt"));
       std::vector<std::string> lines;
       for (std::string line; std::getline(in, line);) lines.push_back(line);
       ASSERT_EQ(lines.size(), 7u);
       EXPECT_EQ(lines[0], "     200.000           1.000");
       EXPECT_EQ(lines[6], "      50.000           7.000");
     }},
    {"Plot Title...", [](F& f) { f.platform.values.push_back("Aspirin in CDCl3"); },
     [](const F& f) { EXPECT_EQ(f.ws.plot.plot_title, "Aspirin in CDCl3"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    const auto action = action_by_name(c.item);
    ASSERT_TRUE(action) << "no action is named so";
    // A fresh fixture per case, so no case sees the state left by another.
    DisplayWiring f;
    if (c.prepare) c.prepare(f);
    // Resets the records after prepare, so that calls and redraws from prepare are not credited to
    // the command.
    f.platform.calls.clear();
    f.platform.redraws = 0;
    EXPECT_EQ(f.router.run(*action), RunStatus::done);
    c.check(f);
    EXPECT_EQ(f.platform.messages(), std::vector<std::string>{}) << "no refusal expected";
    EXPECT_GT(f.platform.redraws, 0) << "the view is redrawn";
  }
}

TEST(DisplayWiring, RefusedCopyToBoxOpensNoPanel)
{
  // Without CursorCount set, Copy to box must refuse with an error rather than fail the run.
  DisplayWiring f;  // no cursors set
  EXPECT_EQ(f.router.run(Action::copy_to_box), RunStatus::done);
  EXPECT_EQ(f.platform.messages(Icon::error), std::vector<std::string>{"Please define region with cursors first"});
  EXPECT_FALSE(f.router.window_open(ShellWindow::stacked_traces_panel));
  EXPECT_TRUE(f.created.empty());
  // The panel's hint must not appear when the copy was refused.
  EXPECT_NE(f.platform.status_text, "Scale the stacked or inset traces");
}

TEST(DisplayWiring, StackedTracesPanelLivesUntilItsCloseCode)
{
  // Either code closes the panel. The loop checks both on a fresh fixture.
  for (int close_code : {99, 999}) {
    SCOPED_TRACE(close_code);
    DisplayWiring f;
    f.set_cursors(150.0, 50.0);
    f.router.run(Action::copy_to_box);
    // A second copy while the panel is open keeps the one panel, without a refusal.
    f.set_cursors(120.0, 80.0);
    f.router.run(Action::copy_to_box);
    EXPECT_EQ(f.created.size(), 1u);
    EXPECT_TRUE(f.platform.messages().empty());
    // The second copy still moves the inset to the new cursor region of 120 to 80 Hz.
    EXPECT_DOUBLE_EQ(f.ws.traces.inset.InsetLeftHz, 120.0);

    EXPECT_EQ(f.router.send(Message::LWIDSTACKmsg, close_code), RunStatus::done);
    EXPECT_FALSE(f.router.window_open(ShellWindow::stacked_traces_panel));
    // Closing the panel puts the default status text back.
    EXPECT_EQ(f.platform.status_text, "for Help, press F1");
    f.set_cursors(150.0, 50.0);
    f.router.run(Action::copy_to_box);
    EXPECT_EQ(f.created.size(), 2u) << "closed panels open again";
  }
}

// The panel's traces as numbers, to compare two workspaces.
std::vector<double> trace_state(const Workspace& ws)
{
  // Scale and offset of each stacked trace, then the inset scale, flattened so two workspaces
  // compare with one equality.
  std::vector<double> out;
  for (const auto& t : ws.traces.stacked) {
    out.push_back(t.scale);
    out.push_back(t.offset);
  }
  out.push_back(ws.traces.inset.scale);
  return out;
}

TEST(DisplayWiring, PanelCodesReachThePanelStep)
{
  // Each code from 1 to 19 sent to the router must match a direct stack_panel_step on a twin
  // fixture, and each must change the state.
  for (int code = 1; code <= 19; ++code) {
    SCOPED_TRACE(code);
    DisplayWiring sent, direct;
    for (auto* f : {&sent, &direct}) {
      // All three traces are filled so that every button has something to act on.
      for (int k : {2, 3, 4}) copy_expt_to_trace(f->ws, k);
      f->ws.traces.inset.scale = 7.0;  // "reset" goes back to ExptScale
    }
    const auto before = trace_state(sent.ws);
    stack_panel_step(direct.ws, code);
    EXPECT_EQ(sent.router.send(Message::LWIDSTACKmsg, code), RunStatus::done);
    EXPECT_EQ(trace_state(sent.ws), trace_state(direct.ws));
    EXPECT_NE(trace_state(sent.ws), before) << "every button changes something";
  }
  // Codes outside 1 to 19 that are not close codes are not handled and leave the traces as they
  // were.
  for (int code : {0, 20, 98, 100}) {
    DisplayWiring f;
    const auto before = trace_state(f.ws);
    EXPECT_EQ(f.router.send(Message::LWIDSTACKmsg, code), RunStatus::no_action) << code;
    EXPECT_EQ(trace_state(f.ws), before) << code;
  }
}

TEST(DisplayWiring, PlotOptionsNeedADialog)
{
  DisplayWiring f;
  EXPECT_EQ(f.router.run(Action::plot_options), RunStatus::done);
  EXPECT_EQ(f.platform.status_text, "Plot Options and Parameters... needs the desktop program");
  // Without a dialog the command only reports through the status line. The length keeps 25000,
  // which the dialog shows as 25 cm.
  EXPECT_EQ(f.ws.plot.length, 25000);

  // A front end hands its dialog to the router; OK stores what it edited, Cancel nothing.
  PlotOptionsFields shown;
  f.router.plot_options_dialog = [&shown](PlotOptionsFields& fields) {
    shown = fields;
    fields.length_cm = 20.0;
    fields.height_cm = 12.5;
    fields.grid = true;
    return true;
  };
  EXPECT_EQ(f.router.run(Action::plot_options), RunStatus::done);
  // These are the values the dialog receives before editing. A left_ppm of 2.0 is PlotLeftHz 200
  // divided by SF 100.
  EXPECT_DOUBLE_EQ(shown.length_cm, 25.0);
  EXPECT_DOUBLE_EQ(shown.height_cm, 17.0);
  EXPECT_DOUBLE_EQ(shown.left_ppm, 2.0);
  // Centimetres are stored in thousandths, and the height is stored negated, so 12.5 cm becomes
  // -12500.
  EXPECT_EQ(f.ws.plot.length, 20000);
  EXPECT_EQ(f.ws.plot.height, -12500);
  EXPECT_EQ(f.ws.plot.grid, 1);

  // Returning false acts as Cancel, so the edit to 5 cm is dropped and the length stays at 20000.
  f.router.plot_options_dialog = [](PlotOptionsFields& fields) {
    fields.length_cm = 5.0;
    return false;
  };
  f.router.run(Action::plot_options);
  EXPECT_EQ(f.ws.plot.length, 20000);
}

} // namespace
} // namespace vt
