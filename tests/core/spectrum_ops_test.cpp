/*
 * Tests the helpers that work on one data set: range maxima, the noise estimate, the scale
 * refresh, reference frequency changes, the status line, the start values, and moves between the
 * FID work array, the spectrum arrays, the 2D matrices and raw rows. Each test builds a Workspace
 * through WorkspaceFixture, which also records platform messages and owns a temporary folder. The
 * test sets only the fields a helper reads, calls it, then checks the fields it writes and the
 * messages it leaves. Buffers are sized from F2Data.SI or TD, so those must be set before any
 * allocating call.
 */
#include "core/spectrum_ops.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace vt {
namespace {

using test::WorkspaceFixture;

// A 1D data set of n points spread over 1000 Hz from +500 Hz, with the given real values.
void make_spectrum(Workspace& ws, std::vector<std::int32_t> values)
{
  auto& d = ws.data;
  d.F2Data.SI = static_cast<std::int32_t>(values.size());
  // SW 2.0 at SFO1 500.0 gives 1000 Hz, the same width the points are spread over below.
  d.F2Data.SW = 2.0;
  d.F2Data.SFO1 = 500.0;
  d.F2LeftHz = 500.0;
  // n points have n - 1 intervals, so the last point lands exactly on -500 Hz; with 11 values that
  // is 100 Hz per point. At least two values are needed.
  d.F2HzPerPoint = 1000.0 / (values.size() - 1);
  // Allocation sizes the arrays from SI, so SI must be written first.
  alloc_spectrum_arrays(ws);
  std::copy(values.begin(), values.end(), d.SpecRe.data());
}

TEST(MaxAbsInRange, ClampsAndSelectsTheBuffer)
{
  WorkspaceFixture f;
  // With 100 Hz per point, Hz f maps to point (500 - f) / 100, so 300 Hz is point 2 and 0 Hz is
  // point 5.
  make_spectrum(f.ws, {1, -9, 3, 4, -2, 7, 0, 5, 1, 2, 6});  // 100 Hz per point
  const auto& d = f.ws.data;
  struct Case {
    double f1, f2;
    double expected;
  } cases[] = {
    {500.0, -500.0, 9.0},    // whole spectrum
    {1e6, -1e6, 9.0},        // both outside: first clamps to 0, last to SI - 1
    {300.0, 0.0, 7.0},       // points 2..5
    {0.0, 300.0, 0.0},       // first point right of the second
    {-1e6, 1e6, 9.0},        // outside on the wrong sides still clamps to the whole range
    {-300.0, -300.0, 1.0},   // one point
  };
  // The last argument 0 searches SpecRe; the maximum is of absolute values, which is why -9 yields
  // 9.
  for (const auto& c : cases) EXPECT_EQ(max_abs_in_range(d, c.f1, c.f2, 0), c.expected) << c.f1 << " " << c.f2;
  // Buffer 1 is the simulated spectrum, and without one the expected result is the fixed value 1e6
  // instead of a search.
  EXPECT_EQ(max_abs_in_range(d, 500.0, -500.0, 1), 1'000'000.0) << "no simulated spectrum";
}

TEST(NoiseEstimate, UsesFortyPointsAtEachEnd)
{
  // Left block alternates +-10 around 0; right block constant; the middle never counts.
  std::vector<std::int32_t> y(200, 0);
  for (int i = 0; i < 40; ++i) y[i] = i % 2 ? 10 : -10;
  for (int i = 160; i < 200; ++i) y[i] = 77;
  // The huge middle values would swamp the result if any of them were read, so a small result
  // shows only the 40 end points count.
  for (int i = 40; i < 160; ++i) y[i] = 1'000'000;
  // sL = sqrt(40 * 100) * 0.025 = 1.581..., sR = 0; (sL + sR) / 2 truncated = 0.
  EXPECT_EQ(noise_estimate(y), 0);
  // The right block stays constant at 77 and adds nothing, because the spread is measured about
  // each block's own mean.
  for (int i = 0; i < 40; ++i) y[i] = i % 2 ? 1000 : -1000;
  // sqrt(40e6) * 0.025 = 158.11; halved and truncated: 79.
  EXPECT_EQ(noise_estimate(y), 79);
}

TEST(NoiseEstimate, ShortAndEmptySpectraStayInside)
{
  // An empty span must yield 0 without reading any point.
  EXPECT_EQ(noise_estimate(std::span<const std::int32_t>{}), 0);
  std::vector<std::int32_t> y{100, -100, 100, -100};
  // Four points serve as both ends: mean 0, sqrt(4e4) / 4 = 50.
  EXPECT_EQ(noise_estimate(y), 50);
}

TEST(UpdateScale, RefreshesMaximumNoiseAndScale)
{
  WorkspaceFixture f;
  std::vector<std::int32_t> y(100, 0);
  // The maximum is taken by absolute value, so this single negative point sets spectrum_max to
  // 4000.
  y[50] = -4000;
  make_spectrum(f.ws, y);
  f.ws.display.view_height = 500.0;
  update_scale(f.ws);
  EXPECT_EQ(f.ws.data.spectrum_max, 4000.0);
  // ExptScale is expected to be view_height x 0.28 / spectrum_max, here 500 x 0.28 / 4000 = 0.035.
  EXPECT_DOUBLE_EQ(f.ws.display.ExptScale, 500.0 * 0.28 / 4000.0);

  std::fill(f.ws.data.SpecRe.span().begin(), f.ws.data.SpecRe.span().end(), 0);
  update_scale(f.ws);
  EXPECT_EQ(f.ws.data.spectrum_max, 1e7) << "an empty spectrum scales as if its maximum were 1e7";
  EXPECT_EQ(f.ws.data.noise_level, 0);
}

TEST(SineShift, DegreesFromTheDivisor)
{
  // Divisors below 1 give no shift; from 1 on, the shift is 180 / divisor degrees, so 2 gives 90
  // and 3 gives 60.
  const std::pair<double, double> cases[] = {{0.0, 0.0}, {0.5, 0.0}, {0.999, 0.0}, {1.0, 180.0}, {2.0, 90.0}, {3.0, 60.0}};
  for (auto [ssb, degrees] : cases) EXPECT_DOUBLE_EQ(sine_shift_degrees(ssb), degrees) << ssb;
}

TEST(ReferenceFrequency, MovesTheAxisOfOneDimensionAndRefusesNonsense)
{
  WorkspaceFixture f;
  auto& d = f.ws.data;
  auto& v = f.ws.display;
  for (ParamRecord* r : {&d.F2Data, &d.F1Data}) {
    r->SFO1 = 400.13;
    r->SW = 10.0;
  }
  // With the reference equal to SFO1, the left end is SW x SFO1 / 2, here 10 x 400.13 / 2 =
  // 2000.65 Hz.
  d.F2LeftHz = reference_left_hz(d.F2Data, 400.13);
  d.F1LeftHz = reference_left_hz(d.F1Data, 400.13);
  v.PlotLeftHz = 1500.0;
  v.PlotRightHz = 500.0;
  v.PlotF1LeftHz = 1800.0;
  v.PlotF1RightHz = 200.0;
  const double f1_left = d.F1LeftHz;

  // 0 ppm 100 Hz higher: the left end, and the region shown with it, 100 Hz lower.
  ASSERT_TRUE(set_reference_frequency(f.ws, Dimension::f2, 400.1301));
  EXPECT_NEAR(d.F2LeftHz, 10.0 * 400.13 / 2.0 - 100.0, 1e-6);
  EXPECT_EQ(d.F2Data.SF, 400.1301);
  EXPECT_EQ(d.F2Proc.SF, 400.1301);
  // OFFSET is the left end in ppm, stored as float in both the acquisition and the processing
  // record.
  EXPECT_EQ(d.F2Data.OFFSET, static_cast<float>(d.F2LeftHz / 400.1301));
  EXPECT_EQ(d.F2Proc.OFFSET, d.F2Data.OFFSET);
  EXPECT_NEAR(v.PlotLeftHz, 1400.0, 1e-6);
  EXPECT_NEAR(v.PlotRightHz, 400.0, 1e-6);
  // F1 untouched.
  EXPECT_EQ(d.F1LeftHz, f1_left);
  EXPECT_EQ(v.PlotF1LeftHz, 1800.0);

  // A lower reference moves the F1 left end up by 100 Hz, and the F1 plot limits move with it (200
  // to 300). The F2 region stays where the previous call left it.
  ASSERT_TRUE(set_reference_frequency(f.ws, Dimension::f1, 400.1299));
  EXPECT_NEAR(d.F1LeftHz, f1_left + 100.0, 1e-6);
  EXPECT_EQ(d.F1Proc.SF, 400.1299);
  EXPECT_EQ(d.F1Proc.OFFSET, static_cast<float>(d.F1LeftHz / 400.1299));
  EXPECT_NEAR(v.PlotF1RightHz, 300.0, 1e-6);
  EXPECT_NEAR(v.PlotLeftHz, 1400.0, 1e-6);

  // Zero, negative, NaN and infinite frequencies are each refused, and nothing set by the earlier
  // call changes.
  for (double bad : {0.0, -400.0, std::nan(""), HUGE_VAL}) {
    EXPECT_FALSE(set_reference_frequency(f.ws, Dimension::f2, bad)) << bad;
    EXPECT_EQ(d.F2Proc.SF, 400.1301);
    EXPECT_NEAR(v.PlotLeftHz, 1400.0, 1e-6);
  }
}

// The line combines the format name, 1D or 2D from ProgramMode, and a simulation label from
// SimMode. SimMode 3 and 7 give the same second label, and a format code outside the known ones
// (6) reads UNKNOWN.
TEST(StatusText, FormatModeAndSimulation)
{
  struct Case {
    std::uint16_t format, mode, sim;
    const char* text;
  } cases[] = {
    {format_bruker, 0, 0, "Data Type: XwinNMR 1D,   Sim Type: NUMMRIT/DOR"},
    {format_bruker, 1, 0, "Data Type: XwinNMR 2D,   Sim Type: NUMMRIT/DOR"},
    {format_varian, 0, 3, "Data Type: VARIAN 1D,   Sim Type: DNMR/MEXICO"},
    {format_jcamp, 0, 0, "Data Type: JCAMP DX 1D,   Sim Type: NUMMRIT/DOR"},
    {format_tecmag, 1, 7, "Data Type: TECMAG 2D,   Sim Type: DNMR/MEXICO"},
    {6, 0, 0, "Data Type: UNKNOWN 1D,   Sim Type: NUMMRIT/DOR"},
  };
  for (const auto& c : cases) {
    DataSet d;
    d.DataFormat = c.format;
    d.ProgramMode = c.mode;
    d.SimMode = c.sim;
    EXPECT_EQ(data_type_status(d), c.text);
  }
}

TEST(StartValues, ScaleFollowsTheDefaultRecords)
{
  DataSet d;
  // A default DataSet's scale must agree with its own records: Hz per point is SW x SFO1 / (SI -
  // 1), and the left end is OFFSET x SFO1.
  EXPECT_DOUBLE_EQ(d.F2HzPerPoint, d.F2Data.SW * d.F2Data.SFO1 / (d.F2Data.SI - 1));
  EXPECT_DOUBLE_EQ(d.F2LeftHz, d.F2Data.OFFSET * d.F2Data.SFO1);
  EXPECT_FALSE(d.SpecRe.present() || d.SpecIm.present() || d.SimSpec.present() || d.raw_fid.present() ||
               d.FidWork.present() || d.RR.present());
}

TEST(BufferOps, FidToSpectrumRoundsAndStopsAtTheShorterLength)
{
  WorkspaceFixture f;
  auto& d = f.ws.data;
  // SpecRe is first filled with 99, so zeros past TD show the untouched tail is cleared rather
  // than kept.
  make_spectrum(f.ws, std::vector<std::int32_t>(8, 99));
  d.F2Data.TD = 5;
  alloc_fid_work(f.ws, 16);
  const double values[] = {1.4, -1.6, 2.5, 3e10, -7.0, 8.0, 9.0};
  std::copy(std::begin(values), std::end(values), d.FidWork.data());
  // Only min(SI, TD) = 5 values are converted, rounding halves away from zero (2.5 to 3, -1.6 to
  // -2) and clamping 3e10 to the 32-bit maximum.
  fid_to_spectrum(d);
  const std::vector<std::int32_t> got(d.SpecRe.data(), d.SpecRe.data() + 8);
  EXPECT_EQ(got, (std::vector<std::int32_t>{1, -2, 3, 2147483647, -7, 0, 0, 0}));
  // Clearing zeroes the work array but keeps its 16 allocated points.
  clear_fid_work(d);
  EXPECT_EQ(std::accumulate(d.FidWork.span().begin(), d.FidWork.span().end(), 0.0), 0.0);
  EXPECT_EQ(d.FidWork.size(), 16u);
}

TEST(BufferOps, RowsMoveBetweenMatrixAndSpectrum)
{
  WorkspaceFixture f;
  auto& d = f.ws.data;
  d.F2Data.SI = 4;
  alloc_2d(f.ws, 3, 4);
  for (int c = 0; c < 4; ++c) {
    d.RR.row(1)[c] = 10 + c;
    d.RI.row(1)[c] = -10 - c;
  }
  // Row 1 of RR goes to SpecRe and row 1 of RI to SpecIm, column for column.
  row_to_spectrum(f.ws, 1);
  EXPECT_EQ(d.SpecRe[3], 13);
  EXPECT_EQ(d.SpecIm[2], -12);
  d.SpecRe[0] = 500;
  // SpecIm still holds row 1 of RI, so row 2 of RI receives -10 … -13.
  spectrum_to_row(f.ws, 2);
  EXPECT_EQ(d.RR.row(2)[0], 500);
  EXPECT_EQ(d.RI.row(2)[3], -13);
  EXPECT_EQ(d.SpecRe[0], 0) << "the spectrum arrays are fresh after the copy back";

  // This pattern of flags is expected to free RI and II and keep RR.
  free_2d(d, false, true, false, true);
  EXPECT_TRUE(d.RR.present());
  EXPECT_FALSE(d.RI.present());
  EXPECT_FALSE(d.II.present());
  row_to_spectrum(f.ws, 1);
  EXPECT_EQ(d.SpecRe[1], 11);
  // With RI freed, only the real row is copied.
  EXPECT_EQ(d.SpecIm[1], 0) << "absent RI leaves the imaginary array zero";
}

TEST(BufferOps, RawRowConvertsToIntegers)
{
  WorkspaceFixture f;
  auto& d = f.ws.data;
  d.F2Data.SI = 4;
  d.F2Data.TD = 3;
  alloc_spectrum_arrays(f.ws);
  d.raw_2d.f64.allocate(2, 6);
  const double row[] = {0.5, -2.5, 1e12, 4.0, 5.0, 6.0};
  std::copy(std::begin(row), std::end(row), d.raw_2d.f64.row(1).begin());
  // The conversion rounds half away from zero (0.5 to 1, -2.5 to -3), saturates 1e12, and copies
  // only min(SI, TD) = 3 values.
  raw_row_to_spectrum(d, 1);
  EXPECT_EQ(d.SpecRe[0], 1);
  EXPECT_EQ(d.SpecRe[1], -3);
  EXPECT_EQ(d.SpecRe[2], 2147483647);
  EXPECT_EQ(d.SpecRe[3], 0) << "only min(SI, TD) values";
  // raw_2d has 2 rows, so row 5 is out of range and must not change SpecRe.
  raw_row_to_spectrum(d, 5);  // no such row: nothing happens
  EXPECT_EQ(d.SpecRe[0], 1);
}

TEST(BufferOps, FreeingClearsFlags)
{
  WorkspaceFixture f;
  auto& d = f.ws.data;
  d.F2Data.SI = 4;
  alloc_spectrum_arrays(f.ws);
  d.SimSpec.allocate(4);
  // free_spectrum is expected to release the simulated spectrum together with both experimental
  // arrays.
  free_spectrum(d);
  EXPECT_FALSE(d.SpecRe.present() || d.SpecIm.present() || d.SimSpec.present());
  d.raw_fid.f32.allocate(3);
  free_raw_fid(d);
  EXPECT_FALSE(d.raw_fid.present());
  d.raw_2d.i16.allocate(2, 2);
  free_raw_2d(d);
  EXPECT_FALSE(d.raw_2d.present());
}

TEST(BufferOps, ImpossibleSizesReportAndStop)
{
  WorkspaceFixture f;
  // Two billion 32-bit points cannot be allocated, so the call must throw AllocationFailed and
  // leave SpecRe absent. The exact message text is pinned, spacing included.
  f.ws.data.F2Data.SI = 2'000'000'000;
  EXPECT_THROW(alloc_spectrum_arrays(f.ws), AllocationFailed);
  EXPECT_EQ(f.platform.messages(Icon::error), std::vector<std::string>{"cannot allocate 0  to  &d integer vector"});
  EXPECT_FALSE(f.ws.data.SpecRe.present());

  // A failed matrix allocation also throws, and in addition writes sw_error.txt into the fixture's
  // temporary folder.
  EXPECT_THROW(alloc_2d(f.ws, 1'000'000, 1'000'000), AllocationFailed);
  EXPECT_TRUE(f.platform.saw_message("cannot allocate 1000000  by  &d integer matrix"));
  EXPECT_TRUE(std::filesystem::exists(f.tmp / "sw_error.txt")) << "the matrix failure goes to the error log";
}

} // namespace
} // namespace vt
