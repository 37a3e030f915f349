/*
 * Tests the 1D processing commands, the Process panel with its oversampling blocks, the
 * oversampling mask and interactive phasing, each against a workspace in a temporary folder.
 * DataSetFixture writes an experiment folder (acqus, procs, fid) and opens it, then clears the
 * recorded platform calls so that each test sees only what the command under test did.
 * PhaseFixture instead fills a 16-point spectrum by hand. Tests check the spectrum arrays, the
 * stored phase constants, status texts, message boxes, redraw counts and the files written to
 * disk. Phasing tests follow the order enter_phase_mode, then set_phase_slider or add_phase_180,
 * then apply_phase or cancel_phase.
 */
#include "proc1d/apk.h"
#include "proc1d/baseline.h"
#include "proc1d/commands.h"
#include "proc1d/measure.h"

#include "core/open_data_set.h"
#include "core/spectrum_ops.h"
#include "import/register_readers.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace vt {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::int32_le;
using test::write_bytes;

constexpr double pi = 3.14159265358979323846;
// Status text that follows an automatic save; tests compare whole status lists against it and
// count how often it appears.
constexpr const char* saved_text = "Processed data saved to disk";

// Number of complex points; FID vectors hold twice as many int32 values, real and imaginary
// interleaved, so TD in acqus becomes 512 while SI stays 256.
constexpr int complex_points = 256;

// Two damped lines of different frequency, width and sign of offset, on a small DC offset.
std::vector<std::int32_t> two_lines(double scale = 1.0)
{
  // Interleaved storage: complex point n sits at indices 2n (real) and 2n + 1 (imaginary).
  std::vector<std::int32_t> v(2 * complex_points);
  for (int n = 0; n < complex_points; ++n) {
    // Each point sums a line at 30.3 cycles per 256 points decaying with a 60-point constant, a
    // line at -50.7 cycles decaying with a 40-point constant, and a fixed offset; at n = 0 this
    // gives 1e6 + 5e5 + (2000, -1500) = (1502000, -1500).
    const std::complex<double> z = 1.0e6 * std::exp(-n / 60.0) * std::polar(1.0, 2 * pi * 30.3 * n / complex_points) +
                                   5.0e5 * std::exp(-n / 40.0) * std::polar(1.0, -2 * pi * 50.7 * n / complex_points) +
                                   std::complex<double>(2000.0, -1500.0);
    // scale lets a test write a different FID (for example -3 times this one), so any command that
    // reads the file again gives a visibly different spectrum.
    v[2 * n] = static_cast<std::int32_t>(std::lround(z.real() * scale));
    v[2 * n + 1] = static_cast<std::int32_t>(std::lround(z.imag() * scale));
  }
  return v;
}

// An undamped line whose transform peak exceeds the 32-bit range while each half of its points
// alone stays inside it.
std::vector<std::int32_t> strong_line()
{
  std::vector<std::int32_t> v(2 * complex_points);
  for (int n = 0; n < complex_points; ++n) {
    // Exactly 16 whole cycles over 256 points puts the whole line in one transform point: an
    // unscaled sum over all 256 points gives 256 x 1.2e7 = 3.072e9, above 2,147,483,647, while 128
    // points give 1.536e9, which fits. Each sample alone is at most 1.2e7 and fits easily.
    const auto z = std::polar(1.2e7, 2 * pi * 16.0 * n / complex_points);
    v[2 * n] = static_cast<std::int32_t>(std::lround(z.real()));
    v[2 * n + 1] = static_cast<std::int32_t>(std::lround(z.imag()));
  }
  return v;
}

// Copies the buffer into a vector so that whole arrays can be compared with == and printed by
// gtest on failure.
std::vector<std::int32_t> values_of(const Buffer<std::int32_t>& b)
{
  return std::vector<std::int32_t>(b.data(), b.data() + b.size());
}

// Keeps only the status texts, in call order, so tests can compare the exact sequence of status
// messages a command produced.
std::vector<std::string> status_calls(const test::RecordingPlatform& p)
{
  std::vector<std::string> out;
  for (const auto& c : p.calls)
    if (c.kind == "status") out.push_back(c.text);
  return out;
}

// A workspace holding a small Bruker 1D experiment (simultaneous acquisition, no digital filter,
// SI = TD / 2 = 256) with LB, GB and phases in its procs.
struct DataSetFixture : test::WorkspaceFixture {
  // Readers must be registered before open_document can load the experiment. Auto Load off keeps
  // opening from picking up 1D_real and the others; Auto Save off means commands write no files
  // unless a test turns it on.
  DataSetFixture()
  {
    register_readers(ws.loaders);
    ws.live.auto_load = 0;
    ws.live.auto_save = 0;
  }

  fs::path dir() const { return tmp / "exp/1"; }
  void write_fid(const std::vector<std::int32_t>& values) { write_bytes(dir() / "fid", int32_le(values)); }

  // TD is taken from the vector size, so acqus always matches the written fid. Opening counts as a
  // success only if open_document returns 1 and a real array is present. The calls and redraws of
  // the opening itself are cleared so each test counts only its own command's.
  bool open(const std::vector<std::int32_t>& fid = two_lines())
  {
    write_bytes(dir() / "acqus", "##TITLE= Parameter file\n##$TD= " + std::to_string(fid.size()) +
                                     "\n##$SW= 10.0\n##$SFO1= 400.0\n##$BYTORDA= 0\n##$AQ_mod= 1\n##$DECIM= 1\n"
                                     "##$DTYPA= 0\n##END=\n");
    write_bytes(dir() / "pdata/1/procs", "##TITLE= Parameter file\n##$SI= 256\n##$SF= 400.0\n##$LB= 2.0\n"
                                         "##$GB= 0.1\n##$PHC0= 30.0\n##$PHC1= -45.0\n##$WDW= 1\n##END=\n");
    write_fid(fid);
    const bool opened = open_document(ws, (dir() / "fid").string()) == 1 && ws.data.SpecRe.present();
    platform.calls.clear();
    platform.redraws = 0;
    return opened;
  }

  std::vector<std::int32_t> re() const { return values_of(ws.data.SpecRe); }
  std::vector<std::int32_t> im() const { return values_of(ws.data.SpecIm); }
  // True if any one of the three saved files exists, so a partial save also counts.
  bool saved_files_exist() const
  {
    return fs::exists(dir() / "1D_par") || fs::exists(dir() / "1D_real") || fs::exists(dir() / "1D_imag");
  }
  void remove_saved_files()
  {
    for (const char* name : {"1D_par", "1D_real", "1D_imag"}) fs::remove(dir() / name);
  }
  // ASSERT_TRUE in a void member stops only this call on failure; the scratch folder setting is
  // read by the oversampling Process panel for its os_mask dumps.
  void set_scratch(const fs::path& folder) { ASSERT_TRUE(store.write({{"Scratch Folder", folder.string()}})); }
};

// The difference is taken in int64 so that values near the int32 limits cannot overflow on
// subtraction. ASSERT stops at the first point off by more than tolerance and names it.
void expect_close(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b, std::int64_t tolerance)
{
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    ASSERT_LE(std::llabs(std::int64_t{a[i]} - b[i]), tolerance) << "point " << i;
}

// Reads one number per line; std::stod throws on a line that does not parse, which fails the test.
std::vector<double> read_numbers(const fs::path& path)
{
  std::istringstream in(read_text(path));
  std::vector<double> out;
  std::string line;
  while (std::getline(in, line)) out.push_back(std::stod(line));
  return out;
}

// --- the transform commands ---

