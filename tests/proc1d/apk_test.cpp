/*
 * Tests automatic phasing, first through its separate kernels and then through the whole
 * operation. The kernels are phase measurement, line centring, power-peak search, isolation, the
 * first-pass line fit, negation and the zero-order fine tune. synthesize builds Lorentzian lines
 * with a known phase error ph0 + ph1 k / n, so every test knows the correction that should be
 * found. ApkFixture::load puts such a spectrum into the workspace on a fixed axis, then do_apk,
 * apk_phase and cmd_apk are checked. The checks cover PHC0 and PHC1, the trace in phase.txt,
 * status calls, redraws and saving. Real spectra opened from their fid close the file.
 */
#include "proc1d/apk.h"

#include "core/open_data_set.h"
#include "core/spectrum_ops.h"
#include "import/register_readers.h"
#include "proc1d/commands.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace vt {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_bytes;

// Both texts are compared exactly against what the operation reports.
constexpr const char* no_spectrum_text = "No spectrum: transform the FID first";
constexpr const char* no_peaks_text = "Cannot locate any peaks for phasing,\nmanual phasing required";

// A Lorentzian line centred on a point: height hw / (hw + i (k - centre)) puts the absorption in
// the real part and the dispersion, falling through zero with rising k, in the imaginary part.
struct Line {
  double centre;
  double height;
  // In points.
  double half_width = 3.0;
};

struct Spectrum {
  std::vector<std::int32_t> re;
  std::vector<std::int32_t> im;
};

// Lines with the phase error ph0 + ph1 k / n degrees; mirrored runs the dispersion the other way,
// as in a spectrum stored end for end.
Spectrum synthesize(std::size_t n, const std::vector<Line>& lines, double ph0, double ph1, bool mirrored = false)
{
  // The real and imaginary parts, each n points long.
  Spectrum s{std::vector<std::int32_t>(n), std::vector<std::int32_t>(n)};
  for (std::size_t k = 0; k < n; ++k) {
    std::complex<double> z;
    for (const Line& l : lines) {
      // The sign flip makes the dispersion run the other way.
      const double x = (static_cast<double>(k) - l.centre) * (mirrored ? -1.0 : 1.0);
      // At x = 0 the term is height, all real. At x = half_width it is height / (1 + i) = height
      // (1 - i) / 2: real part 0.5 height, imaginary part -0.5 height.
      z += l.height * l.half_width / std::complex<double>(l.half_width, x);
    }
    // The phase error in degrees at point k, converted to radians. At k = n / 2 it is ph0 + ph1 /
    // 2.
    const double phi = (ph0 + ph1 * static_cast<double>(k) / static_cast<double>(n)) * std::numbers::pi / 180.0;
    z *= std::polar(1.0, phi);
    // Rounded to the nearest integer, as the workspace stores spectra.
    s.re[k] = static_cast<std::int32_t>(std::lround(z.real()));
    s.im[k] = static_cast<std::int32_t>(std::lround(z.imag()));
  }
  return s;
}

double wrapped(double degrees)
{
  // Maps into [-180, 180], so 350 becomes -10, which lets errors near a full turn compare as near
  // zero.
  return std::remainder(degrees, 360.0);
}

