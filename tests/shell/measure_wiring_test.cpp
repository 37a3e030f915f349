/*
 * Drives the 1D measurement operations (baseline correction, peak picking, calibration,
 * integration and phasing) through the Router's command words, menu actions and dialog requests.
 * It checks the workspace, the files and the recorded platform calls that each one leaves.
 * WiringFixture builds a synthetic 200-point spectrum with two lines in a temporary data folder,
 * and points the store's Scratch Folder at a second folder where list files go. The table-driven
 * tests make a fresh fixture per case, run the case's optional setup, clear the recorded calls,
 * send one input through a Send adaptor and run the case's checks. Further tests cover integration
 * and baseline modes excluding each other, 1D_integ under Auto Save, and automatic phasing of a
 * real data set.
 */
#include "shell/router.h"

#include "core/open_data_set.h"
#include "core/spectrum_ops.h"
#include "import/register_readers.h"
#include "proc1d/baseline.h"
#include "proc1d/measure.h"
#include "shell/command_line.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace vt {
namespace {

// A 200-point spectrum with point i at 200 - i Hz (1 Hz per point) and SF 100 MHz (ppm = Hz / 100),
// all of it displayed, on a flat level `offset`. Line A: points 48..52 peaking at 150 Hz, area
// 2200 above the level; line B: points 118..122 peaking at 80 Hz, area 1100. Peak thresholds:
// rise > 2, value > 10% of the top.
struct WiringFixture : test::WorkspaceFixture {
  // Built after the base class, whose workspace it routes to.
  Router router{ws};
  // This folder becomes DataDir, so 1D_integ is read and written here.
  std::filesystem::path data_dir = tmp / "sample/1";
  std::filesystem::path scratch = tmp / "scratch";

  // The default level of 0 leaves both lines on a zero baseline; the table-driven cases pass 300
  // so baseline corrections have something to remove.
  explicit WiringFixture(std::int32_t offset = 0)
  {
    ws.live.auto_save = 0;
    auto& d = ws.data;
    std::filesystem::create_directories(data_dir);
    // The trailing slash lets file names be appended directly.
    d.DataDir = data_dir.string() + "/";
    d.DataFileName = "fid";
    d.F2Data.SI = 200;
    d.F2Data.SF = d.F2Proc.SF = d.F2Data.SFO1 = d.F2Proc.SFO1 = 100.0;
    d.F2Data.SW = d.F2Proc.SW = 2.0;
    d.F2LeftHz = 200.0;
    d.F2HzPerPoint = 1.0;
    alloc_spectrum_arrays(ws);
    for (std::size_t i = 0; i < 200; ++i) d.SpecRe[i] = offset;
    // B is A halved point by point, so its area is exactly half of A's; the reference case relies
    // on that ratio (B called 2.5 gives A 5).
    const std::int32_t a[] = {100, 500, 1000, 500, 100}, b[] = {50, 250, 500, 250, 50};
    for (std::size_t k = 0; k < 5; ++k) {
      d.SpecRe[48 + k] += a[k];
      d.SpecRe[118 + k] += b[k];
    }
    d.noise_level = 10;
    // The highest point, index 50, holds 1000 plus the level.
    d.spectrum_max = 1000.0 + offset;
    // The whole 200..0 Hz range is displayed, so region-limited operations start out seeing both
    // lines.
    ws.display.PlotLeftHz = 200.0;
    ws.display.PlotRightHz = 0.0;
    // peaks.lst and integ.lst are written to this folder, as the list cases check.
    store.write({{"Scratch Folder", scratch.string()}});
    // Drops what the setup above recorded, so later counts of platform calls start empty.
    platform.calls.clear();
  }