TEST(ProcessingCommands, EmFtPkTwiceGivesTheSameSpectrumAndAppliedPhase)
{
  // The second run starts again from the file, so the phase is applied once and not on top of the
  // first, giving identical arrays. F2Data holds the phase applied to the shown spectrum, F2Proc
  // the constants for the next run.
  DataSetFixture f;
  ASSERT_TRUE(f.open());
  cmd_em_ft_pk(f.ws);
  const auto re1 = f.re();
  const auto im1 = f.im();
  EXPECT_FLOAT_EQ(f.ws.data.F2Data.PHC0, 30.0f);
  EXPECT_FLOAT_EQ(f.ws.data.F2Data.PHC1, -45.0f);

  cmd_em_ft_pk(f.ws);
  EXPECT_EQ(f.re(), re1);
  EXPECT_EQ(f.im(), im1);
  EXPECT_FLOAT_EQ(f.ws.data.F2Data.PHC0, 30.0f);
  EXPECT_FLOAT_EQ(f.ws.data.F2Data.PHC1, -45.0f);
  EXPECT_FLOAT_EQ(f.ws.data.F2Proc.PHC0, 30.0f);
  EXPECT_FLOAT_EQ(f.ws.data.F2Proc.PHC1, -45.0f);

  // The phase did act: without it the spectrum differs and no phase counts as applied.
  cmd_em_ft(f.ws);
  EXPECT_NE(f.re(), re1);
  EXPECT_FLOAT_EQ(f.ws.data.F2Data.PHC0, 0.0f);
}

TEST(ProcessingCommands, AutoPhaseLeavesConstantsThatReproduceItsSpectrum)
{
  DataSetFixture f;
  ASSERT_TRUE(f.open());
  // cmd_apk needs a transformed spectrum, so em + ft + pk runs first.
  cmd_em_ft_pk(f.ws);
  cmd_apk(f.ws);
  ASSERT_EQ(status_calls(f.platform).back(), "Automatic phasing complete");
  const auto re1 = f.re();
  const auto im1 = f.im();
  const float ph0 = f.ws.data.F2Data.PHC0;
  const float ph1 = f.ws.data.F2Data.PHC1;
  // Auto-phasing copies its result into F2Proc, so the next "pk" command reuses it.
  EXPECT_EQ(f.ws.data.F2Proc.PHC0, ph0);
  EXPECT_EQ(f.ws.data.F2Proc.PHC1, ph1);

  // Reprocessing with the stored constants gives the auto-phased spectrum again, up to the
  // truncations of the stepwise rotations and the float precision of the stored constants.
  std::int64_t largest = 0;
  for (auto v : re1) largest = std::max<std::int64_t>(largest, std::llabs(v));
  // Tolerance scales with the spectrum: a largest point of 5e7 gives 5e7 / 250000 + 16 = 216
  // units.
  const std::int64_t tolerance = largest / 250'000 + 16;
  cmd_em_ft_pk(f.ws);
  expect_close(f.re(), re1, tolerance);
  expect_close(f.im(), im1, tolerance);
}

TEST(ProcessingCommands, WindowOnlyCommandKeepsItsFidForTheNextTransform)
{
  // Reference: window and transform in one step from the unchanged file.
  DataSetFixture reference;
  ASSERT_TRUE(reference.open());
  cmd_em_ft(reference.ws);

  DataSetFixture f;
  ASSERT_TRUE(f.open());
  cmd_em(f.ws);
  // A second window-only command starts again from the file: the window is not applied twice.
  cmd_em(f.ws);
  // A window-only command leaves keep_fid set so the next transform takes the windowed buffer
  // instead of reading the file.
  EXPECT_TRUE(f.ws.proc.keep_fid);
  // The windowed FID is on show: decayed, with nothing in the imaginary array.
  const auto shown = f.re();
  const auto raw = two_lines();
  // The real array shows the windowed FID itself, rounded from FidWork.
  EXPECT_EQ(shown[0], static_cast<std::int32_t>(std::lround(f.ws.data.FidWork[0])));
  // Index 200 is the real part of complex point 100, well into the decay, so the exponential
  // window must have shrunk it.
  EXPECT_LT(std::abs(shown[200]), std::abs(raw[200]));
  EXPECT_TRUE(std::all_of(f.im().begin(), f.im().end(), [](std::int32_t v) { return v == 0; }));

  // Data on disk change after the window: the transform must use the kept buffer.
  f.write_fid(two_lines(-3.0));
  cmd_ft(f.ws);
  // The transform uses up the kept buffer and clears the flag.
  EXPECT_FALSE(f.ws.proc.keep_fid);
  EXPECT_EQ(f.re(), reference.re());
  EXPECT_EQ(f.im(), reference.im());

  // Without a kept buffer the next transform reads the file again.
  cmd_em_ft(f.ws);
  EXPECT_NE(f.re(), reference.re());
}

TEST(ProcessingCommands, ReportSaveAndKeepTheFidAsEachCommandShould)
{
  struct Case {
    const char* name;
    std::function<void(Workspace&)> run;
    std::vector<std::string> statuses;  // with Auto Save on
    bool keeps_fid;
    bool needs_spectrum;
  };
  // Builds a command that sets the panel's window and phasing choices and then runs the Process
  // panel, so panel runs fit the same table as the plain commands.
  auto panel = [](std::int32_t window, std::int32_t phasing) {
    return [=](Workspace& ws) {
      ws.proc.process_window = window;
      ws.proc.process_phasing = phasing;
      process_panel(ws);
    };
  };
  // Expected statuses assume Auto Save is on: window-only commands report no save because they
  // keep a FID, not a spectrum. needs_spectrum marks commands that refuse a FID on show.
  const std::vector<Case> cases = {
    {"ft", cmd_ft, {"FT complete", saved_text}, false, false},
    {"em + ft", cmd_em_ft, {"EM + FT complete", saved_text}, false, false},
    {"gm + ft", cmd_gm_ft, {"GM + FT complete", saved_text}, false, false},
    {"TRAF + ft", cmd_traf_ft, {"TRAF + FT complete", saved_text}, false, false},
    {"em + ft +pk", cmd_em_ft_pk, {"EM + FT + PK complete", saved_text}, false, false},
    {"gm + ft + pk", cmd_gm_ft_pk, {"GM + FT + PK complete", saved_text}, false, false},
    {"em", cmd_em, {"EM complete"}, true, false},
    {"gm", cmd_gm, {"GM complete"}, true, false},
    {"traf", cmd_traf, {"TRAF complete"}, true, false},
    {"trafs", cmd_trafs, {"TRAFS complete"}, true, false},
    {"pk", cmd_phase_last, {"Phase correction complete", saved_text}, false, true},
    {"Reverse Spectrum", cmd_reverse, {saved_text}, false, true},
    {"Process, last constants", panel(process_window_traf, process_phasing_last_constants),
     {"Processing complete", saved_text}, false, false},
    {"Process, auto phase", panel(process_window_em, process_phasing_auto),
     {"Processing complete", saved_text}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DataSetFixture f;
    ASSERT_TRUE(f.open());
    if (c.needs_spectrum) {
      // Transform first so the phase and reverse commands have a spectrum, then forget that
      // transform's calls and redraw.
      cmd_ft(f.ws);
      f.platform.calls.clear();
      f.platform.redraws = 0;
    }
    // Auto Save is switched on only here, so the preparing transform saved nothing.
    f.ws.live.auto_save = 1;
    c.run(f.ws);
    EXPECT_EQ(status_calls(f.platform), c.statuses);
    EXPECT_EQ(f.ws.proc.keep_fid, c.keeps_fid);
    // Files are written exactly when the command ends with a spectrum, never when it keeps a FID.
    EXPECT_EQ(f.saved_files_exist(), !c.keeps_fid);
    // Each command redraws once and raises no message box.
    EXPECT_EQ(f.platform.redraws, 1);
    EXPECT_TRUE(f.platform.messages().empty());
  }
}

TEST(ProcessingCommands, AutoSaveWritesTheFinalSpectrumAndOnlyWhenOn)
{
  DataSetFixture f;
  ASSERT_TRUE(f.open());
  cmd_em_ft_pk(f.ws);
  // With Auto Save off none of these commands may write a file or report a save.
  EXPECT_FALSE(f.saved_files_exist());
  f.ws.proc.process_phasing = process_phasing_last_constants;
  process_panel(f.ws);
  cmd_phase_last(f.ws);
  cmd_reverse(f.ws);
  EXPECT_FALSE(f.saved_files_exist());
  const auto statuses = status_calls(f.platform);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), saved_text), 0);

  f.ws.live.auto_save = 1;
  cmd_em_ft_pk(f.ws);
  // Saved after the phase correction, not before it.
  EXPECT_EQ(read_text(f.dir() / "1D_real"), int32_le(f.re()));
  EXPECT_EQ(read_text(f.dir() / "1D_imag"), int32_le(f.im()));
  // 1D_par records the spectrum size of 256 points.
  EXPECT_NE(read_text(f.dir() / "1D_par").find("size = 256\n"), std::string::npos);
}