std::vector<std::string> lines_of(const std::string& text)
{
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<double> power_of(const std::vector<double>& bumps_at, std::size_t n)
{
  std::vector<double> p(n, 0.0);
  // Bumps come as pairs of position and power, so the count must be even and each position below
  // n. {100, 1000, 500, 300} sets p[100] = 1000 and p[500] = 300.
  for (std::size_t i = 0; i < bumps_at.size(); i += 2) p[static_cast<std::size_t>(bumps_at[i])] = bumps_at[i + 1];
  return p;
}

struct ApkFixture : test::WorkspaceFixture {
  // Point k lies at 2000 - 0.5 k Hz, so point 400 is at 1800 Hz.
  static constexpr double left_hz = 2000.0;
  static constexpr double hz_per_point = 0.5;

  // Off, so phasing writes no processed data unless a test turns it on.
  ApkFixture() { ws.live.auto_save = 0; }

  void load(const Spectrum& s)
  {
    auto& d = ws.data;
    const auto n = static_cast<std::int32_t>(s.re.size());
    d.F2Data.SI = d.F2Proc.SI = n;
    d.F2Data.SF = d.F2Data.SFO1 = 400.0;
    // SW in ppm: for n = 1024, 0.5 Hz × 1023 / 400 MHz = 1.27875.
    d.F2Data.SW = hz_per_point * (n - 1) / 400.0;
    d.F2LeftHz = left_hz;
    d.F2HzPerPoint = hz_per_point;
    // Saved processed data go here, where the tests look for 1D_real.
    d.DataDir = tmp.path().string() + "/";
    d.SpecRe.allocate(s.re.size());
    d.SpecIm.allocate(s.im.size());
    std::copy(s.re.begin(), s.re.end(), d.SpecRe.data());
    std::copy(s.im.begin(), s.im.end(), d.SpecIm.data());
    // The scale is updated from the new data before any phasing.
    update_scale(ws);
  }

  double phase_at(std::size_t k) const
  {
    // In degrees within [-180, 180]; 0 means pure absorption at that point.
    return std::atan2(static_cast<double>(ws.data.SpecIm[k]), static_cast<double>(ws.data.SpecRe[k])) * 180.0 /
           std::numbers::pi;
  }
  std::string log() const { return read_text(tmp / "phase.txt"); }
  std::vector<std::int32_t> re() const
  {
    return {ws.data.SpecRe.data(), ws.data.SpecRe.data() + ws.data.SpecRe.size()};
  }
  // Only status calls, in the order they were made; boxes and redraws are left out.
  std::vector<std::string> statuses() const
  {
    std::vector<std::string> out;
    for (const auto& c : platform.calls)
      if (c.kind == "status") out.push_back(c.text);
    return out;
  }
};

// --- kernels ---

TEST(ApkPeakPhase, MeasuresTheLinePhaseInEveryQuadrant)
{
  struct Case {
    double degrees;
    int quadrant;
  };
  // The quadrant is the phase divided by 90, rounded down, and angle is the remainder. For
  // example, 359 degrees gives quadrant 3 and angle 89.
  for (const Case c : {Case{25.0, 0}, Case{110.0, 1}, Case{200.0, 2}, Case{290.0, 3}, Case{359.0, 3}, Case{1.0, 0}}) {
    SCOPED_TRACE(c.degrees);
    const auto s = synthesize(512, {{256.0, 1.0e6, 4.0}}, c.degrees, 0.0);
    // The window is the line's position and width in points.
    const PeakPhase ph = measure_peak_phase(s.re, s.im, {256, 9});
    EXPECT_EQ(ph.quadrant, c.quadrant);
    EXPECT_NEAR(ph.phase, c.degrees, 0.05);
    EXPECT_NEAR(ph.angle, c.degrees - 90.0 * c.quadrant, 0.05);
  }
}

TEST(ApkPeakPhase, StaysFiniteWhereTheSumsVanishOrTheLineMeetsTheEnd)
{
  const std::vector<std::int32_t> flat(64, 1000);
  // With re equal to im the differences vanish, and the result is quadrant 0 and phase 0.
  const PeakPhase ph = measure_peak_phase(flat, flat, {32, 5});
  EXPECT_EQ(ph.quadrant, 0);
  EXPECT_EQ(ph.phase, 0.0);

  // A line two points from the left end: the sums stop at the end instead of reading before it.
  const auto s = synthesize(64, {{2.0, 1.0e6, 1.0}}, 60.0, 0.0);
  // A width of 40 reaches well past the left end.
  const PeakPhase edge = measure_peak_phase(s.re, s.im, {2, 40});
  EXPECT_TRUE(std::isfinite(edge.phase));
  EXPECT_NEAR(edge.phase, 60.0, 0.5);
}

TEST(ApkPeakPhase, MeasuresALineCentredBetweenPointsAtItsCentre)
{
  // About the nearest point the absorption leaks into the differences: up to 17 degrees off here.
  struct Case {
    double offset;  // of the centre from point 256
    double half_width;
    double degrees;
  };
  for (const Case c : {Case{0.25, 1.0, 30.0}, Case{0.49, 1.0, 200.0}, Case{-0.3, 2.0, 300.0}, Case{0.45, 4.0, 100.0},
                       Case{-0.49, 1.5, 350.0}}) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << ", half width " << c.half_width);
    const auto s = synthesize(512, {{256.0 + c.offset, 1.0e6, c.half_width}}, c.degrees, 0.0);
    const auto power = power_spectrum(s.re, s.im);
    // The point of greatest power is the nearest point to the true centre.
    const auto top = static_cast<std::size_t>(std::max_element(power.begin(), power.end()) - power.begin());
    EXPECT_NEAR(line_centre(s.re, s.im, top), 256.0 + c.offset, 0.01);
    // Width as found by the peak scan, with no rise and a minimum of half the top.
    const auto width = scan_power_peaks(power, 0.0, 0.5 * power[top]).at(0).width;
    // Compared wrapped, so 359.9 and 0.1 count as 0.2 apart.
    EXPECT_NEAR(wrapped(measure_peak_phase(s.re, s.im, {top, width}).phase - c.degrees), 0.0, 0.3);
  }
}

TEST(ApkPeakPhase, CentreStaysOnThePointWithoutAVertex)
{
  const auto s = synthesize(64, {{10.3, 1.0e6, 2.0}}, 0.0, 0.0);
  EXPECT_EQ(line_centre(s.re, s.im, 0), 0.0);    // no left neighbour
  EXPECT_EQ(line_centre(s.re, s.im, 63), 63.0);  // no right neighbour
  EXPECT_EQ(line_centre(s.re, s.im, 30), 29.5);  // on a flank: half a point towards the top at most
  const std::vector<std::int32_t> zero(8, 0);
  // Neither flat nor zero data has a vertex, so the centre stays on the point.
  EXPECT_EQ(line_centre(zero, zero, 4), 4.0);
  const std::vector<std::int32_t> flat(8, 100);
  EXPECT_EQ(line_centre(flat, flat, 4), 4.0);
}