  // Sets a single cursor; with CursorCount 1 its position is held in Cursor2Hz.
  void cursor(double hz)
  {
    ws.display.CursorCount = 1;
    ws.display.Cursor2Hz = hz;
  }
  // Regions A (160 .. 140 Hz) and B (90 .. 70 Hz).
  void define_regions()
  {
    // Each call appends one region, start then end, with the higher Hz first, as the table keeps
    // it.
    append_integral(ws, 160.0, 140.0);
    append_integral(ws, 90.0, 70.0);
  }
  // Only the first count entries of hz are picked peaks.
  std::vector<double> peaks() const { return {ws.peaks.hz.begin(), ws.peaks.hz.begin() + ws.peaks.count}; }
  std::vector<double> region_starts() const
  {
    std::vector<double> out;
    for (const auto& e : ws.integrals.entries)
      if (e.start_hz > integral_deleted_limit) out.push_back(e.start_hz);
    return out;
  }
  std::filesystem::path integ_file() const { return data_dir / "1D_integ"; }
};

using Send = std::function<RunStatus(WiringFixture&)>;
using Check = std::function<void(WiringFixture&)>;

// The lambda keeps the pointer, so the text must outlive the Send; every caller passes a literal.
Send word(const char* line)
{
  // Only the status of the command line's result is passed on.
  return [line](WiringFixture& f) { return apply_command_line(f.router, line).status; };
}
Send menu(Action action)
{
  return [action](WiringFixture& f) { return f.router.run(action); };
}
Send request(Message message, int code)
{
  return [message, code](WiringFixture& f) { return f.router.send(message, code); };
}

TEST(MeasureWiring, WordsMenusAndRequestsReachTheirOperations)
{
  struct Case {
    const char* name;
    Check setup;
    Send send;
    Check check;
  } cases[] = {
    {"abs without baseline points", nullptr, word("abs"),
     [](WiringFixture& f) {
       // The fixture defines no baseline points, so abs stops with this single error.
       EXPECT_EQ(f.platform.messages(Icon::error), std::vector<std::string>{"Too few points, ABS aborted"});
     }},
    {"fabs", nullptr, word("fabs"),
     [](WiringFixture& f) {
       // fabs needs no user points; point 10 lies on the flat level of 300, which must have moved.
       EXPECT_EQ(f.platform.status_text, "Baseline correction complete");
       EXPECT_NE(f.ws.data.SpecRe[10], 300) << "the level was corrected";
     }},
    {"SVD over five user points on the flat level",
     [](WiringFixture& f) {
       // All five positions lie on the flat level, outside both lines (A spans 152..148 Hz, B
       // 82..78 Hz); each add reports 1.
       for (double x : {10.0, 30.0, 90.0, 160.0, 190.0}) ASSERT_EQ(add_baseline_point_at(f.ws, x), 1);
     },
     menu(Action::baseline_svd),
     [](WiringFixture& f) {
       EXPECT_EQ(f.platform.status_text, "Baseline correction complete");
       // The fitted level may come out a rounding error below 300; it is truncated.
       EXPECT_NEAR(f.ws.data.SpecRe[10], 0, 1);
       // Point 50 held 1300, the top of A on the level; removing 300 leaves 1000.
       EXPECT_NEAR(f.ws.data.SpecRe[50], 1000, 1) << "only the level is removed";
     }},
    {"pick peaks", nullptr, menu(Action::pick_peaks),
     [](WiringFixture& f) {
       // With 200..0 Hz shown, both lines pass the thresholds, and they are listed from the higher
       // Hz down.
       EXPECT_EQ(f.platform.messages(Icon::information), std::vector<std::string>{"total picked peaks = 2"});
       EXPECT_EQ(f.peaks(), (std::vector<double>{150.0, 80.0}));
     }},
    {"pick peaks in a displayed region",
     [](WiringFixture& f) {
       // Only 100..0 Hz is shown, which holds B at 80 Hz but not A at 150 Hz.
       f.ws.display.PlotLeftHz = 100.0;
       f.ws.display.PlotRightHz = 0.0;
     },
     menu(Action::pick_peaks_in_region),
     [](WiringFixture& f) {
       EXPECT_EQ(f.platform.messages(Icon::information), std::vector<std::string>{"total picked peaks = 1"});
       EXPECT_EQ(f.peaks(), std::vector<double>{80.0});
     }},
    {"clear peak list", [](WiringFixture& f) { (void)pick_peaks(f.ws); }, menu(Action::clear_peak_list),
     [](WiringFixture& f) { EXPECT_TRUE(f.peaks().empty()); }},
    {"clear peaks in region",
     [](WiringFixture& f) {
       (void)pick_peaks(f.ws);
       // With 200..100 Hz shown, clearing removes A at 150 Hz and keeps B.
       f.ws.display.PlotLeftHz = 200.0;
       f.ws.display.PlotRightHz = 100.0;
     },
     menu(Action::clear_peaks_in_region), [](WiringFixture& f) { EXPECT_EQ(f.peaks(), std::vector<double>{80.0}); }},
    {"list peaks", [](WiringFixture& f) { (void)pick_peaks(f.ws); }, menu(Action::list_peaks),
     [](WiringFixture& f) {
       // The loop clears calls before the send, so the only recorded call is the viewer opened on
       // the list.
       ASSERT_EQ(f.platform.calls.size(), 1u);
       EXPECT_EQ(f.platform.calls[0].kind, "show_text_file");
       EXPECT_EQ(f.platform.calls[0].text, (f.scratch / "peaks.lst").string());
       // A's row: 150 Hz, and 1.5 ppm at 100 MHz.
       EXPECT_NE(test::read_text(f.scratch / "peaks.lst").find("     150.000       1.5000"), std::string::npos);
     }},
    {"calibrate with a cursor and a typed ppm value",
     [](WiringFixture& f) {
       // The cursor sits on A at 150 Hz and the typed 1.6 ppm is 160 Hz, so the axis moves up by
       // 10 Hz and the left edge goes from 200 to 210 Hz.
       f.cursor(150.0);
       f.platform.values.push_back("1.6");
     },
     menu(Action::calibrate), [](WiringFixture& f) { EXPECT_DOUBLE_EQ(f.ws.data.F2LeftHz, 210.0); }},
    {"calibrate without a cursor", nullptr, menu(Action::calibrate),
     [](WiringFixture& f) {
       EXPECT_EQ(f.platform.messages(Icon::error),
                 std::vector<std::string>{"You must define calibration point with \none cursor or cross-hair first"});
       // The refused calibration leaves the left edge at 200 Hz.
       EXPECT_DOUBLE_EQ(f.ws.data.F2LeftHz, 200.0);
     }},
    {"interpolation on", nullptr, menu(Action::interpolation_on),
     [](WiringFixture& f) { EXPECT_EQ(f.ws.display.interpolation, 1); }},
    {"interpolation off", [](WiringFixture& f) { f.ws.display.interpolation = 1; }, menu(Action::interpolation_off),
     [](WiringFixture& f) { EXPECT_EQ(f.ws.display.interpolation, 0); }},
    {"peak units Hz", nullptr, menu(Action::peak_units_hz),
     [](WiringFixture& f) { EXPECT_EQ(f.ws.proc.peak_units, units_hz); }},
    {"peak units ppm", [](WiringFixture& f) { f.ws.proc.peak_units = units_hz; }, menu(Action::peak_units_ppm),
     [](WiringFixture& f) { EXPECT_EQ(f.ws.proc.peak_units, units_ppm); }},
    {"define baseline points", nullptr, menu(Action::define_baseline_points),
     [](WiringFixture& f) {
       EXPECT_EQ(f.platform.status_text, "Define Baseline Points");
       EXPECT_EQ(f.ws.display.baseline_mode, 1);
       EXPECT_TRUE(f.router.window_open(ShellWindow::baseline_dialog));
     }},
    {"clear the defined baseline points", [](WiringFixture& f) { ASSERT_EQ(add_baseline_point_at(f.ws, 10.0), 1); },
     menu(Action::clear_baseline_points),
     [](WiringFixture& f) {
       // Clearing empties the point list and gives a single message.
       EXPECT_EQ(f.ws.proc.baseline.count, 0);
       EXPECT_EQ(f.platform.messages(), std::vector<std::string>{"Baseline points cleared"});
     }},
    {"baseline dialog Return", [](WiringFixture& f) { f.router.run(Action::define_baseline_points); },
     request(Message::LWIDBPTmsg, 1),
     [](WiringFixture& f) {
       // The dialog's code 1 leaves the mode, forgets the window and restores the default status
       // text.
       EXPECT_EQ(f.ws.display.baseline_mode, 0);
       EXPECT_FALSE(f.router.window_open(ShellWindow::baseline_dialog));
       EXPECT_EQ(f.platform.status_text, "for Help, press F1");
     }},
    {"integrate in 1D", nullptr, menu(Action::integrate),
     [](WiringFixture& f) {
       EXPECT_EQ(f.platform.status_text, "Integration Mode");
       EXPECT_EQ(f.ws.display.integral_mode, 1);
       EXPECT_TRUE(f.router.window_open(ShellWindow::integration_dialog));
     }},
    {"integrate in 2D", [](WiringFixture& f) { f.ws.data.ProgramMode = 1; }, menu(Action::integrate),
     [](WiringFixture& f) {
       // In 2D (ProgramMode 1) integration is refused with a message, and neither the mode nor the
       // window is set.
       EXPECT_EQ(f.platform.messages(Icon::information), std::vector<std::string>{"2D Integration not yet available"});
       EXPECT_EQ(f.ws.display.integral_mode, 0);
       EXPECT_FALSE(f.router.window_open(ShellWindow::integration_dialog));
     }},
    {"define an integral from two cursors",
     [](WiringFixture& f) {
       // The cursors are given low then high, yet the region is stored from 90 down to 70, and the
       // cursors are consumed.
       f.ws.display.CursorCount = 2;
       f.ws.display.Cursor1Hz = 70.0;
       f.ws.display.Cursor2Hz = 90.0;
     },
     menu(Action::define_integral),
     [](WiringFixture& f) {
       EXPECT_EQ(f.region_starts(), std::vector<double>{90.0});
       EXPECT_EQ(f.ws.display.CursorCount, 0);
     }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WiringFixture f(300);  // a level for the baseline corrections to remove
    // A null setup means the case needs none.
    if (c.setup) c.setup(f);
    // Drops the setup's output, so each check sees only what the send produced.
    f.platform.calls.clear();
    // Refusals and errors also complete as done; the message checks tell them apart.
    EXPECT_EQ(c.send(f), RunStatus::done);
    c.check(f);
  }
}

TEST(MeasureWiring, IntegrationAndBaselineModesExcludeEachOther)
{
  WiringFixture f;
  std::vector<ShellWindow> created;
  // Records every window the router creates, so a second creation of the same dialog would show
  // up.
  f.router.on_open_window = [&created](ShellWindow w) { created.push_back(w); };
  f.router.run(Action::integrate);
  f.router.run(Action::integrate);  // a second request is ignored
  EXPECT_EQ(created, std::vector<ShellWindow>{ShellWindow::integration_dialog});
  // Unlike the command line, a repeated integrate gives no "already running" message.
  EXPECT_TRUE(f.platform.messages().empty());

  f.platform.calls.clear();
  f.router.run(Action::define_baseline_points);
  // Entering baseline mode switches integration mode off, and closing its panel is the first
  // recorded call.
  EXPECT_EQ(f.ws.display.integral_mode, 0);
  EXPECT_EQ(f.ws.display.baseline_mode, 1);
  EXPECT_FALSE(f.router.window_open(ShellWindow::integration_dialog));
  ASSERT_FALSE(f.platform.calls.empty());
  EXPECT_EQ(f.platform.calls[0].kind, "close_panel");
  // The close call carries the panel's numeric value as text.
  EXPECT_EQ(f.platform.calls[0].text, std::to_string(static_cast<int>(Panel::integration)));

  // Going back to integration ends baseline mode in turn and creates a fresh integration dialog,
  // the third window created.
  f.router.run(Action::integrate);
  EXPECT_EQ(f.ws.display.baseline_mode, 0);
  EXPECT_EQ(f.ws.display.integral_mode, 1);
  EXPECT_FALSE(f.router.window_open(ShellWindow::baseline_dialog));
  EXPECT_EQ(created, (std::vector<ShellWindow>{ShellWindow::integration_dialog, ShellWindow::baseline_dialog,
                                               ShellWindow::integration_dialog}));
}

TEST(MeasureWiring, IntegrationDialogCodes)
{
  // Regions A (raw 2200) and B (raw 1100) are defined and the cursor sits inside B, as the dialog
  // user selects an integral; integration mode is on.
  struct Case {
    int code;
    Check check;
  } cases[] = {
    {1,
     [](WiringFixture& f) {
       // Code 1 makes no platform call and changes neither the regions nor the mode.
       EXPECT_TRUE(f.platform.calls.empty());
       EXPECT_EQ(f.region_starts(), (std::vector<double>{160.0, 90.0}));
       EXPECT_EQ(f.ws.display.integral_mode, 1);
     }},
    {2, [](WiringFixture& f) { EXPECT_DOUBLE_EQ(f.ws.integrals.curve_scale, 4e-07); }},
    {3, [](WiringFixture& f) { EXPECT_DOUBLE_EQ(f.ws.integrals.curve_scale, 1e-07); }},
    {4,
     [](WiringFixture& f) {
       // B is called 2.5, so A, twice as large, becomes 5.
       EXPECT_TRUE(f.ws.integrals.reference_set);
       // The reference is set on B, where the cursor sits.
       ASSERT_EQ(f.ws.integrals.entries.size(), 2u);
       EXPECT_DOUBLE_EQ(f.ws.integrals.entries[0].scaled, 5.0);
       EXPECT_DOUBLE_EQ(f.ws.integrals.entries[1].scaled, 2.5);
     }},
    {5,
     [](WiringFixture& f) {
       // Code 5 closes the dialog and leaves integration mode.
       EXPECT_EQ(f.ws.display.integral_mode, 0);
       EXPECT_FALSE(f.router.window_open(ShellWindow::integration_dialog));
       EXPECT_EQ(f.platform.status_text, "for Help, press F1");
       EXPECT_EQ(f.region_starts(), (std::vector<double>{160.0, 90.0})) << "closing keeps the regions";
     }},
    {6, [](WiringFixture& f) { EXPECT_TRUE(f.ws.integrals.entries.empty()); }},
    {7, [](WiringFixture& f) { EXPECT_EQ(f.region_starts(), std::vector<double>{160.0}); }},
    {8,
     [](WiringFixture& f) {
       // integ.lst goes to the scratch folder, one row per region: index, start Hz, start ppm, end
       // Hz, end ppm.
       const auto text = test::read_text(f.scratch / "integ.lst");
       EXPECT_NE(text.find("   1      160.000        1.600     140.000        1.400"), std::string::npos) << text;
       EXPECT_NE(text.find("   2       90.000        0.900      70.000        0.700"), std::string::npos) << text;
       // The list is then opened in the viewer, as the last recorded call.
       EXPECT_EQ(f.platform.calls.back().kind, "show_text_file");
     }},
    {9,
     [](WiringFixture& f) {
       // The file holds one region, C (120 .. 100 Hz, flat: raw 0), which replaces the table.
       EXPECT_EQ(f.region_starts(), std::vector<double>{120.0});
     }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    WiringFixture f;
    // Integration mode is entered before the regions are defined; the cursor at 80 Hz lies inside
    // B (90..70 Hz), the region codes 4 and 7 act on.
    f.router.run(Action::integrate);
    f.define_regions();
    f.cursor(80.0);
    // The value code 4 gives the reference region.
    f.ws.integrals.reference_value = 2.5;
    // Only code 9 reads this file; Auto Save is off in the fixture, so no other code rewrites it.
    test::write_bytes(f.integ_file(), "120.000000  100.000000\n");
    f.platform.calls.clear();
    // Every code completes as done, whatever it changes.
    EXPECT_EQ(f.router.send(Message::LWIDINTmsg, c.code), RunStatus::done);
    c.check(f);
  }

  // "Calibrate" without a selected integral.
  WiringFixture f;
  // No cursor is set and integration mode is not entered, so code 4 has no integral to calibrate.
  f.define_regions();
  f.router.send(Message::LWIDINTmsg, 4);
  EXPECT_EQ(f.platform.messages(Icon::error), std::vector<std::string>{"You must select an integral \n with cursor first"});
  EXPECT_FALSE(f.ws.integrals.reference_set);
}

TEST(MeasureWiring, IntegralRegionsAreKeptWithAutoSave)
{
  // Each change of the regions rewrites 1D_integ when Auto Save is on, and leaves it alone when off.
  struct Case {
    const char* name;
    Check setup;
    Send send;
    // One region per line, start then end, with six decimals; with Auto Save off the older file
    // must remain instead.
    const char* file;  // 1D_integ afterwards with Auto Save on
  } cases[] = {
    {"define",
     [](WiringFixture& f) {
       // Cursors at 110 and 130 Hz define a third region, appended after A and B.
       f.ws.display.CursorCount = 2;
       f.ws.display.Cursor1Hz = 110.0;
       f.ws.display.Cursor2Hz = 130.0;
     },
     menu(Action::define_integral), "160.000000  140.000000\n90.000000  70.000000\n130.000000  110.000000\n"},
    {"delete current", [](WiringFixture& f) { f.cursor(150.0); }, request(Message::LWIDINTmsg, 7),
     "90.000000  70.000000\n"},
    {"delete all", nullptr, request(Message::LWIDINTmsg, 6), ""},
    {"set reference", [](WiringFixture& f) { f.cursor(150.0); }, request(Message::LWIDINTmsg, 4),
     "160.000000  140.000000\n90.000000  70.000000\n"},
  };
  for (const auto& c : cases) {
    // Each case runs twice on a fresh fixture, once with Auto Save on and once with it off.
    for (const bool auto_save : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (auto_save ? ", Auto Save on" : ", Auto Save off"));
      WiringFixture f;
      // Regions are defined while Auto Save is still off, and the older file is then written over
      // 1D_integ, so only the send under test can change it.
      f.define_regions();
      test::write_bytes(f.integ_file(), "1.0  0.5\n");  // an older file
      f.ws.live.auto_save = auto_save;
      if (c.setup) c.setup(f);
      // Integration mode is entered after the setup and before each send.
      f.router.run(Action::integrate);
      EXPECT_EQ(c.send(f), RunStatus::done);
      EXPECT_EQ(test::read_text(f.integ_file()), auto_save ? c.file : "1.0  0.5\n");
    }
  }

  // Nothing to keep and no file yet: none is created.
  WiringFixture f;
  // With no regions and no 1D_integ to start from, "delete all" under Auto Save creates no file.
  f.ws.live.auto_save = 1;
  f.router.send(Message::LWIDINTmsg, 6);
  EXPECT_FALSE(std::filesystem::exists(f.integ_file()));

  // Regions that cannot be written are reported, not lost silently.
  if (::geteuid() != 0) {  // root writes anywhere
    WiringFixture g;
    g.ws.live.auto_save = 1;
    g.cursor(150.0);
    g.define_regions();
    // With the folder read and execute only, 1D_integ cannot be written, so deleting A at the
    // cursor must fail to save; permissions are restored right after the send, before the check.
    ASSERT_EQ(::chmod(g.data_dir.c_str(), 0500), 0);
    g.router.send(Message::LWIDINTmsg, 7);
    ::chmod(g.data_dir.c_str(), 0700);
    EXPECT_EQ(g.platform.messages(Icon::warning),
              std::vector<std::string>{"The integral regions could not be saved to 1D_integ"});
  }
}

TEST(MeasureWiring, AutomaticPhasingOfARealSpectrum)
{
  WiringFixture f;
  // open_document needs the readers registered; auto load is cleared as in the other fixtures.
  register_readers(f.ws.loaders);
  f.ws.live.auto_load = 0;
  // A copy in the temporary folder, so files written beside the data stay there.
  const auto fid = test::copy_shared_data("bruker/aspirin-1h", f.tmp.path()) / "1/fid";
  ASSERT_EQ(open_document(f.ws, fid.string()), 1);
  // Start from a badly phased spectrum.
  ASSERT_EQ(apply_command_line(f.router, "ph0 60").status, RunStatus::done);
  // efp (EM + FT + PK, by its status text elsewhere) builds the spectrum with the phase just set.
  ASSERT_EQ(apply_command_line(f.router, "efp").status, RunStatus::done);
  f.platform.calls.clear();

  EXPECT_EQ(apply_command_line(f.router, "apk").status, RunStatus::done);
  EXPECT_EQ(f.platform.status_text, "Automatic phasing complete");
  EXPECT_TRUE(f.platform.messages(Icon::error).empty());
  EXPECT_TRUE(std::filesystem::exists(f.tmp / "phase.txt")) << "the trace goes to the working folder";
  // The tallest line points upwards afterwards.
  const auto& re = f.ws.data.SpecRe;
  // Finds the point of largest magnitude whatever its sign; ties keep the earlier point.
  std::size_t tallest = 0;
  for (std::size_t i = 0; i < re.size(); ++i)
    if (std::abs(static_cast<double>(re[i])) > std::abs(static_cast<double>(re[tallest]))) tallest = i;
  EXPECT_GT(re[tallest], 0);
}

} // namespace
} // namespace vt