TEST(ProcessingCommands, FailedReadStopsQuietlyAndKeepsTheSpectrum)
{
  const std::vector<std::pair<const char*, std::function<void(Workspace&)>>> commands = {
    {"ft", cmd_ft}, {"em + ft +pk", cmd_em_ft_pk}, {"em", cmd_em}, {"Process", process_panel}};
  for (const auto& [name, run] : commands) {
    SCOPED_TRACE(name);
    DataSetFixture f;
    ASSERT_TRUE(f.open());
    // A transformed spectrum to check against after the failed read.
    cmd_ft(f.ws);
    const auto before = f.re();
    f.ws.live.auto_save = 1;
    // Removing any saved files lets the later check see only what the command under test writes.
    f.remove_saved_files();
    f.platform.calls.clear();
    // With the fid gone every command fails to read its input.
    fs::remove(f.dir() / "fid");
    run(f.ws);
    // A failed read ends with no status and no saved files, leaves keep_fid clear and keeps the
    // previous spectrum unchanged.
    EXPECT_TRUE(status_calls(f.platform).empty());
    EXPECT_FALSE(f.saved_files_exist());
    EXPECT_FALSE(f.ws.proc.keep_fid);
    ASSERT_TRUE(f.ws.data.SpecRe.present());
    EXPECT_EQ(f.re(), before);
  }
}

// Every command that works on a spectrum refuses while the arrays show a FID (after opening, or a
// window-only command): with Auto Save on it would otherwise keep the FID as the processed
// spectrum, which the next opening loads as one.
TEST(ProcessingCommands, SpectrumCommandsRefuseAFidOnShow)
{
  struct Command {
    const char* name;
    std::function<void(Workspace&)> run;
  };
  const Command commands[] = {
    {"pk", cmd_phase_last},
    {"rev", cmd_reverse},
    {"apk", cmd_apk},
    {"fabs", cmd_abs_auto},
    {"abs", cmd_abs_least_squares},
    {"abs svd", cmd_abs_svd},
    {"calibrate",
     [](Workspace& ws) {
       // One cursor 40 points to the right of the left edge; calibrate_to must return 0, meaning
       // it refused.
       ws.display.CursorCount = 1;
       ws.display.Cursor2Hz = ws.data.F2LeftHz - 40.0 * ws.data.F2HzPerPoint;
       EXPECT_EQ(calibrate_to(ws, 1.0), 0);
     }},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.name);
    // No data set at all.
    DataSetFixture empty;
    empty.ws.live.auto_save = 1;
    // DataDir is the temporary folder with a trailing separator, so a save would land directly in
    // it as 1D_real.
    empty.ws.data.DataDir = (empty.tmp.path() / "").string();
    c.run(empty.ws);
    EXPECT_EQ(empty.platform.status_text, "No spectrum: transform the FID first");
    EXPECT_FALSE(empty.ws.data.SpecRe.present());
    EXPECT_FALSE(fs::exists(empty.tmp / "1D_real"));

    // Both ways a FID can be on show: right after opening, or after a window-only command.
    for (const bool windowed : {false, true}) {
      SCOPED_TRACE(windowed ? "windowed FID" : "raw FID after opening");
      DataSetFixture f;
      ASSERT_TRUE(f.open());
      if (windowed) cmd_em(f.ws);
      const auto shown = f.re();
      const double left_hz = f.ws.data.F2LeftHz;
      f.ws.live.auto_save = 1;
      c.run(f.ws);
      EXPECT_EQ(f.platform.status_text, "No spectrum: transform the FID first");
      // A refusal leaves the arrays, the axis and keep_fid as they were and writes nothing.
      EXPECT_EQ(f.re(), shown);
      EXPECT_EQ(f.ws.data.F2LeftHz, left_hz);
      EXPECT_FALSE(f.saved_files_exist());
      EXPECT_EQ(f.ws.proc.keep_fid, windowed);
    }
  }
  // After a transform the same commands run.
  DataSetFixture f;
  ASSERT_TRUE(f.open());
  cmd_em(f.ws);
  cmd_ft(f.ws);
  f.ws.live.auto_save = 1;
  // Once a transform has run, the same commands work and Auto Save writes the files.
  cmd_abs_auto(f.ws);
  EXPECT_TRUE(f.saved_files_exist());
}

// Peak lists are relative to the largest point: after phasing or a baseline correction that
// must be the largest point of the spectrum as it is now, or relative intensities exceed 1.
TEST(ProcessingCommands, SpectrumMaximumFollowsPhasingAndBaselineCorrection)
{
  // Largest absolute value of the real array, as a double so it compares with spectrum_max.
  const auto largest = [](const std::vector<std::int32_t>& v) {
    double m = 0.0;
    for (auto x : v) m = std::max(m, std::fabs(static_cast<double>(x)));
    return m;
  };
  struct Step {
    const char* name;
    std::function<void(Workspace&)> run;
  };
  const Step steps[] = {
    {"pk", [](Workspace& ws) {
       // A 90 degree zero-order phase moves the imaginary part into the real array, so the largest
       // real point changes.
       ws.data.F2Proc.PHC0 = 90.0f;
       ws.data.F2Proc.PHC1 = 0.0f;
       cmd_phase_last(ws);
     }},
    {"fabs", cmd_abs_auto},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    DataSetFixture f;
    ASSERT_TRUE(f.open());
    cmd_em_ft(f.ws);
    const double scale = f.ws.display.ExptScale;
    step.run(f.ws);
    // spectrum_max and noise_level must be recomputed from the spectrum as it is after the step.
    EXPECT_EQ(f.ws.data.spectrum_max, largest(f.re()));
    EXPECT_EQ(f.ws.data.noise_level, noise_estimate(f.ws.data));
    // The vertical scale the user sees stays as it was.
    EXPECT_EQ(f.ws.display.ExptScale, scale);
  }
}

// Calibrating saves the new reference with the spectrum; opening the data set again (Auto Load)
// must put every line where the calibration put it.
TEST(ProcessingCommands, CalibratedAxisIsTheSameAfterReopening)
{
  DataSetFixture f;
  ASSERT_TRUE(f.open());
  // A transmitter off the reference, as on real spectrometers.
  write_bytes(f.dir() / "acqus", "##TITLE= Parameter file\n##$TD= 512\n##$SW= 10.0\n##$SFO1= 400.1324567\n"
                                 "##$BYTORDA= 0\n##$AQ_mod= 1\n##$DECIM= 1\n##$DTYPA= 0\n##END=\n");
  write_bytes(f.dir() / "pdata/1/procs", "##TITLE= Parameter file\n##$SI= 256\n##$SF= 400.13\n##END=\n");
  // Reopens with the rewritten parameters before transforming.
  ASSERT_EQ(open_document(f.ws, (f.dir() / "fid").string()), 1);
  cmd_em_ft(f.ws);
  for (const double ppm : {1.2345678, -0.4321987, 7.26}) {
    SCOPED_TRACE(ppm);
    f.ws.display.CursorCount = 1;
    // One cursor 77 points right of the left edge marks the line to calibrate; calibrate_to
    // returns 1 on success.
    f.ws.display.Cursor2Hz = f.ws.data.F2LeftHz - 77.0 * f.ws.data.F2HzPerPoint;
    ASSERT_EQ(calibrate_to(f.ws, ppm), 1);
    const double left_hz = f.ws.data.F2LeftHz;
    const double hz_per_point = f.ws.data.F2HzPerPoint;
    const double sf = f.ws.data.F2Data.SF;

    // Auto Load makes the reopening take up the processed spectrum and its parameters; SF and Hz
    // per point must come back exactly, the left edge and the plot's left edge within 1e-6 Hz.
    f.ws.live.auto_load = 1;
    ASSERT_EQ(open_document(f.ws, (f.dir() / "fid").string()), 1);
    EXPECT_EQ(f.ws.data.F2Data.SF, sf);
    EXPECT_NEAR(f.ws.data.F2LeftHz, left_hz, 1e-6);
    EXPECT_EQ(f.ws.data.F2HzPerPoint, hz_per_point);
    EXPECT_NEAR(f.ws.display.PlotLeftHz, left_hz, 1e-6);
  }
}

