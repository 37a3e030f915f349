/*
 * Checks spectrum synthesis on a 1001-point grid: Lorentzian and Gaussian heights and windows, the
 * height scale chosen from the line count, clipping at the spectrum's ends, refused or skipped
 * input and saturation. It also reads line lists from text, capped and sorted, and draws the
 * calculated spectrum from TRANS01 with its display scale. Finally it compares experimental and
 * calculated spectra by weighted square and RMS differences, each spectrum first scaled to its own
 * maximum. A synthesis that writes clears SimSpec's earlier content, so one DataSet can serve
 * several calls.
 */
#include "sim/spectrum_synthesis.h"

#include "core/spectrum_ops.h"
#include "tests/sim/sim_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace vt {
namespace {

using test::WorkspaceFixture;
using test::write_bytes;

// Converts a signed index for subscripting; every caller here passes a non-negative value.
std::size_t at(long long i) { return static_cast<std::size_t>(i); }

// 1001 points, 1 Hz apart: point i lies at 1000 - i Hz.
DataSet grid(int points = 1001)
{
  DataSet ds;
  ds.F2Data.SI = points;
  ds.F2LeftHz = 1000.0;
  ds.F2HzPerPoint = 1.0;
  // One spectrum value per point, matching SI.
  ds.SimSpec.allocate(at(points));
  return ds;
}

// Indices come out ascending, so front() and back() give the ends of the drawn region.
std::vector<long long> nonzero(const DataSet& ds)
{
  std::vector<long long> out;
  for (std::size_t i = 0; i < ds.SimSpec.size(); ++i)
    if (ds.SimSpec[i] != 0) out.push_back(static_cast<long long>(i));
  return out;
}

TEST(Synthesis, LorentzianLineOnItsPoint)
{
  DataSet ds = grid();
  ds.SimSpec[3] = 77;  // earlier content is cleared
  // 500 Hz falls on point 500 of grid(); height 2.0 times the one-line scale 1600000 gives 3200000
  // at the centre.
  const SynthesisLine line{500.0, 2.0, 1.0, 1};
  ASSERT_TRUE(synthesize_spectrum(ds, {&line, 1}, 4.0, LineShape::lorentzian));
  EXPECT_EQ(ds.SimSpec[500], 3200000);
  // Half height at δ = w·sqrt(f)/2.
  EXPECT_EQ(ds.SimSpec[498], 1600000);
  EXPECT_EQ(ds.SimSpec[502], 1600000);
  // At δ = 1 point with width 4 and factor 1 the Lorentzian divides by 1 + 4δ²/(w²f) = 1 + 4/16.
  EXPECT_EQ(ds.SimSpec[501], static_cast<std::int32_t>(3200000.0 / (1.0 + 4.0 / 16.0)));
  // Window of 20 widths (4 points each) either side.
  const auto points = nonzero(ds);
  ASSERT_FALSE(points.empty());
  // 20 × 4 = 80 points each side of 500 gives 420..580.
  EXPECT_EQ(points.front(), 420);
  EXPECT_EQ(points.back(), 580);

  // A broader shape factor widens the line: half height at w·sqrt(4)/2.
  const SynthesisLine broad{500.0, 2.0, 4.0, 1};
  ASSERT_TRUE(synthesize_spectrum(ds, {&broad, 1}, 4.0, LineShape::lorentzian));
  // Half height now falls at δ = 4·2/2 = 4 points: 496 and 504.
  EXPECT_EQ(ds.SimSpec[496], 1600000);
  EXPECT_EQ(ds.SimSpec[504], 1600000);
}

TEST(Synthesis, GaussianIsNarrowerWithAWiderWindow)
{
  DataSet ds = grid();
  const SynthesisLine line{500.0, 1.0, 1.0, 1};
  ASSERT_TRUE(synthesize_spectrum(ds, {&line, 1}, 4.0, LineShape::gaussian));
  // Intensity 1.0, so the peak equals the one-line scale.
  EXPECT_EQ(ds.SimSpec[500], 1600000);
  const double w = 0.42372881355932207 * 4.0;
  // The expected value repeats the shape formula with its constants as written, so a change to
  // either side shows here.
  EXPECT_EQ(ds.SimSpec[501], static_cast<std::int32_t>(1600000.0 * std::exp(-0.693147 / (w * w))));
  // Half height at δ = w' (one side), below a Lorentzian of the same width.
  EXPECT_GT(ds.SimSpec[501], 800000);
  EXPECT_LT(ds.SimSpec[502], 800000);
  const auto points = nonzero(ds);
  ASSERT_FALSE(points.empty());
  EXPECT_GE(points.front(), 340);  // window of 40 widths; far points round to 0
  // 40 widths for the Gaussian and 20 for the Lorentzian: 160 and 80 points for width 4 and factor
  // 1.
  EXPECT_EQ(synthesis_half_window(4.0, 1.0, LineShape::gaussian), 160);
  EXPECT_EQ(synthesis_half_window(4.0, 1.0, LineShape::lorentzian), 80);
  EXPECT_EQ(synthesis_half_window(4.9, 2.0, LineShape::lorentzian), 40);
}

TEST(Synthesis, HeightScaleFollowsTheNumberOfLines)
{
  struct Case {
    std::size_t lines;
    double scale;
  };
  // The scale steps down at 2000 and 20000 lines; each pair of cases checks both sides of a step.
  for (const Case c : {Case{1, 1600000.0}, Case{1999, 1600000.0}, Case{2000, 106000.0}, Case{19999, 106000.0},
                       Case{20000, 16000.0}, Case{30000, 16000.0}}) {
    SCOPED_TRACE(c.lines);
    EXPECT_EQ(synthesis_height_scale(c.lines), c.scale);
    DataSet ds = grid();
    // Every line on point 500, each adding its own truncated height.
    const std::vector<SynthesisLine> lines(c.lines, SynthesisLine{500.0, 0.001, 1.0, 1});
    // Width 0.5 is below one point spacing, so each line lands on point 500 only.
    ASSERT_TRUE(synthesize_spectrum(ds, lines, 0.5, LineShape::lorentzian));
    // Each line adds its own truncated height, e.g. 106000 × 0.001 = 106, so 2000 lines give
    // 212000.
    EXPECT_EQ(ds.SimSpec[500], static_cast<std::int32_t>(c.lines) * static_cast<std::int32_t>(c.scale * 0.001));
  }
}

TEST(Synthesis, WindowsAtTheEdgesAndNarrowLines)
{
  {
    // Below one point spacing every line adds to its centre point only.
    DataSet ds = grid();
    // 500.3 Hz lies at point 499.7 and is added to point 499; 100 Hz lies on point 900.
    const std::vector<SynthesisLine> lines = {{500.3, 1.0, 1.0, 1}, {100.0, 1.0, 1.0, 2}};
    ASSERT_TRUE(synthesize_spectrum(ds, lines, 0.5, LineShape::lorentzian));
    EXPECT_EQ(nonzero(ds), (std::vector<long long>{499, 900}));
    // The height uses the true offset of 0.7 points: 4·0.7²/(0.5²·1) = 7.84.
    EXPECT_EQ(ds.SimSpec[499], static_cast<std::int32_t>(1600000.0 / (1.0 + 4.0 * 0.7 * 0.7 * 4.0)));
  }
  {
    // Near point 0 the window keeps 2h + 1 points starting at 0.
    DataSet ds = grid();
    // 1010 Hz is point -10; width 3 gives h = 60, so 121 points from 0 end at 120.
    const SynthesisLine line{1010.0, 100.0, 1.0, 1};
    ASSERT_TRUE(synthesize_spectrum(ds, {&line, 1}, 3.0, LineShape::lorentzian));
    const auto points = nonzero(ds);
    ASSERT_FALSE(points.empty());
    EXPECT_EQ(points.front(), 0);
    EXPECT_EQ(points.back(), 120);
  }
  {
    // Near the last point the window stops there.
    DataSet ds = grid();
    // 10 Hz is point 990; its window 930..1050 is cut at 1000.
    const SynthesisLine line{10.0, 100.0, 1.0, 1};
    ASSERT_TRUE(synthesize_spectrum(ds, {&line, 1}, 3.0, LineShape::lorentzian));
    const auto points = nonzero(ds);
    EXPECT_EQ(points.front(), 930);
    EXPECT_EQ(points.back(), 1000);
  }
  {
    // Lines far beyond the last point leave the spectrum alone.
    DataSet ds = grid();
    const SynthesisLine line{-1.0e30, 1.0, 1.0, 1};
    ASSERT_TRUE(synthesize_spectrum(ds, {&line, 1}, 3.0, LineShape::lorentzian));
    EXPECT_TRUE(nonzero(ds).empty());
  }
}

TEST(Synthesis, RefusedOrSkippedInput)
{
  const SynthesisLine line{500.0, 1.0, 1.0, 1};
  DataSet ds = grid();
  ds.SimSpec[10] = 5;
  // A width of zero or below is refused, and the stray 5 at point 10 shows nothing was cleared.
  EXPECT_FALSE(synthesize_spectrum(ds, {&line, 1}, 0.0, LineShape::lorentzian));
  EXPECT_FALSE(synthesize_spectrum(ds, {&line, 1}, -1.0, LineShape::gaussian));
  EXPECT_EQ(ds.SimSpec[10], 5);
  ds.SimMode = 3;  // the calculated spectrum belongs to the other program
  // With SimMode 3 the call reports success yet writes nothing.
  EXPECT_TRUE(synthesize_spectrum(ds, {&line, 1}, 2.0, LineShape::lorentzian));
  EXPECT_EQ(ds.SimSpec[10], 5);
  ds.SimMode = 0;
  // The two 1e9 lines at 400 Hz both land on point 600; their sum exceeds int32 and is held at
  // 2147483647.
  const std::vector<SynthesisLine> odd = {{500.0, 1.0, 0.0, 1}, {400.0, 1.0e9, 1.0, 2}, {400.0, 1.0e9, 1.0, 3}};
  ASSERT_TRUE(synthesize_spectrum(ds, odd, 2.0, LineShape::lorentzian));
  EXPECT_EQ(ds.SimSpec[500], 0);                // shape factor 0: skipped
  EXPECT_EQ(ds.SimSpec[600], 2147483647);       // saturated sum
}

TEST(SynthesisLines, ReadSortedAndCheckedLines)
{
  WorkspaceFixture f;
  // Only rows with four readable numbers survive: the garbage, NaN and three-field rows are
  // dropped, and a number too large for int is held at 2147483647.
  write_bytes(f.tmp / "lines",
              "     12.5000        1.00000         1.00000               3\n"
              "garbage\n"
              "    -40.0000        2.00000         1.50000               1\n"
              "     nan            1.0             1.0                   9\n"
              "      5.0   0.5   1.0\n"
              "      7.0   0.5   1.0   99999999999999\n");
  const auto lines = read_synthesis_lines(f.tmp / "lines");
  ASSERT_EQ(lines.size(), 3u);
  // Kept lines come back sorted by frequency: -40, 7, 12.5.
  EXPECT_EQ(lines[0].hz, -40.0);
  EXPECT_EQ(lines[0].shape, 1.5);
  EXPECT_EQ(lines[0].number, 1);
  EXPECT_EQ(lines[1].number, 2147483647);
  EXPECT_EQ(lines[2].number, 3);
  EXPECT_TRUE(read_synthesis_lines(f.tmp / "missing").empty());
  // The result is the index of the first line inside the range, 1 for the 7 Hz line, or the line
  // count when none lies in it.
  EXPECT_EQ(first_line_in_region(lines, 0.0, 100.0), 1u);
  EXPECT_EQ(first_line_in_region(lines, 200.0, 300.0), 3u);

  std::string many;
  // Line i has frequency 30005 - i, so the file runs from 30005 Hz down to 1 Hz.
  for (int i = 0; i < 30005; ++i) many += std::to_string(30005 - i) + " 1 1 " + std::to_string(i + 1) + "\n";
  write_bytes(f.tmp / "many", many);
  const auto capped = read_synthesis_lines(f.tmp / "many");
  // Reading stops after 30000 lines.
  ASSERT_EQ(capped.size(), 30000u);
  EXPECT_EQ(capped.front().hz, 6.0);  // the first 30000 lines of the file, then sorted
}

TEST(SynthesisLines, CalculatedSpectrumAndItsScale)
{
  WorkspaceFixture f;
  f.ws.data.F2Data.SI = 1001;
  f.ws.data.F2Data.SW = 2.0;
  f.ws.data.F2Data.SFO1 = 500.0;
  f.ws.data.F2LeftHz = 1000.0;
  f.ws.data.F2HzPerPoint = 1.0;
  f.ws.display.view_height = 500.0;
  write_bytes(f.tmp / "TRANS01", "    500.0000        1.00000         1.00000               1\n");
  // The one line read from TRANS01 is counted in the result and drawn into a spectrum sized by SI.
  EXPECT_EQ(show_calculated_spectrum(f.ws, 2.0, LineShape::lorentzian), 1u);
  ASSERT_TRUE(f.ws.data.SimSpec.present());
  ASSERT_EQ(f.ws.data.SimSpec.size(), 1001u);
  EXPECT_EQ(f.ws.data.SimSpec[500], 1600000);
  // The highest point is mapped to 0.28 of view_height: 0.28 × 500 / 1600000.
  EXPECT_DOUBLE_EQ(f.ws.display.SimScale, 0.28 * 500.0 / 1600000.0);

  write_bytes(f.tmp / "TRANS01", "");
  // With no lines the calculated spectrum is released, not left zeroed.
  EXPECT_EQ(show_calculated_spectrum(f.ws, 2.0, LineShape::lorentzian), 0u);
  EXPECT_FALSE(f.ws.data.SimSpec.present());
}

struct Compare : WorkspaceFixture {
  Compare()
  {
    // 101 points from 100 Hz down to 0 Hz, 1 Hz apart.
    ws.data.F2Data.SI = 101;
    ws.data.F2LeftHz = 100.0;
    ws.data.F2HzPerPoint = 1.0;
  }
  // Fills the first points of each spectrum; the tests expect the remaining points to be zero.
  void spectra(const std::vector<std::int32_t>& e, const std::vector<std::int32_t>& c)
  {
    ws.data.SpecRe.allocate(101);
    ws.data.SimSpec.allocate(101);
    for (std::size_t i = 0; i < e.size(); ++i) ws.data.SpecRe[i] = e[i];
    for (std::size_t i = 0; i < c.size(); ++i) ws.data.SimSpec[i] = c[i];
  }
};

TEST(Comparisons, IdenticalOrScaledSpectraAgree)
{
  Compare c;
  std::vector<std::int32_t> y(101);
  // A peak of height 1000 centred on point 50.
  for (std::size_t i = 0; i < y.size(); ++i) y[i] = static_cast<std::int32_t>(1000.0 / (1.0 + (i - 50.0) * (i - 50.0)));
  std::vector<std::int32_t> twice = y;
  for (auto& v : twice) v *= 2;
  c.spectra(twice, y);
  // Each spectrum is scaled to its own maximum first, so doubling the experimental one changes
  // nothing.
  EXPECT_NEAR(weighted_square_difference(c.ws, 100.0, 0.0), 0.0, 1e-12);
  EXPECT_NEAR(rms_difference(c.ws, 100.0, 0.0), 0.0, 1e-12);
}

TEST(Comparisons, KnownDifferences)
{
  Compare c;
  // Points 0..3 (100..97 Hz): experimental 4 2 0 0, calculated 2 2 1 0; maxima 4 and 2.
  c.spectra({4, 2, 0, 0}, {2, 2, 1, 0});
  // (1 - 1)^2/1 + (0.5 - 1)^2/1 + (0 - 0.5)^2/0.5 (the last point has c = 0).
  EXPECT_NEAR(weighted_square_difference(c.ws, 100.0, 97.0), 0.25 + 0.5, 1e-12);
  // The RMS divides by points minus one: four points give (0 + 0.25 + 0.25 + 0)/3.
  EXPECT_NEAR(rms_difference(c.ws, 100.0, 97.0), std::sqrt((0.25 + 0.25) / 3.0), 1e-12);
  // A start beyond the spectrum becomes point 0, an end beyond it the last point.
  EXPECT_NEAR(weighted_square_difference(c.ws, 500.0, 97.0), 0.75, 1e-12);
  // All 101 points: the same 0.5, now over 100.
  EXPECT_NEAR(rms_difference(c.ws, 100.0, -500.0), std::sqrt(0.5 / 100.0), 1e-12);
  // A range of one point has no spread.
  EXPECT_EQ(rms_difference(c.ws, 99.0, 99.0), 0.0);
}

TEST(Comparisons, NeedBothSpectra)
{
  Compare c;
  c.spectra({1, 2, 3}, {1, 2, 3});
  // Either spectrum missing makes the comparison return 0 and post the same message, so two calls
  // leave two messages.
  c.ws.data.SimSpec.release();
  EXPECT_EQ(weighted_square_difference(c.ws, 100.0, 0.0), 0.0);
  c.ws.data.SimSpec.allocate(101);
  c.ws.data.SpecRe.release();
  EXPECT_EQ(rms_difference(c.ws, 100.0, 0.0), 0.0);
  const auto messages = c.platform.messages();
  ASSERT_EQ(messages.size(), 2u);
  for (const std::string& m : messages)
    EXPECT_EQ(m, "You must have both experimental and simulated data\n available for this function");
}

} // namespace
} // namespace vt