TEST(ApkPeakSearch, PeaksRiseStrictlyAboveBothNeighboursAndTheMinimum)
{
  struct Case {
    const char* name;
    std::vector<double> power;
    std::vector<std::size_t> positions;
    std::vector<std::size_t> widths;
  };
  const std::vector<Case> cases = {
    {"plain", {0, 10, 100, 30, 10, 0, 0}, {2}, {2}},                  // 10 < 20 first at point 4
    {"rise exactly the threshold", {0, 50, 60, 50, 0}, {}, {}},           // 60 - 50 is not > 10
    {"flat top", {0, 100, 100, 0, 0}, {}, {}},
    {"below the minimum", {0, 40, 0, 0}, {}, {}},                       // 40 is not > 40
    {"never falls to a fifth", {0, 100, 50, 40, 30}, {1}, {3}},           // reaches the last point
    {"end points are never peaks", {100, 0, 0, 0, 100}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A peak must rise by more than 10 above both neighbours and reach more than 40. Its width
    // counts the points until the power first falls below a fifth of the peak, or until the last
    // point.
    const auto peaks = scan_power_peaks(c.power, 10.0, 40.0);
    ASSERT_EQ(peaks.size(), c.positions.size());
    for (std::size_t k = 0; k < peaks.size(); ++k) {
      EXPECT_EQ(peaks[k].position, c.positions[k]);
      EXPECT_EQ(peaks[k].width, c.widths[k]);
    }
  }

  // The table holds 256 peaks, the leftmost ones.
  std::vector<double> many(1000, 0.0);
  // A peak every three points gives 333 candidates, more than the table holds.
  for (std::size_t i = 1; i < 999; i += 3) many[i] = 100.0;
  const auto peaks = scan_power_peaks(many, 10.0, 40.0);
  ASSERT_EQ(peaks.size(), apk_max_peaks);
  EXPECT_EQ(peaks.back().position, 1 + 3 * (apk_max_peaks - 1));
}

TEST(ApkPeakSearch, LowersTheRiseUntilFortyPeaksOrTwentyPasses)
{
  // Rise 1000 shrinks by 0.8 per pass: pass 20 uses 1000 x 0.8^19 = 14.4.
  std::vector<double> bumps;
  // Ten strong bumps of 2000 rise above 1000 on the first pass.
  for (int k = 0; k < 10; ++k) bumps.insert(bumps.end(), {10.0 + 10 * k, 2000.0});
  std::vector<double> strong_then_weak = bumps;
  for (int k = 0; k < 35; ++k) strong_then_weak.insert(strong_then_weak.end(), {200.0 + 10 * k, 700.0});
  std::vector<double> faint = bumps;
  faint.insert(faint.end(), {600.0, 15.0, 610.0, 12.0});

  struct Case {
    const char* name;
    std::vector<double> bumps;
    std::size_t found;
  };
  // The 35 bumps of 700 pass at the third rise, 640, giving 45, which is at least 40, so the
  // search stops. The faint bump of 15 passes at 14.4 on pass 20, but 12 never does, giving 11.
  for (const Case& c : {Case{"stops at forty", strong_then_weak, 45}, Case{"twenty passes, no more", faint, 11}}) {
    SCOPED_TRACE(c.name);
    const auto power = power_of(c.bumps, 1000);
    const auto peaks = search_phase_peaks(power, 1000.0, 1.0);
    EXPECT_EQ(peaks.size(), c.found);
  }
  // A spectrum already rich in peaks keeps the first pass.
  std::vector<double> rich;
  // 45 bumps of 2500 clear the first rise of 2200, so the five of 2000 are never sought.
  for (int k = 0; k < 50; ++k) rich.insert(rich.end(), {10.0 + 10 * k, k % 10 == 0 ? 2000.0 : 2500.0});
  EXPECT_EQ(search_phase_peaks(power_of(rich, 1000), 2200.0, 1.0).size(), 45u);
}

TEST(ApkPeakSearch, LowersTheFloorUntilTwoLinesAreIsolated)
{
  struct Case {
    const char* name;
    std::vector<double> bumps;  // position, power
    double lowest;  // the noise limit
    std::size_t found;
    std::size_t isolated;
    double floor;
  };
  const std::vector<Case> cases = {
    {"two lines above the floor", {100, 1000, 500, 300}, 0.0, 2, 2, 1.0},
    {"second line a hundredth", {100, 1000, 500, 5}, 0.0, 2, 2, 0.01},
    {"second line a thousandth", {100, 1000, 500, 0.5}, 0.0, 2, 2, 0.001},
    {"second line below the lowest floor", {100, 1000, 500, 0.05}, 0.0, 1, 1, 1.0},
    {"second line in the noise", {100, 1000, 500, 5}, 2.0, 1, 1, 1.0},
    {"noise limit between the floors", {100, 1000, 500, 5}, 0.5, 2, 2, 0.01},
    // A weak line beside the strong one isolates neither: the floor goes on down.
    {"weak neighbour, weaker isolated lines", {100, 1000, 103, 20, 500, 0.5, 800, 0.5}, 0.0, 4, 2, 0.001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // got.floor is the floor at which the search stopped. When even the lowest floor isolates
    // fewer than two lines, the result is the first pass's, at floor 1.
    const PhaseLines got = find_phase_lines(power_of(c.bumps, 1000), 0.01, 100.0, c.lowest);
    EXPECT_EQ(got.peaks.size(), c.found);
    EXPECT_EQ(got.isolated.size(), c.isolated);
    EXPECT_NEAR(got.floor, c.floor, 1e-12);
  }
}

TEST(ApkIsolation, KeepsLinesMoreThanThreeWidthsFromEachNeighbour)
{
  struct Case {
    const char* name;
    std::vector<ApkPeak> peaks;
    std::vector<std::size_t> accepted;
  };
  const std::vector<Case> cases = {
    {"one", {{100, 50}}, {0}},
    {"none", {}, {}},
    {"far apart", {{100, 5}, {200, 5}, {300, 5}}, {0, 1, 2}},
    {"right one within the left one's reach", {{100, 10}, {130, 2}}, {1}},
    {"left one within the right one's reach", {{100, 2}, {130, 10}}, {0}},
    {"middle one crowded on its left", {{100, 2}, {110, 5}, {300, 2}}, {0, 2}},
    {"all crowded", {{100, 5}, {110, 5}}, {}},
    // position - 3 width below zero: the left neighbour is inside the reach.
    {"reach past the left end", {{1, 1}, {20, 10}}, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each line is judged by its own width: it is dropped when any neighbour lies within three
    // widths. A distance of exactly 30 with width 10 counts as within, so {100, 10} falls while
    // {130, 2} stays.
    EXPECT_EQ(isolated_peaks(c.peaks), c.accepted);
  }
}

TEST(ApkFirstPass, FitsTheLineOnTheCircleAndLimitsBothOrders)
{
  struct Case {
    const char* name;
    std::vector<double> positions;
    std::vector<double> phases;
    std::size_t size;
    double ph0;
    double ph1;
  };
  const std::vector<Case> cases = {
    {"one line", {300}, {250}, 1024, -250, 0},
    {"exact line", {100, 300, 500}, {50, 70, 90}, 1000, -40, -100},
    {"scattered", {0, 100, 200, 300}, {10, 30, 10, 30}, 400, -14, -16},
    // Measured phases lie in [0, 360): a line through 0 has its phases on both ends.
    {"rising through 0", {100, 300, 500, 700}, {350, 10, 30, 50}, 1000, 20, -100},
    {"flat about 0", {100, 300, 500, 700}, {358, 2, 2, 358}, 1024, 0, 0},
    {"falling through 0", {200, 400, 600}, {40, 0, 320}, 800, -80, 160},
    {"slope just under a turn", {0, 256, 512}, {10, 99.6, 189.2}, 1024, -10, -358.4},
    {"slope of a full turn", {0, 256, 512}, {10, 100, 190}, 1024, -10, 0},
    // A negative line measures half a turn off; the line follows the others.
    {"one line negative", {300, 1000, 1700}, {30, 210, 30}, 2048, -30, 0},
    {"most lines negative", {300, 1000, 1700}, {210, 30, 210}, 2048, -210, 0},
    {"intercept beyond a turn", {600, 800, 1000}, {320, 260, 200}, 1024, -140, 307.2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PhaseConstants got = first_pass_phase(c.positions, c.phases, c.size);
    EXPECT_NEAR(got.ph0, c.ph0, 1e-9);
    EXPECT_NEAR(got.ph1, c.ph1, 1e-9);
    EXPECT_GE(got.ph0, -360.0);
    EXPECT_LE(got.ph0, 360.0);
  }
}

TEST(ApkFirstPass, NegationAddsOrRemovesHalfATurn)
{
  struct Case {
    double ph0;
    double want;
  };
  for (const Case c : {Case{-30, 150}, Case{180, 360}, Case{200, 20}, Case{-360, -180}, Case{360, 180}}) {
    SCOPED_TRACE(c.ph0);
    // Half a turn is added up to 180 and taken away above it, so the result stays within [-360,
    // 360].
    EXPECT_EQ(negated_ph0(c.ph0), c.want);
  }
  // INT32_MIN has no positive counterpart; it is negated to INT32_MAX.
  std::vector<std::int32_t> re = {5, -7, INT32_MIN};
  std::vector<std::int32_t> im = {INT32_MAX, 0, -1};
  negate_line(re, im);
  EXPECT_EQ(re, (std::vector<std::int32_t>{-5, 7, INT32_MAX}));
  EXPECT_EQ(im, (std::vector<std::int32_t>{-INT32_MAX, 0, 1}));
}

TEST(ApkFineTune, StepRuleReversesOnWorseAndHalvesAfterTheFirst)
{
  struct Case {
    double step;
    bool improved;
    bool first;
    double want;
  };
  for (const Case c : {Case{1.0, false, true, -1.0}, Case{1.0, true, true, 0.5}, Case{-0.5, false, false, 0.25},
                       Case{-0.5, true, false, -0.25}, Case{0.25, false, false, -0.125}}) {
    // A worse step is reversed, at full size on the first step and halved after it. A better step
    // keeps its direction and is halved.
    EXPECT_EQ(next_fine_tune_step(c.step, c.improved, c.first), c.want);
  }
}

TEST(ApkFineTune, EightStepsFollowTheIntegral)
{
  struct Case {
    const char* name;
    double residual;  // phase error the fine tune starts from
    std::vector<double> angles;
  };
  const std::vector<Case> cases = {
    {"already phased", 0.0, {10, -10, -5, 2.5, 1.25, 0.625, 0.3125, 0.15625}},
    {"7 degrees off", 7.0, {10, -10, -5, -2.5, -1.25, 0.625, 0.3125, 0.15625}},
    // A first step the wrong way leaves only halving steps: the fine tune cannot get back.
    {"3 degrees off the other way", -3.0, {10, -10, -5, 2.5, 1.25, 0.625, 0.3125, 0.15625}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = synthesize(512, {{256.0, 1.0e6, 4.0}}, c.residual, 0.0);
    // Fine tune about the line at 256 with width 9, rotating s in place.
    const FineTune ft = fine_tune_zero_order(s.re, s.im, {256, 9});
    // The angles are compared exactly, because each is a halving of 10.
    for (std::size_t k = 0; k < ft.angle.size(); ++k) EXPECT_EQ(ft.angle[k], c.angles[k]) << "step " << k;
    // Every rotation went into the data.
    const double after = std::atan2(double(s.im[256]), double(s.re[256])) * 180.0 / std::numbers::pi;
    EXPECT_NEAR(after, c.residual + ft.total(), 0.01);
    EXPECT_LT(ft.integral[0], ft.start_integral);  // the first +10 step always makes things worse here
    // The last integral recorded is the one the final data give.
    EXPECT_EQ(peak_integral(s.re, {256, 9}), ft.integral.back());
  }
}

TEST(ApkFineTune, IntegralIsClippedToTheLine)
{
  const std::vector<std::int32_t> re = {1, 2, 3, 4, 5};
  // The window is a centre and half-width, clipped to the data. {2, 1} sums 2 + 3 + 4 = 9. {1, 3}
  // clips to all five points, 15. {9, 1} lies wholly outside and gives 0.
  EXPECT_EQ(peak_integral(re, {2, 1}), 9.0);
  EXPECT_EQ(peak_integral(re, {1, 3}), 15.0);
  EXPECT_EQ(peak_integral(re, {4, 1}), 9.0);
  EXPECT_EQ(peak_integral(re, {9, 1}), 0.0);
}

// --- the operation ---

TEST(DoApk, SingleLineGetsZeroFirstOrderAndItsPhaseRemoved)
{
  ApkFixture f;
  auto& d = f.ws.data;
  f.load(synthesize(1024, {{400.0, 1.0e6, 4.2}}, 50.0, 0.0));
  // A first order already applied, and live phasing values, which the operation must reset to
  // zero.
  d.F2Data.PHC1 = 7.0f;
  f.ws.phasing.ph0 = 3.0;
  f.ws.phasing.ph1 = 4.0;

  do_apk(f.ws);
  EXPECT_TRUE(f.platform.calls.empty());
  // One line gives no first order: the total first order applied stays what it was.
  EXPECT_EQ(d.F2Proc.PHC1, 7.0f);
  EXPECT_EQ(d.F2Data.PHC1, 7.0f);
  // The correction cancels the 50 degrees up to a whole turn.
  EXPECT_NEAR(wrapped(d.F2Proc.PHC0 + 50.0), 0.0, 0.5);
  EXPECT_EQ(d.F2Data.PHC0, d.F2Proc.PHC0);
  EXPECT_EQ(f.ws.phasing.ph0, 0.0);
  EXPECT_EQ(f.ws.phasing.ph1, 0.0);
  EXPECT_NEAR(f.phase_at(400), 0.0, 0.5);
  EXPECT_NEAR(d.SpecRe[400], 1.0e6, 1.0e3);
  // Absorption is symmetric about the line, dispersion antisymmetric.
  EXPECT_NEAR(d.SpecRe[395], d.SpecRe[405], 0.02e6);
  EXPECT_NEAR(d.SpecIm[395], -d.SpecIm[405], 0.02e6);
}

TEST(DoApk, TraceRecordsTheSearchThePhasesAndTheFineTune)
{
  ApkFixture f;
  f.load(synthesize(1024, {{400.0, 1.0e6, 4.2}}, 50.0, 0.0));
  do_apk(f.ws);
  const auto lines = lines_of(f.log());
  // Two header lines, one line per measured peak, the first pass, a blank line and eight fine-tune
  // steps.
  ASSERT_EQ(lines.size(), 13u) << f.log();
  EXPECT_EQ(lines[0], "do_apk():  1  ref points found");
  EXPECT_EQ(lines[1], "do_apk(): sort completed, calculating phase, count2 = 1");

  int index = -1, width = -1, quadrant = -1;
  double hz = 0, phi = 0, phase = 0;
  // The line is read with a format that tolerates any spacing. It is then rebuilt with the exact
  // spacing and %f, so the spacing and decimals are checked too.
  ASSERT_EQ(std::sscanf(lines[2].c_str(), "# %d freq = %lf width = %d phi = %lf quadrant = %d phase = %lf", &index, &hz,
                        &width, &phi, &quadrant, &phase),
            6)
    << lines[2];
  char rebuilt[256];
  std::snprintf(rebuilt, sizeof rebuilt, "# %d    freq = %f    width = %d    phi = %f   quadrant = %d   phase = %f",
                index, hz, width, phi, quadrant, phase);
  EXPECT_EQ(lines[2], rebuilt);
  EXPECT_EQ(index, 0);
  // 2000 - 400 × 0.5 = 1800 Hz, the line's frequency on the fixture axis.
  EXPECT_EQ(hz, ApkFixture::left_hz - 400 * ApkFixture::hz_per_point);
  EXPECT_EQ(width, 9);  // the power first drops below a fifth of the top 9 points on
  EXPECT_EQ(quadrant, 0);
  EXPECT_NEAR(phi, 50.0, 0.05);
  EXPECT_EQ(phase, phi);

  double ph0 = 0, ph1 = 1;
  ASSERT_EQ(std::sscanf(lines[3].c_str(), "   first pass: ph0 = %lf;    ph1 = %lf", &ph0, &ph1), 2) << lines[3];
  std::snprintf(rebuilt, sizeof rebuilt, "   first pass: ph0 = %f;    ph1 = %f", ph0, ph1);
  EXPECT_EQ(lines[3], rebuilt);
  // One line: the first pass just cancels its measured phase.
  EXPECT_EQ(ph0, -phase);
  EXPECT_EQ(ph1, 0.0);
  EXPECT_EQ(lines[4], "");

  // Each line shows the previous step's angle and the integral it left.
  const char* angles[] = {"0.000000", "10.000000", "-10.000000", "-5.000000", "2.500000", "1.250000", "0.625000",
                          "0.312500"};
  std::vector<double> integrals;
  for (int k = 0; k < 8; ++k) {
    const std::string& line = lines[5 + static_cast<std::size_t>(k)];
    const std::string prefix = std::string("   fine tune: angle = ") + angles[k] + "    integral = ";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    integrals.push_back(std::stod(line.substr(prefix.size())));
  }
  // The +10 step lowers the integral, and reversing it raises the integral again.
  EXPECT_LT(integrals[1], integrals[0]);
  EXPECT_GT(integrals[2], integrals[1]);
  // The last step, 0.15625, is applied but never shown, because each trace line shows the step
  // before it.
  EXPECT_NEAR(f.ws.data.F2Proc.PHC0, ph0 + 10 - 10 - 5 + 2.5 + 1.25 + 0.625 + 0.3125 + 0.15625, 1e-3);
}

TEST(DoApk, RecoversLinearPhaseAcrossSeveralLines)
{
  struct Case {
    double ph0;
    double ph1;
  };
  const std::vector<Line> lines = {{500, 1.0e6}, {1300, 8.0e5}, {2100, 9.0e5}, {2900, 7.0e5}, {3600, 6.0e5}};
  // The last two put the lines' phases either side of 0/360 degrees.
  for (const Case c : {Case{40.0, 120.0}, Case{200.0, -90.0}, Case{100.0, 0.0}, Case{340.0, 60.0}, Case{-20.0, 50.0}}) {
    SCOPED_TRACE(testing::Message() << "ph0 " << c.ph0 << ", ph1 " << c.ph1);
    ApkFixture f;
    auto& d = f.ws.data;
    f.load(synthesize(4096, lines, c.ph0, c.ph1));
    do_apk(f.ws);
    // All five lines are isolated and measured, and more than one goes through least squares.
    EXPECT_NE(f.log().find("count2 = 5\n"), std::string::npos);
    EXPECT_NE(f.log().find("do_apk(): doing least squares\n"), std::string::npos);
    EXPECT_NEAR(wrapped(d.F2Proc.PHC0 + c.ph0), 0.0, 1.0);
    EXPECT_NEAR(d.F2Proc.PHC1, -c.ph1, 1.0);
    // The error left at each line, and its absorption height (the neighbours' dispersion tails
    // keep the imaginary part off zero there).
    for (const Line& l : lines) {
      // The error left at a line is the sum of the error given and the correction, both evaluated
      // at centre / n.
      const double left = c.ph0 + d.F2Proc.PHC0 + (c.ph1 + d.F2Proc.PHC1) * l.centre / 4096.0;
      EXPECT_NEAR(wrapped(left), 0.0, 1.0) << "line at " << l.centre;
      EXPECT_NEAR(d.SpecRe[static_cast<std::size_t>(l.centre)], l.height, 0.005 * l.height) << "line at " << l.centre;
    }
  }
}

TEST(DoApk, CloseLinesAreLeftOutOfTheFit)
{
  struct Case {
    const char* name;
    std::vector<Line> lines;
    const char* count2;
    const char* used;  // the one line measured
  };
  const std::vector<Case> cases = {
    {"an isolated third line is used", {{600, 1.0e6}, {610, 9.0e5}, {1400, 8.0e5}}, "count2 = 1\n", "\n# 2 "},
    {"none isolated: the first found is used", {{600, 1.0e6}, {610, 9.0e5}}, "count2 = 0\n", "\n# 0 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ApkFixture f;
    f.load(synthesize(2048, c.lines, 20.0, 0.0));
    do_apk(f.ws);
    const std::string log = f.log();
    EXPECT_NE(log.find(c.count2), std::string::npos) << log;
    EXPECT_NE(log.find(c.used), std::string::npos) << log;
    EXPECT_EQ(log.find("least squares"), std::string::npos);
    // A single measured line never sets a first order.
    EXPECT_EQ(f.ws.data.F2Proc.PHC1, 0.0f);
  }
}

TEST(DoApk, TooSteepASlopeLeavesTheFirstOrderAtZero)
{
  ApkFixture f;
  // Phases rising by 0.4 degrees per point: 410 degrees over the spectrum.
  f.load(synthesize(1024, {{200, 1.0e6}, {300, 9.0e5}, {400, 8.0e5}, {500, 7.0e5}}, -90.0, 409.6));
  do_apk(f.ws);
  const auto lines = lines_of(f.log());
  ASSERT_GE(lines.size(), 8u);
  double ph0 = 0, ph1 = 1;
  // Two header lines, four peak lines and the least-squares line come before the first pass.
  ASSERT_EQ(std::sscanf(lines[7].c_str(), "   first pass: ph0 = %lf;    ph1 = %lf", &ph0, &ph1), 2) << f.log();
  EXPECT_EQ(ph1, 0.0);
  EXPECT_NEAR(ph0, 90.0, 5.0) << f.log();  // the phase turns across each line: a few degrees off
  EXPECT_EQ(f.ws.data.F2Proc.PHC1, 0.0f);
}

TEST(DoApk, TurnsTheTallestLineUpwards)
{
  // Dispersion running the other way makes the measured phase half a turn off.
  ApkFixture f;
  auto& d = f.ws.data;
  f.load(synthesize(1024, {{300.0, 1.0e6, 4.0}}, 30.0, 0.0, true));
  do_apk(f.ws);
  double ph0 = 0;
  ASSERT_EQ(std::sscanf(lines_of(f.log())[3].c_str(), "   first pass: ph0 = %lf", &ph0), 1) << f.log();
  // The measured phase is 30 + 180 = 210, and the first pass cancels it.
  EXPECT_NEAR(ph0, -210.0, 0.1);
  EXPECT_GT(d.SpecRe[300], 0);
  EXPECT_NEAR(d.SpecRe[300], 1.0e6, 1.0e3);
  // After the tallest line is turned upwards, PHC0 cancels the 30 degrees up to a whole turn and
  // stays within a turn either way.
  EXPECT_NEAR(wrapped(d.F2Proc.PHC0 + 30.0), 0.0, 0.5);
  EXPECT_GE(d.F2Proc.PHC0, -360.0f);
  EXPECT_LE(d.F2Proc.PHC0, 360.0f);
}

TEST(DoApk, ANegativeLineDoesNotPullTheFitAndEndsUpwardsWhenTallest)
{
  // Two positive lines and a taller negative one between them, all at 30 degrees: the negative
  // one measures 210, half a turn off, and leaves the fit at -30; the tallest line then points
  // down until the spectrum is negated.
  ApkFixture f;
  auto& d = f.ws.data;
  f.load(synthesize(2048, {{300, 5.0e5}, {1000, -1.0e6}, {1700, 5.0e5}}, 30.0, 0.0));
  do_apk(f.ws);
  double ph0 = 0, ph1 = 1;
  ASSERT_EQ(std::sscanf(lines_of(f.log())[6].c_str(), "   first pass: ph0 = %lf;    ph1 = %lf", &ph0, &ph1), 2)
    << f.log();
  EXPECT_NEAR(ph0, -30.0, 1.0);
  EXPECT_NEAR(ph1, 0.0, 1.0);
  EXPECT_NEAR(d.SpecRe[1000], 1.0e6, 1.0e3);
  // -30 from the fit plus half a turn for the negation.
  EXPECT_NEAR(d.F2Proc.PHC0, 150.0f, 0.5f);
  EXPECT_NEAR(f.phase_at(1000), 0.0, 0.5);
  // The negation that lifts the tallest line turns the positive lines down.
  EXPECT_NEAR(d.SpecRe[300], -5.0e5, 1.0e3);
}

TEST(DoApk, KeepsASpectrumAlreadyInAbsorption)
{
  // Nothing improves on pure absorption; a close pair whose overlap misleads the one measured
  // phase would turn the spectrum by some 10 degrees. Upside down, the spectrum is only negated.
  for (const double start : {0.0, 180.0}) {
    SCOPED_TRACE(start);
    ApkFixture f;
    auto& d = f.ws.data;
    const auto s = synthesize(2048, {{600, 1.0e6, 4.0}, {618, 7.0e5, 4.0}}, start, 0.0);
    f.load(s);
    d.F2Proc.PHC0 = 33.0f;  // a constant typed since the transform does not count
    d.F2Data.PHC0 = 12.0f;
    d.F2Data.PHC1 = -7.0f;
    cmd_apk(f.ws);
    // Completion is reported even though the result is dropped.
    EXPECT_EQ(f.statuses(), std::vector<std::string>{"Automatic phasing complete"});
    EXPECT_NE(f.log().find("\ndo_apk(): result not kept: negative/positive area "), std::string::npos) << f.log();
    const double sign = start == 0.0 ? 1.0 : -1.0;
    for (std::size_t k = 0; k < s.re.size(); ++k) {
      // Exactly the data loaded, negated only when they started upside down.
      ASSERT_EQ(d.SpecRe[k], sign * s.re[k]) << k;
      ASSERT_EQ(d.SpecIm[k], sign * s.im[k]) << k;
    }
    // Half a turn is added to the stored constant when the spectrum is negated, and the typed
    // constant is replaced by it.
    EXPECT_EQ(d.F2Data.PHC0, 12.0f + static_cast<float>(start));
    EXPECT_EQ(d.F2Proc.PHC0, d.F2Data.PHC0);
    EXPECT_EQ(d.F2Data.PHC1, -7.0f);
    EXPECT_EQ(d.F2Proc.PHC1, -7.0f);
  }
}

TEST(DoApk, NoLineChangesNothing)
{
  ApkFixture f;
  auto& d = f.ws.data;
  f.load(Spectrum{std::vector<std::int32_t>(512, 0), std::vector<std::int32_t>(512, 0)});
  d.F2Proc.PHC0 = 12.0f;
  d.F2Proc.PHC1 = -4.0f;
  d.F2Data.PHC0 = 5.0f;
  // Saving is on, yet nothing is written because no line is found.
  f.ws.live.auto_save = 1;
  write_bytes(f.tmp / "phase.txt", "old trace\n");
  cmd_apk(f.ws);
  EXPECT_EQ(f.platform.messages(Icon::error), std::vector<std::string>{no_peaks_text});
  EXPECT_TRUE(f.statuses().empty());  // nothing to report as complete
  EXPECT_EQ(f.platform.redraws, 0);
  EXPECT_FALSE(fs::exists(f.tmp / "1D_real"));
  EXPECT_EQ(d.F2Proc.PHC0, 12.0f);
  EXPECT_EQ(d.F2Proc.PHC1, -4.0f);
  EXPECT_EQ(d.F2Data.PHC0, 5.0f);
  EXPECT_EQ(f.re(), std::vector<std::int32_t>(512, 0));
  // The stale trace is replaced by an empty one.
  EXPECT_EQ(f.log(), "");  // the trace is replaced even so
}

TEST(DoApk, RefusesQuietlyWithoutASpectrum)
{
  struct Case {
    const char* name;
    bool re;
    bool im;
    bool keep_fid;
    bool command;
  };
  for (const Case c : {Case{"no arrays", false, false, false, false},
                       Case{"no imaginary part", true, false, false, false},
                       Case{"command, no arrays", false, false, false, true},
                       Case{"command, windowed FID on show", true, true, true, true}}) {
    SCOPED_TRACE(c.name);
    ApkFixture f;
    f.load(synthesize(256, {{100, 1.0e6}}, 30.0, 0.0));
    if (!c.re) f.ws.data.SpecRe.release();
    if (!c.im) f.ws.data.SpecIm.release();
    f.ws.proc.keep_fid = c.keep_fid;
    f.ws.live.auto_save = 1;
    if (c.command) cmd_apk(f.ws);
    else EXPECT_EQ(apk_phase(f.ws), 0);
    EXPECT_EQ(f.statuses(), std::vector<std::string>{no_spectrum_text});
    EXPECT_TRUE(f.platform.messages().empty());
    // Unlike the no-line case, no trace is created at all.
    EXPECT_FALSE(fs::exists(f.tmp / "phase.txt"));
    // The constant starts at zero and must stay there.
    EXPECT_EQ(f.ws.data.F2Proc.PHC0, 0.0f);
  }
}

TEST(CmdApk, ReportsSavesAndRedraws)
{
  for (int auto_save : {0, 1}) {
    SCOPED_TRACE(auto_save);
    ApkFixture f;
    f.load(synthesize(1024, {{400.0, 1.0e6}}, 70.0, 0.0));
    f.ws.live.auto_save = auto_save;
    cmd_apk(f.ws);
    std::vector<std::string> want = {"Automatic phasing complete"};
    if (auto_save) want.push_back("Processed data saved to disk");
    // The save is reported after completion, only when auto_save is on.
    EXPECT_EQ(f.statuses(), want);
    EXPECT_EQ(f.platform.redraws, 1);
    EXPECT_NEAR(f.phase_at(400), 0.0, 0.5);
    // Processed data go to DataDir, which load set to the temporary folder.
    EXPECT_EQ(fs::exists(f.tmp / "1D_real"), auto_save == 1);
  }
}

TEST(CmdApk, PhasesEvenWhenTheTraceCannotBeWritten)
{
  ApkFixture f;
  f.load(synthesize(1024, {{400.0, 1.0e6}}, 70.0, 0.0));
  // The trace goes into work_dir; a folder that does not exist leaves it unwritten without any
  // message.
  f.ws.work_dir = f.tmp / "missing" / "folder";
  cmd_apk(f.ws);
  EXPECT_TRUE(f.platform.messages().empty());
  EXPECT_EQ(f.statuses(), std::vector<std::string>{"Automatic phasing complete"});
  EXPECT_NEAR(f.phase_at(400), 0.0, 0.5);
  EXPECT_FALSE(fs::exists(f.ws.work_dir / "phase.txt"));
}

// --- real data ---

double negative_to_positive_area(const std::vector<std::int32_t>& y)
{
  double pos = 0.0, neg = 0.0;
  // The ratio of the summed magnitudes of negative to positive ordinates; zeros add nothing to
  // either sum.
  for (auto v : y) (v > 0 ? pos : neg) += std::fabs(static_cast<double>(v));
  return neg / pos;
}

struct RealCase {
  const char* folder;
  const char* start;  // "stored constants", "zero phase" or "Process panel"
};

// What automatic phasing must reach on a real spectrum: at most this much negative area (the
// vendor's own processing gives 0.0015 on aspirin and 0.010 on cyclosporin), and never more
// than a little above the spectrum it started from.
constexpr double real_area_bound = 0.06;
// How far the negative area may rise above its starting value.
constexpr double real_area_slack = 0.01;

// Lets gtest print the parameter by folder and start in failure messages.
void PrintTo(const RealCase& c, std::ostream* os)
{
  *os << c.folder << ", " << c.start;
}

class ApkRealData : public ::testing::TestWithParam<RealCase> {};

// The Process panel phases as part of processing. The other two starts transform first, so the
// negative area before phasing can be measured.
TEST_P(ApkRealData, TallestLineUpAndLittleNegativeArea)
{
  const auto& c = GetParam();
  const std::string start = c.start;
  test::WorkspaceFixture f;
  auto& ws = f.ws;
  register_readers(ws.loaders);
  // Neither loading nor saving happens on its own during the test.
  ws.live.auto_load = 0;
  ws.live.auto_save = 0;
  // The shared folder is copied into the temporary folder, and its experiment 1 is opened.
  const auto dir = test::copy_shared_data(c.folder, f.tmp.path()) / "1";
  ASSERT_EQ(open_document(ws, (dir / "fid").string()), 1);
  const auto& d = ws.data;
  auto real_part = [&] { return std::vector<std::int32_t>(d.SpecRe.data(), d.SpecRe.data() + d.SpecRe.size()); };
  // -1 marks a run with no starting area, which skips the slack check.
  double before = -1.0;
  if (start == "Process panel") {
    ws.proc.process_window = process_window_em;
    ws.proc.process_phasing = process_phasing_auto;
    process_panel(ws);
    EXPECT_EQ(f.platform.status_text, "Processing complete");
  } else {
    // Zero phase discards the stored constants, so phasing starts from the unphased spectrum.
    if (start == "zero phase") ws.data.F2Proc.PHC0 = ws.data.F2Proc.PHC1 = 0.0f;
    cmd_em_ft_pk(ws);
    ASSERT_TRUE(d.SpecRe.present());
    before = negative_to_positive_area(real_part());
    cmd_apk(ws);
    EXPECT_EQ(f.platform.status_text, "Automatic phasing complete");
  }
  EXPECT_TRUE(f.platform.messages().empty());
  // A first pass in the trace shows that automatic phasing ran on each path.
  EXPECT_NE(read_text(f.tmp / "phase.txt").find("   first pass: ph0 = "), std::string::npos);

  const auto re = real_part();
  // The tallest by magnitude; on equal magnitudes the first point stays.
  std::size_t tallest = 0;
  for (std::size_t k = 0; k < re.size(); ++k)
    if (std::fabs(double(re[k])) > std::fabs(double(re[tallest]))) tallest = k;
  EXPECT_GT(re[tallest], 0);
  const double after = negative_to_positive_area(re);
  EXPECT_LE(after, real_area_bound) << "before " << before << ", PHC0 " << d.F2Proc.PHC0 << ", PHC1 " << d.F2Proc.PHC1;
  if (before >= 0.0) {
    EXPECT_LE(after, before + real_area_slack) << "PHC0 " << d.F2Proc.PHC0 << ", PHC1 " << d.F2Proc.PHC1;
  }
}

// Cyclosporin's lines measure either side of 0/360 degrees; aspirin has a single line above the
// intensity floor, so its first order needs the lowered floor.
INSTANTIATE_TEST_SUITE_P(Bruker, ApkRealData,
                         ::testing::Values(RealCase{"bruker/aspirin-1h", "stored constants"},
                                           RealCase{"bruker/cyclosporin_1h", "stored constants"},
                                           RealCase{"bruker/aspirin-1h", "zero phase"},
                                           RealCase{"bruker/cyclosporin_1h", "zero phase"},
                                           RealCase{"bruker/cyclosporin_1h", "Process panel"}),
                         [](const auto& info) {
                           // Dropping the first seven characters removes "bruker/". Any character
                           // that is not a letter or digit becomes '_', so "aspirin-1h_zero phase"
                           // becomes "aspirin_1h_zero_phase".
                           std::string name = std::string(info.param.folder).substr(7) + "_" + info.param.start;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

} // namespace
} // namespace vt