// --- the Process panel ---

TEST(ProcessPanel, GmNeedsNegativeLbAndPositiveGbElseTransformsWithoutWindow)
{
  DataSetFixture plain;
  ASSERT_TRUE(plain.open());
  // A window of -1 transforms without any window; that result is what a refused GM must give.
  plain.ws.proc.process_window = -1;
  process_panel(plain.ws);

  struct Case {
    float lb;
    float gb;
    bool refused;
  };
  // Only LB below 0 together with GB above 0 is accepted; each refused case breaks at least one of
  // the two rules.
  for (const auto& c : {Case{0.0f, 0.2f, true}, Case{-2.0f, 0.0f, true}, Case{2.0f, 0.2f, true},
                        Case{-2.0f, -0.2f, true}, Case{-2.0f, 0.2f, false}}) {
    SCOPED_TRACE(testing::Message() << "LB " << c.lb << " GB " << c.gb);
    DataSetFixture f;
    ASSERT_TRUE(f.open());
    f.ws.data.F2Proc.LB = c.lb;
    f.ws.data.F2Proc.GB = c.gb;
    f.ws.proc.process_window = process_window_gm;
    process_panel(f.ws);
    // A refusal shows one error box naming both rules, whichever was broken.
    EXPECT_EQ(f.platform.messages(Icon::error),
              c.refused ? std::vector<std::string>{"GB cannot be 0\nLB must be < 0"} : std::vector<std::string>{});
    // Processing still completes after a refusal, and a refused GM gives exactly the no-window
    // spectrum.
    EXPECT_EQ(f.platform.status_text, "Processing complete");
    EXPECT_EQ(f.re() == plain.re(), c.refused);
  }
}

TEST(ProcessPanel, NeedsASpectrumArray)
{
  test::WorkspaceFixture f;
  // A bare workspace without a spectrum array: the panel returns with no call, no redraw and no
  // array.
  process_panel(f.ws);
  EXPECT_TRUE(f.platform.calls.empty());
  EXPECT_EQ(f.platform.redraws, 0);
  EXPECT_FALSE(f.ws.data.SpecRe.present());
}

TEST(ProcessPanel, OversamplingWithFactorOneEqualsAPlainTransform)
{
  // A factor of 0 is treated like 1, as the mask test also shows.
  for (std::int32_t factor : {1, 0}) {
    SCOPED_TRACE(factor);
    DataSetFixture plain;
    ASSERT_TRUE(plain.open());
    // Phasing with the last constants applies the 30 degrees from procs; both runs must match
    // exactly.
    plain.ws.proc.process_phasing = process_phasing_last_constants;
    process_panel(plain.ws);

    DataSetFixture f;
    ASSERT_TRUE(f.open());
    // The nested scratch folder does not exist yet, so processing must create it before writing
    // the dump.
    const auto scratch = f.tmp / "scratch/nested";
    f.set_scratch(scratch);
    f.ws.proc.oversampled = true;
    f.ws.proc.oversampling_factor = factor;
    f.ws.proc.process_phasing = process_phasing_last_constants;
    process_panel(f.ws);
    EXPECT_EQ(f.re(), plain.re());
    EXPECT_EQ(f.im(), plain.im());
    EXPECT_FLOAT_EQ(f.ws.data.F2Data.PHC0, 30.0f);
    EXPECT_EQ(f.platform.status_text, "Processing complete");
    EXPECT_FALSE(f.ws.proc.keep_fid);

    // One block with factor 1: the dump holds all 512 interleaved FID values and none is masked,
    // so the first and last are non-zero.
    const auto dump = read_numbers(scratch / "os_mask0.txt");
    ASSERT_EQ(dump.size(), 512u);
    EXPECT_NE(dump[0], 0.0);
    EXPECT_NE(dump[511], 0.0);
    EXPECT_FALSE(fs::exists(scratch / "os_mask1.txt"));
    // "%f" form: six decimals on every line.
    const auto text = read_text(scratch / "os_mask0.txt");
    const auto first_line = text.substr(0, text.find('\n'));
    // In "%f" form six decimals follow the point, so the distance from '.' to the end of the line
    // is 7.
    EXPECT_EQ(first_line.size() - first_line.find('.'), 7u);
  }
}

TEST(ProcessPanel, OversampledBlocksMaskTheirPointsAndSumToTheWholeSpectrum)
{
  for (std::int32_t factor : {2, 3}) {
    SCOPED_TRACE(factor);
    DataSetFixture plain;
    ASSERT_TRUE(plain.open());
    // Reference with the panel's default choices, transformed in one piece.
    process_panel(plain.ws);

    DataSetFixture f;
    ASSERT_TRUE(f.open());
    const auto scratch = f.tmp / "scratch";
    f.set_scratch(scratch);
    f.ws.proc.oversampled = true;
    f.ws.proc.oversampling_factor = factor;
    process_panel(f.ws);
    // The transform is linear and the blocks partition the points: only truncation differs.
    expect_close(f.re(), plain.re(), factor);
    expect_close(f.im(), plain.im(), factor);
    // Exact equality would mean the blocks were not transformed separately.
    EXPECT_NE(f.re(), plain.re());

    for (int b = 0; b < factor; ++b) {
      SCOPED_TRACE(b);
      const auto dump = read_numbers(scratch / ("os_mask" + std::to_string(b) + ".txt"));
      ASSERT_EQ(dump.size(), 512u);
      for (std::size_t i = 0; i < dump.size(); ++i) {
        // A complex point is kept when it is at or past the block number and a whole number of
        // factors beyond it; with factor 3 and block 2 that is points 2, 5, 8 and so on.
        const std::size_t point = i / 2;
        const bool kept = point >= static_cast<std::size_t>(b) && (point - b) % static_cast<std::size_t>(factor) == 0;
        if (!kept) {
          // Masked values are exactly zero. Only kept real parts are required to be non-zero; a
          // kept imaginary part may round to zero.
          ASSERT_EQ(dump[i], 0.0) << "value " << i;
        } else if (i % 2 == 0) {
          ASSERT_NE(dump[i], 0.0) << "value " << i;
        }
      }
    }
    // There are exactly factor dumps, numbered 0 to factor - 1.
    EXPECT_FALSE(fs::exists(scratch / ("os_mask" + std::to_string(factor) + ".txt")));
  }
}

TEST(ProcessPanel, OversampledSumSaturatesInsteadOfWrapping)
{
  DataSetFixture plain;
  ASSERT_TRUE(plain.open(strong_line()));
  // No window, so the undamped line keeps its full height.
  plain.ws.proc.process_window = -1;
  process_panel(plain.ws);
  // The whole line needs a divisor; each half alone does not.
  EXPECT_GT(plain.ws.proc.transform_divisor, 1.0);

  DataSetFixture f;
  ASSERT_TRUE(f.open(strong_line()));
  f.set_scratch(f.tmp / "scratch");
  f.ws.proc.process_window = -1;
  f.ws.proc.oversampled = true;
  f.ws.proc.oversampling_factor = 2;
  process_panel(f.ws);
  const auto re = f.re();
  // Each half fits without a divisor, so their sum overflows and must clip at the int32 maximum.
  EXPECT_EQ(*std::max_element(re.begin(), re.end()), std::numeric_limits<std::int32_t>::max());
  // A wrapped sum would appear as a large negative value; the minimum stays above -1e9.
  EXPECT_GT(*std::min_element(re.begin(), re.end()), -1'000'000'000);
}

TEST(ProcessPanel, OversamplingUsesAKeptFidForEveryBlock)
{
  DataSetFixture plain;
  ASSERT_TRUE(plain.open());
  cmd_trafs(plain.ws);
  plain.ws.proc.process_window = -1;
  process_panel(plain.ws);

  DataSetFixture f;
  ASSERT_TRUE(f.open());
  f.set_scratch(f.tmp / "scratch");
  // TRAFS is window-only and keeps its FID; the file is then overwritten so that reading it again
  // would show.
  cmd_trafs(f.ws);
  f.write_fid(two_lines(-3.0));
  f.ws.proc.process_window = -1;
  f.ws.proc.oversampled = true;
  f.ws.proc.oversampling_factor = 2;
  process_panel(f.ws);
  // Both blocks must come from the kept FID; the tolerance of 2 is one truncation unit per block.
  expect_close(f.re(), plain.re(), 2);
  EXPECT_FALSE(f.ws.proc.keep_fid);
}

TEST(ProcessPanel, UnwritableScratchFolderDoesNotStopProcessing)
{
  DataSetFixture plain;
  ASSERT_TRUE(plain.open());
  process_panel(plain.ws);

  DataSetFixture f;
  ASSERT_TRUE(f.open());
  // A plain file at the scratch path, so the folder cannot be created and the dumps cannot be
  // written.
  write_bytes(f.tmp / "not-a-folder", "x");
  f.set_scratch(f.tmp / "not-a-folder");
  f.ws.proc.oversampled = true;
  f.ws.proc.oversampling_factor = 1;
  process_panel(f.ws);
  // Processing goes on as without oversampling, with no message box.
  EXPECT_EQ(f.re(), plain.re());
  EXPECT_EQ(f.platform.status_text, "Processing complete");
  EXPECT_TRUE(f.platform.messages().empty());
}

TEST(OversamplingMask, KeepsEveryFactorthPointFromTheBlockOn)
{
  struct Case {
    long long block;
    long long factor;
    std::size_t length;
    std::vector<int> kept_points;  // of 6 complex points
  };
  // Each case masks 12 values (6 complex points). With length 7 only indices 0 to 6 are masked:
  // points 0 and 2 are zeroed, point 3 is kept, and points 4 and 5 lie past the length.
  const std::vector<Case> cases = {
    {0, 1, 12, {0, 1, 2, 3, 4, 5}},
    {0, 2, 12, {0, 2, 4}},
    {1, 2, 12, {1, 3, 5}},
    {2, 3, 12, {2, 5}},
    {4, 2, 12, {4}},
    {7, 2, 12, {}},
    {0, 0, 12, {0, 1, 2, 3, 4, 5}},  // factor below 1 counts as 1
    {1, 2, 7, {1, 3, 4, 5}},         // values past the length stay as they are
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "block " << c.block << " factor " << c.factor << " length " << c.length);
    std::vector<double> v(12);
    // Values start at 1 so that a masked zero cannot be confused with an original value.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(i + 1);
    oversampling_mask(v, c.length, c.block, c.factor);
    for (std::size_t i = 0; i < v.size(); ++i) {
      const int point = static_cast<int>(i / 2);
      const bool kept = std::find(c.kept_points.begin(), c.kept_points.end(), point) != c.kept_points.end();
      EXPECT_EQ(v[i], kept ? static_cast<double>(i + 1) : 0.0) << "value " << i;
    }
  }
}

// --- interactive phasing ---

// A 16-point spectrum set by hand; point i lies at 1000 - 10 i Hz.
struct PhaseFixture : test::WorkspaceFixture {
  // Size of the hand-made spectrum in points.
  static constexpr int si = 16;

  explicit PhaseFixture(std::vector<std::int32_t> re = {}, std::vector<std::int32_t> im = {})
  {
    ws.live.auto_save = 0;
    auto& d = ws.data;
    // 1000 Hz at the left and 10 Hz per point put point k at 1000 - 10 k Hz.
    d.F2Data.SI = d.F2Proc.SI = si;
    d.F2LeftHz = 1000.0;
    d.F2HzPerPoint = 10.0;
    // Saves land directly in the temporary folder as 1D_real.
    d.DataDir = (tmp.path() / "").string();
    if (re.empty()) {
      re.resize(si);
      im.resize(si);
      for (int k = 0; k < si; ++k) {
        // Default pattern: at k = 7, re = 1000 x 2 - 1700 = 300 and im = 300 x 1 + 350 = 650.
        re[k] = 1000 * (k % 5) - 1700;
        im[k] = 300 * (k % 3) + 50 * k;
      }
    }
    // A shorter imaginary vector is padded with zeros to 16 points.
    im.resize(si);
    d.SpecRe.allocate(si);
    d.SpecIm.allocate(si);
    for (int k = 0; k < si; ++k) {
      d.SpecRe[k] = re[k];
      d.SpecIm[k] = im[k];
    }
  }

  // Phase in degrees at point k: ph0 plus ph1 times k / 16. With ph1 = 20 and ph0 = -10, point 8
  // gets 0.
  double phase_at(double k) const { return k / si * ws.phasing.ph1 + ws.phasing.ph0; }
};

// All points 1 except one spike, so the spike is the largest point and sets the pivot.
std::vector<std::int32_t> spike_at(int k, std::int32_t height = 100)
{
  std::vector<std::int32_t> v(PhaseFixture::si, 1);
  v[k] = height;
  return v;
}

TEST(InteractivePhasing, PivotIsTheLargestPointOrTheOneCursor)
{
  {
    // Ties go to the first; the imaginary part counts.
    std::vector<std::int32_t> re(16, 0), im(16, 0);
    // Points 3 and 11 both have magnitude 50, counting the imaginary part; point 9 has 49. The tie
    // goes to point 3.
    re[3] = 30;
    im[3] = 40;
    re[11] = -50;
    im[9] = 49;
    PhaseFixture f(re, im);
    ASSERT_TRUE(enter_phase_mode(f.ws));
    EXPECT_EQ(f.ws.phasing.pivot, 3);
  }
  struct Case {
    std::uint16_t cursors;
    double cursor_hz;  // the cursor set by the first click
    int pivot;
  };
  // One cursor sets the pivot to its point: 6.4 points gives 6, a cursor left of the axis gives 0
  // and one right of it 15. With two cursors or none the largest point, 12, is the pivot.
  for (const auto& c : {Case{1, 1000.0 - 10.0 * 6, 6}, Case{1, 1000.0 - 10.0 * 6.4, 6}, Case{1, 5000.0, 0},
                        Case{1, -5000.0, 15}, Case{2, 1000.0 - 10.0 * 6, 12}, Case{0, 1000.0 - 10.0 * 6, 12}}) {
    SCOPED_TRACE(testing::Message() << "cursors " << c.cursors << " at " << c.cursor_hz);
    PhaseFixture f(spike_at(12));
    f.ws.display.CursorCount = c.cursors;
    f.ws.display.Cursor2Hz = c.cursor_hz;
    // Cursor1Hz points at point 2, showing that only Cursor2Hz counts.
    f.ws.display.Cursor1Hz = 1000.0 - 10.0 * 2;  // left over from an earlier pair
    ASSERT_TRUE(enter_phase_mode(f.ws));
    EXPECT_EQ(f.ws.phasing.pivot, c.pivot);
  }
}

TEST(InteractivePhasing, OnThe2DMapOnlyACursorSetsThePivots)
{
  auto on_map = [](PhaseFixture& f) {
    auto& d = f.ws.data;
    // A phase-sensitive 2D map (MC2 = 3) with 8 F1 points at 200 - 20 j Hz.
    d.ProgramMode = 1;
    d.Display2D = 1;
    d.F1Proc.MC2 = 3;
    d.F1Data.SI = 8;
    d.F1LeftHz = 200.0;
    d.F1HzPerPoint = 20.0;
  };
  PhaseFixture largest_elsewhere(spike_at(12));
  on_map(largest_elsewhere);
  ASSERT_TRUE(enter_phase_mode(largest_elsewhere.ws));
  // On the map the largest point does not set the pivots; without a cursor both are 0.
  EXPECT_EQ(largest_elsewhere.ws.phasing.pivot, 0);
  EXPECT_EQ(largest_elsewhere.ws.phasing.pivot_f1, 0);

  PhaseFixture f(spike_at(12));
  on_map(f);
  f.ws.display.CursorCount = 1;
  f.ws.display.Cursor2Hz = 1000.0 - 10.0 * 4;
  f.ws.display.F1Cursor2Hz = 200.0 - 20.0 * 3;
  // Column mode pivots along F1 with the F1 size.
  f.ws.display.selection_mode = select_columns;
  ASSERT_TRUE(enter_phase_mode(f.ws));
  EXPECT_EQ(f.ws.phasing.pivot, 4);
  EXPECT_EQ(f.ws.phasing.pivot_f1, 3);
  // Coarse first order 260 gives ph1 = 80. In column mode the pivot is F1 point 3 of 8, so ph0 =
  // -80 x 3 / 8 = -30.
  set_phase_slider(f.ws, slider_first_coarse, 260);
  EXPECT_DOUBLE_EQ(f.ws.phasing.ph0, -80.0 * 3 / 8);
}

TEST(InteractivePhasing, EnteringStartsFromTheArraysWithZeroConstants)
{
  PhaseFixture f;
  // Leftover constants from an earlier session must be reset on entry.
  f.ws.phasing.ph0 = 7.0;
  f.ws.phasing.offset_180 = 180.0;
  ASSERT_TRUE(enter_phase_mode(f.ws));
  const auto& s = f.ws.phasing;
  EXPECT_TRUE(s.active);
  EXPECT_EQ(s.ph0, 0.0);
  EXPECT_EQ(s.ph1, 0.0);
  EXPECT_EQ(s.offset_180, 0.0);
  EXPECT_EQ(f.platform.status_text, "Phase Mode");
  ASSERT_EQ(s.saved_re.size(), 16u);
  for (std::size_t k = 0; k < 16; ++k) {
    EXPECT_EQ(s.saved_re[k], f.ws.data.SpecRe[k]);
    EXPECT_EQ(s.saved_im[k], f.ws.data.SpecIm[k]);
    // With zero constants the preview of each point is its real value.
    EXPECT_DOUBLE_EQ(phase_preview(f.ws, k), f.ws.data.SpecRe[k]);
  }
}

TEST(InteractivePhasing, WorkedExampleFirstOrderCoarseAt200WithMiddlePivot)
{
  PhaseFixture f(spike_at(8));
  ASSERT_TRUE(enter_phase_mode(f.ws));
  ASSERT_EQ(f.ws.phasing.pivot, 8);
  // A coarse slider counts degrees from 180, so 200 gives ph1 = 20. ph0 = -20 x 8 / 16 = -10 keeps
  // the phase at pivot 8 at zero.
  set_phase_slider(f.ws, slider_first_coarse, 200);
  EXPECT_DOUBLE_EQ(f.ws.phasing.ph1, 20.0);
  EXPECT_DOUBLE_EQ(f.ws.phasing.ph0, -10.0);
  // Fine sliders count a tenth of a degree per step; the zero order adds at the pivot.
  set_phase_slider(f.ws, slider_first_fine, 170);
  set_phase_slider(f.ws, slider_zero_coarse, 190);
  set_phase_slider(f.ws, slider_zero_fine, 185);
  // Fine 170 adds -1.0 degree, so ph1 = 19; zero order 190 and 185 give 10 + 0.5 at the pivot, so
  // ph0 = 10.5 - 19 x 8 / 16.
  EXPECT_DOUBLE_EQ(f.ws.phasing.ph1, 19.0);
  EXPECT_DOUBLE_EQ(f.ws.phasing.ph0, 10.5 - 9.5);
  // Slider values outside 0..360 go to the ends; unknown sliders are ignored.
  set_phase_slider(f.ws, slider_first_coarse, 1000);
  set_phase_slider(f.ws, 4, 0);
  set_phase_slider(f.ws, -1, 0);
  // 1000 is taken as 360, a coarse 180, minus the fine -1 gives 179; sliders 4 and -1 changed
  // nothing.
  EXPECT_DOUBLE_EQ(f.ws.phasing.ph1, 179.0);
  // The zero coarse slider keeps its offset 10 from the value 190.
  EXPECT_EQ(f.ws.phasing.slider_offsets[slider_zero_coarse], 10);
}

TEST(InteractivePhasing, FirstOrderMovesKeepThePhaseAtThePivot)
{
  PhaseFixture f;
  f.ws.display.CursorCount = 1;
  f.ws.display.Cursor2Hz = 1000.0 - 10.0 * 5;
  ASSERT_TRUE(enter_phase_mode(f.ws));
  ASSERT_EQ(f.ws.phasing.pivot, 5);
  // Zero coarse 215 gives 35 degrees and fine 183 gives 0.3, so 35.3 degrees at pivot 5.
  set_phase_slider(f.ws, slider_zero_coarse, 215);
  set_phase_slider(f.ws, slider_zero_fine, 183);
  const double at_pivot = phase_preview(f.ws, 5);
  const double elsewhere = phase_preview(f.ws, 13);
  const double re = f.ws.data.SpecRe[5], im = f.ws.data.SpecIm[5];
  // 0.0174533 radians per degree.
  const double phi = 35.3 * 0.0174533;
  EXPECT_NEAR(at_pivot, std::cos(phi) * re - std::sin(phi) * im, 1e-9);

  // Each first-order move also shifts ph0 so the phase at the pivot stays 35.3 degrees.
  for (auto [slider, value] : {std::pair{slider_first_coarse, 20}, {slider_first_fine, 347}, {slider_first_coarse, 333}}) {
    set_phase_slider(f.ws, slider, value);
    EXPECT_NEAR(f.phase_at(5), 35.3, 1e-9);
    EXPECT_NEAR(phase_preview(f.ws, 5), at_pivot, 1e-9);
  }
  // Adding 180 to the first order also keeps the pivot, while point 13 changes visibly.
  add_phase_180(f.ws, +1);
  EXPECT_NEAR(f.phase_at(5), 35.3, 1e-9);
  EXPECT_NEAR(phase_preview(f.ws, 5), at_pivot, 1e-9);
  EXPECT_GT(std::fabs(phase_preview(f.ws, 13) - elsewhere), 1.0);
}

TEST(InteractivePhasing, PlusThenMinus180RestoresTheConstants)
{
  PhaseFixture f(spike_at(4));
  ASSERT_TRUE(enter_phase_mode(f.ws));
  // Coarse 150 gives ph1 = -30 and fine 100 gives -8.0 degrees at pivot 4.
  set_phase_slider(f.ws, slider_first_coarse, 150);
  set_phase_slider(f.ws, slider_zero_fine, 100);
  const double ph0 = f.ws.phasing.ph0;
  const double ph1 = f.ws.phasing.ph1;
  add_phase_180(f.ws, +1);
  EXPECT_DOUBLE_EQ(f.ws.phasing.ph1, ph1 + 180.0);
  // ph0 follows the new ph1 to keep pivot 4 at -8: with ph1 = -30 it is -8 - 150 x 4 / 16 = -45.5.
  EXPECT_DOUBLE_EQ(f.ws.phasing.ph0, -8.0 - (ph1 + 180.0) * 4 / 16);
  add_phase_180(f.ws, -1);
  EXPECT_DOUBLE_EQ(f.ws.phasing.ph1, ph1);
  EXPECT_DOUBLE_EQ(f.ws.phasing.ph0, ph0);
  EXPECT_DOUBLE_EQ(f.ws.phasing.offset_180, 0.0);
  // Steps may go below the starting constants: two more -1 steps give ph1 - 360.
  add_phase_180(f.ws, -1);
  add_phase_180(f.ws, -1);
  EXPECT_DOUBLE_EQ(f.ws.phasing.ph1, ph1 - 360.0);
}

TEST(InteractivePhasing, EntryRefusals)
{
  struct Case {
    const char* name;
    std::function<void(Workspace&)> setup;
    const char* message;  // nullptr: phase mode is entered
  };
  const std::vector<Case> cases = {
    {"no imaginary array", [](Workspace& ws) { ws.data.SpecIm.release(); }, "No imaginary data, please re-process!"},
    {"no arrays", [](Workspace& ws) { free_spectrum(ws.data); }, "No imaginary data, please re-process!"},
    {"windowed FID on show", [](Workspace& ws) { ws.proc.keep_fid = true; }, "No imaginary data, please re-process!"},
    {"JCAMP-DX", [](Workspace& ws) { ws.data.DataFormat = format_jcamp; }, "You cannot phase JCAMP-DX processed data"},
    {"2D map of magnitude data",
     [](Workspace& ws) {
       ws.data.ProgramMode = 1;
       ws.data.Display2D = 1;
       ws.data.F1Proc.MC2 = 0;
     },
     "Can't phase magnitude mode data"},
    {"2D map of phase-sensitive data",
     [](Workspace& ws) {
       ws.data.ProgramMode = 1;
       ws.data.Display2D = 1;
       ws.data.F1Proc.MC2 = 3;
     },
     nullptr},
    {"2D row shown as a trace",
     [](Workspace& ws) {
       ws.data.ProgramMode = 1;
       ws.data.Display2D = 0;
       ws.data.F1Proc.MC2 = 0;
     },
     nullptr},
    {"Varian", [](Workspace& ws) { ws.data.DataFormat = format_varian; }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PhaseFixture f;
    c.setup(f.ws);
    const bool entered = enter_phase_mode(f.ws);
    EXPECT_EQ(entered, c.message == nullptr);
    EXPECT_EQ(f.ws.phasing.active, entered);
    if (c.message) {
      EXPECT_EQ(f.platform.messages(Icon::error), std::vector<std::string>{c.message});
      EXPECT_TRUE(status_calls(f.platform).empty());
      // A refusal shows only the error box, sets no status and keeps no saved copy.
      EXPECT_FALSE(f.ws.phasing.saved_re.present());
    } else {
      EXPECT_TRUE(f.platform.messages().empty());
    }
  }
}

TEST(InteractivePhasing, EnteringTwiceChangesNothing)
{
  PhaseFixture f(spike_at(3));
  ASSERT_TRUE(enter_phase_mode(f.ws));
  set_phase_slider(f.ws, slider_first_coarse, 250);
  // The array changes after entry; a second entry must not take a new copy.
  f.ws.data.SpecRe[10] = 5000;
  f.platform.calls.clear();
  EXPECT_TRUE(enter_phase_mode(f.ws));
  EXPECT_TRUE(f.platform.calls.empty());
  EXPECT_EQ(f.ws.phasing.pivot, 3);
  // ph1 stays 250 - 180 = 70 and saved_re[10] stays the 1 from spike_at.
  EXPECT_DOUBLE_EQ(f.ws.phasing.ph1, 70.0);
  EXPECT_EQ(f.ws.phasing.saved_re[10], 1.0);
}

TEST(InteractivePhasing, ApplyRotatesTheSavedCopiesAndAccumulatesThePhases)
{
  PhaseFixture f;
  f.ws.data.F2Data.PHC0 = 5.0f;
  f.ws.data.F2Data.PHC1 = -2.0f;
  // F2Proc.PHC0 is overwritten on apply by the accumulated F2Data value.
  f.ws.data.F2Proc.PHC0 = 99.0f;
  const auto re0 = values_of(f.ws.data.SpecRe);
  const auto im0 = values_of(f.ws.data.SpecIm);
  ASSERT_TRUE(enter_phase_mode(f.ws));
  // Zero coarse 250 (+70), first coarse 100 (-80), then +180 makes ph1 = 100.
  set_phase_slider(f.ws, slider_zero_coarse, 250);
  set_phase_slider(f.ws, slider_first_coarse, 100);
  add_phase_180(f.ws, +1);
  const double ph0 = f.ws.phasing.ph0;
  const double ph1 = f.ws.phasing.ph1;
  EXPECT_DOUBLE_EQ(ph1, 100.0);

  // The arrays stay untouched while phase mode lasts.
  EXPECT_EQ(values_of(f.ws.data.SpecRe), re0);
  std::vector<double> preview;
  for (std::size_t k = 0; k < 16; ++k) preview.push_back(phase_preview(f.ws, k));
  // Preview past the last point gives 0.
  EXPECT_EQ(phase_preview(f.ws, 16), 0.0);

  apply_phase(f.ws);
  for (std::size_t k = 0; k < 16; ++k) {
    // Expected values rotate the original arrays; static_cast truncates toward zero as the apply
    // does.
    const double phi = (k / 16.0 * ph1 + ph0) * 0.0174533;
    const double re = std::cos(phi) * re0[k] - std::sin(phi) * im0[k];
    const double im = std::sin(phi) * re0[k] + std::cos(phi) * im0[k];
    EXPECT_EQ(f.ws.data.SpecRe[k], static_cast<std::int32_t>(re)) << k;
    EXPECT_EQ(f.ws.data.SpecIm[k], static_cast<std::int32_t>(im)) << k;
    EXPECT_EQ(f.ws.data.SpecRe[k], static_cast<std::int32_t>(preview[k])) << k;
  }
  // Applied phases add to the ones already recorded in F2Data, and F2Proc receives the same
  // totals.
  EXPECT_FLOAT_EQ(f.ws.data.F2Data.PHC0, static_cast<float>(5.0 + ph0));
  EXPECT_FLOAT_EQ(f.ws.data.F2Data.PHC1, static_cast<float>(-2.0 + ph1));
  EXPECT_EQ(f.ws.data.F2Proc.PHC0, f.ws.data.F2Data.PHC0);
  EXPECT_EQ(f.ws.data.F2Proc.PHC1, f.ws.data.F2Data.PHC1);
  EXPECT_FALSE(f.ws.phasing.active);
  EXPECT_FALSE(f.ws.phasing.saved_re.present());
  EXPECT_FALSE(f.ws.phasing.saved_im.present());
  EXPECT_EQ(f.platform.status_text, "for Help, press F1");
  // Auto Save is off, so no file is written.
  EXPECT_FALSE(fs::exists(f.tmp / "1D_real"));
  const auto scale_max = f.ws.data.spectrum_max;
  // spectrum_max is the largest absolute real value after the rotation.
  EXPECT_EQ(scale_max, std::fabs(*std::max_element(f.ws.data.SpecRe.span().begin(), f.ws.data.SpecRe.span().end(),
                                                   [](auto a, auto b) { return std::abs(a) < std::abs(b); })));

  // A second session adds on; applying again outside phase mode does nothing.
  ASSERT_TRUE(enter_phase_mode(f.ws));
  // ph1 is 0 in this session, so ph0 is 170 - 180 = -10.
  set_phase_slider(f.ws, slider_zero_coarse, 170);
  const double second = f.ws.phasing.ph0;
  apply_phase(f.ws);
  EXPECT_FLOAT_EQ(f.ws.data.F2Data.PHC0, static_cast<float>(5.0 + ph0 + second));
  const auto after = values_of(f.ws.data.SpecRe);
  // Outside phase mode apply_phase changes nothing.
  apply_phase(f.ws);
  EXPECT_EQ(values_of(f.ws.data.SpecRe), after);
}

TEST(InteractivePhasing, ApplySaturatesAndSavesWhenAutoSaveIsOn)
{
  std::vector<std::int32_t> parts(16, 1000);
  // Re and im are equal, so -45 degrees turns (2e9, 2e9) into about (2.83e9, 0), beyond int32, and
  // point 1 into about -2.83e9.
  parts[0] = 2'000'000'000;
  parts[1] = -2'000'000'000;
  PhaseFixture f(parts, parts);
  f.ws.live.auto_save = 1;
  ASSERT_TRUE(enter_phase_mode(f.ws));
  set_phase_slider(f.ws, slider_zero_coarse, 135);  // -45 degrees turns (a, a) into (a sqrt(2), 0)
  apply_phase(f.ws);
  // The rotated values clip to the int32 limits instead of wrapping.
  EXPECT_EQ(f.ws.data.SpecRe[0], std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(f.ws.data.SpecRe[1], std::numeric_limits<std::int32_t>::min());
  EXPECT_LT(std::abs(f.ws.data.SpecIm[0]), 2000);
  EXPECT_LT(std::abs(f.ws.data.SpecIm[1]), 2000);
  EXPECT_EQ(read_text(f.tmp / "1D_real"), int32_le(values_of(f.ws.data.SpecRe)));
  // The statuses in order: entering, leaving, then the save.
  EXPECT_EQ(status_calls(f.platform), (std::vector<std::string>{"Phase Mode", "for Help, press F1", saved_text}));
}

TEST(InteractivePhasing, CancelEndsWithoutChange)
{
  PhaseFixture f;
  f.ws.live.auto_save = 1;
  const auto re0 = values_of(f.ws.data.SpecRe);
  ASSERT_TRUE(enter_phase_mode(f.ws));
  set_phase_slider(f.ws, slider_zero_coarse, 300);
  // Cancel ends the session without touching arrays or constants and writes nothing.
  cancel_phase(f.ws);
  EXPECT_EQ(values_of(f.ws.data.SpecRe), re0);
  EXPECT_EQ(f.ws.data.F2Data.PHC0, 0.0f);
  EXPECT_EQ(f.ws.data.F2Proc.PHC0, 0.0f);
  EXPECT_FALSE(f.ws.phasing.active);
  EXPECT_FALSE(f.ws.phasing.saved_re.present());
  EXPECT_EQ(f.platform.status_text, "for Help, press F1");
  EXPECT_FALSE(fs::exists(f.tmp / "1D_real"));
  // The sliders act only in phase mode.
  set_phase_slider(f.ws, slider_zero_coarse, 200);
  // Outside phase mode the slider is ignored; the offset keeps 120 from the 300 set during the
  // session.
  EXPECT_EQ(f.ws.phasing.slider_offsets[slider_zero_coarse], 120);
}

// The dialog is modeless: commands may change the spectrum while it is open. Its saved copies
// then describe an old spectrum, and applying them would bring that back.
TEST(InteractivePhasing, ApplyRefusesWhenTheSpectrumChangedMeanwhile)
{
  struct Change {
    const char* name;
    std::function<void(DataSetFixture&)> run;
  };
  const Change changes[] = {
    {"ef with another LB", [](DataSetFixture& f) {
       // Reprocessing with another line broadening replaces the spectrum under the open session.
       f.ws.data.F2Proc.LB = 20.0f;
       cmd_em_ft(f.ws);
     }},
    {"apk", [](DataSetFixture& f) { cmd_apk(f.ws); }},
    {"another data set", [](DataSetFixture& f) { f.ws.data.DataPath += "-other"; }},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    DataSetFixture f;
    ASSERT_TRUE(f.open());
    cmd_em_ft_pk(f.ws);
    ASSERT_TRUE(enter_phase_mode(f.ws));
    // Right after entry the session matches the spectrum.
    EXPECT_TRUE(phase_session_current(f.ws));
    set_phase_slider(f.ws, slider_zero_coarse, 300);
    change.run(f);
    EXPECT_FALSE(phase_session_current(f.ws));
    const auto now = f.re();
    const float phc0_now = f.ws.data.F2Data.PHC0;
    f.ws.live.auto_save = 1;
    f.platform.calls.clear();
    // Applying a stale session ends it with a warning and keeps the spectrum, F2Data.PHC0 and the
    // disk unchanged even with Auto Save on.
    apply_phase(f.ws);
    EXPECT_FALSE(f.ws.phasing.active);
    EXPECT_EQ(f.re(), now);
    EXPECT_EQ(f.ws.data.F2Data.PHC0, phc0_now);
    EXPECT_FALSE(f.saved_files_exist());
    EXPECT_EQ(f.platform.messages(Icon::warning),
              std::vector<std::string>{"The spectrum changed while phase mode was open:\nthe phase was not applied"});
  }
}

TEST(InteractivePhasing, ASessionStartedIn1DIsStaleOnceTheMapIsShown)
{
  PhaseFixture f;
  f.ws.live.auto_save = 1;
  f.ws.data.ProgramMode = 1;
  f.ws.data.F1Proc.MC2 = 3;
  const auto re0 = values_of(f.ws.data.SpecRe);
  ASSERT_TRUE(enter_phase_mode(f.ws));
  EXPECT_TRUE(phase_session_current(f.ws));
  set_phase_slider(f.ws, slider_zero_coarse, 300);
  // Switching to the map makes a session started in 1D stale.
  f.ws.data.Display2D = 1;
  EXPECT_FALSE(phase_session_current(f.ws));
  apply_phase(f.ws);
  EXPECT_EQ(f.platform.messages(Icon::warning),
            std::vector<std::string>{"The spectrum changed while phase mode was open:\nthe phase was not applied"});
  EXPECT_EQ(values_of(f.ws.data.SpecRe), re0);
  EXPECT_EQ(f.ws.data.F2Data.PHC0, 0.0f);
  EXPECT_FALSE(f.ws.phasing.active);
  EXPECT_FALSE(fs::exists(f.tmp / "1D_real"));
}

TEST(InteractivePhasing, PhasingAProcessedDataSetRotatesLikePk)
{
  // Applying the constants by hand with the pivot at the left end equals "pk" with them.
  DataSetFixture by_hand;
  ASSERT_TRUE(by_hand.open());
  cmd_em_ft(by_hand.ws);
  by_hand.ws.display.CursorCount = 1;
  // A cursor 100 Hz left of the left edge puts the pivot on point 0.
  by_hand.ws.display.Cursor2Hz = by_hand.ws.data.F2LeftHz + 100.0;
  ASSERT_TRUE(enter_phase_mode(by_hand.ws));
  ASSERT_EQ(by_hand.ws.phasing.pivot, 0);
  // Zero coarse 210 gives 30 degrees at point 0 and first coarse 135 gives -45, the same constants
  // the pk run uses.
  set_phase_slider(by_hand.ws, slider_zero_coarse, 210);
  set_phase_slider(by_hand.ws, slider_first_coarse, 135);
  apply_phase(by_hand.ws);

  DataSetFixture pk;
  ASSERT_TRUE(pk.open());
  cmd_em_ft(pk.ws);
  pk.ws.data.F2Proc.PHC0 = 30.0f;
  pk.ws.data.F2Proc.PHC1 = -45.0f;
  cmd_phase_last(pk.ws);
  // The two ways differ only by one unit of rounding per point.
  expect_close(by_hand.re(), pk.re(), 1);
  expect_close(by_hand.im(), pk.im(), 1);
  EXPECT_FLOAT_EQ(by_hand.ws.data.F2Data.PHC0, pk.ws.data.F2Data.PHC0);
  EXPECT_FLOAT_EQ(by_hand.ws.data.F2Proc.PHC1, pk.ws.data.F2Proc.PHC1);
}

} // namespace
} // namespace vt
