#include "proc1d/baseline.h"

#include "core/spectrum_ops.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <vector>

namespace vt {
namespace {

using test::WorkspaceFixture;
using Strings = std::vector<std::string>;

constexpr double left_hz = 2000.0;
constexpr double hz_per_point = 2.0;

// A 1D spectrum of the given values, point i at left_hz - i * hz_per_point. The displayed region
// reaches one point past the right end, so that a correction of it covers every point.
void make_spectrum(Workspace& ws, const std::vector<std::int32_t>& values)
{
  auto& d = ws.data;
  d.F2Data.SI = static_cast<std::int32_t>(values.size());
  d.F2LeftHz = left_hz;
  d.F2HzPerPoint = hz_per_point;
  alloc_spectrum_arrays(ws);
  std::copy(values.begin(), values.end(), d.SpecRe.data());
  ws.display.PlotLeftHz = left_hz;
  ws.display.PlotRightHz = left_hz - hz_per_point * static_cast<double>(values.size());
  ws.live.auto_save = 0;
}

std::vector<std::int32_t> spectrum(const Workspace& ws)
{
  const auto s = ws.data.SpecRe.span();
  return {s.begin(), s.end()};
}

double hz_of(double point)
{
  return left_hz - point * hz_per_point;
}

double lorentzian(double i, double centre, double height, double half_width)
{
  const double d = (i - centre) / half_width;
  return height / (1.0 + d * d);
}

double gaussian(double i, double centre, double height, double width)
{
  const double d = (i - centre) / width;
  return height * std::exp(-0.5 * d * d);
}

// Narrow lines whose tails are a few units where the baseline points sit.
double lines(double i)
{
  return lorentzian(i, 300.0, 8000.0, 0.8) + lorentzian(i, 640.0, -5000.0, 0.8) + lorentzian(i, 700.0, 6000.0, 1.0);
}

double quadratic_baseline(double i)
{
  return 800.0 + 1.7 * i - 0.0021 * i * i;
}

std::vector<std::int32_t> sampled(int n, const std::function<double(double)>& f)
{
  std::vector<std::int32_t> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::lround(f(i)));
  return v;
}

TEST(AbsCorrect, RemovesAPolynomialBaselineInsideTheDisplayedRegionOnly)
{
  const int n = 1024;
  const auto original = sampled(n, [](double i) { return quadratic_baseline(i) + lines(i); });
  struct Case {
    const char* name;
    void (*command)(Workspace&);
  } cases[] = {
    {"least squares", cmd_abs_least_squares},
    // Over raw point indices up to 1000 the smallest singular value of this quadratic's design
    // is below 1e-5 of the largest: the SVD fit must not lose that term.
    {"SVD", cmd_abs_svd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceFixture f;
    auto& ws = f.ws;
    make_spectrum(ws, original);
    for (double p : {20.0, 120.0, 200.0, 420.0, 500.0, 560.0, 800.0, 900.0, 1000.0})
      ASSERT_EQ(add_baseline_point(ws, hz_of(p)), 1);
    EXPECT_EQ(ws.proc.baseline.count, 9);
    EXPECT_EQ(baseline_points_text(ws), "  9 baseline points defined");
    // Displayed: points 100 .. 950; the correction runs up to but not including 950.
    ws.display.PlotLeftHz = hz_of(100.0);
    ws.display.PlotRightHz = hz_of(950.0);

    c.command(ws);

    const auto after = spectrum(ws);
    for (int i = 0; i < n; ++i) {
      const auto k = static_cast<std::size_t>(i);
      if (i < 100 || i >= 950)
        ASSERT_EQ(after[k], original[k]) << "outside the region, point " << i;
      else
        ASSERT_NEAR(after[k], lines(i), 2.0) << "point " << i;
    }
    EXPECT_EQ(ws.proc.baseline.count, 0);
    EXPECT_EQ(ws.proc.abs_terms, 3);
    EXPECT_EQ(f.platform.status_text, "Baseline correction complete");
    EXPECT_TRUE(f.platform.messages().empty());
    EXPECT_GE(f.platform.redraws, 1);
  }
}

TEST(AbsCorrect, RegionLimitsInEitherOrderAndBeyondTheSpectrum)
{
  // A constant baseline of 50 at three points; ma drops to 1 and the constant is removed.
  struct Case {
    double left_point, right_point;
    int first, end;  // corrected points [first, end)
  } cases[] = {
    {10.0, 30.0, 10, 30},
    {30.0, 10.0, 10, 30},       // limits given the wrong way round
    {-100.0, 500.0, 0, 64},     // beyond both ends
    {70.0, 90.0, 64, 64},       // wholly right of the spectrum: nothing
  };
  for (const auto& c : cases) {
    WorkspaceFixture f;
    make_spectrum(f.ws, std::vector<std::int32_t>(64, 50));
    for (double p : {5.0, 30.0, 55.0}) add_baseline_point(f.ws, hz_of(p));
    f.ws.display.PlotLeftHz = hz_of(c.left_point);
    f.ws.display.PlotRightHz = hz_of(c.right_point);
    ASSERT_EQ(abs_correct(f.ws, BaselineSolver::least_squares), 1);
    const auto after = spectrum(f.ws);
    for (int i = 0; i < 64; ++i)
      EXPECT_EQ(after[static_cast<std::size_t>(i)], i >= c.first && i < c.end ? 0 : 50)
        << "point " << i << " of region " << c.left_point << ".." << c.right_point;
  }
}

TEST(AbsCorrect, TooFewPointsReduceTheDegreeForGood)
{
  struct Case {
    int points, terms_before, terms_after;
    bool reduced;
  } cases[] = {
    {3, 3, 1, true},
    {4, 3, 2, true},
    {5, 3, 3, false},
    {4, 6, 2, true},
    {8, 6, 6, false},
  };
  for (const auto& c : cases) {
    WorkspaceFixture f;
    // A straight baseline, which every kept degree fits exactly.
    const auto original = sampled(256, [](double i) { return 1000.0 - 2.0 * i; });
    make_spectrum(f.ws, original);
    f.ws.proc.abs_terms = c.terms_before;
    for (int k = 0; k < c.points; ++k) add_baseline_point(f.ws, hz_of(20.0 + 30.0 * k));
    ASSERT_EQ(abs_correct(f.ws, BaselineSolver::least_squares), 1) << c.points << " points";
    EXPECT_EQ(f.ws.proc.abs_terms, c.terms_after) << c.points << " points, " << c.terms_before << " terms";
    const auto infos = f.platform.messages(Icon::information);
    EXPECT_EQ(infos, c.reduced ? Strings{"Not enough baseline points! ABS degree reduced!"} : Strings{});
    if (c.terms_after >= 2) {
      for (auto v : spectrum(f.ws)) ASSERT_NEAR(v, 0, 1);
    }
  }
}

TEST(AbsCorrect, AConstantFitFromThreePointsIsTheirMeanLevel)
{
  WorkspaceFixture f;
  make_spectrum(f.ws, sampled(200, [](double i) { return 100.0 + i; }));
  for (double p : {50.0, 100.0, 150.0}) add_baseline_point(f.ws, hz_of(p));
  ASSERT_EQ(abs_correct(f.ws, BaselineSolver::svd), 1);
  EXPECT_EQ(f.ws.proc.abs_terms, 1);
  // Levels 150, 200, 250: the constant 200 comes off everywhere.
  const auto after = spectrum(f.ws);
  for (int i = 0; i < 200; ++i) ASSERT_NEAR(after[static_cast<std::size_t>(i)], i - 100, 1);
}

TEST(AbsCorrect, FewerThanThreePointsChangeNothing)
{
  WorkspaceFixture f;
  const auto original = sampled(128, [](double i) { return 10.0 * i; });
  make_spectrum(f.ws, original);
  add_baseline_point(f.ws, hz_of(10.0));
  add_baseline_point(f.ws, hz_of(90.0));
  cmd_abs_least_squares(f.ws);
  EXPECT_EQ(spectrum(f.ws), original);
  EXPECT_EQ(f.platform.messages(Icon::error), Strings{"Too few points, ABS aborted"});
  EXPECT_EQ(f.ws.proc.baseline.count, 2);
  EXPECT_NE(f.platform.status_text, "Baseline correction complete");
}

TEST(AbsCorrect, ASingularFitLeavesTheSpectrumUnchanged)
{
  // Four points at one position cannot fix a straight line: the normal equations are singular.
  WorkspaceFixture f;
  const auto original = sampled(256, [](double i) { return 300.0 + 0.5 * i; });
  make_spectrum(f.ws, original);
  f.ws.proc.abs_terms = 2;
  for (int k = 0; k < 4; ++k) ASSERT_EQ(add_baseline_point_at(f.ws, 64.0), 1);
  cmd_abs_least_squares(f.ws);
  EXPECT_EQ(spectrum(f.ws), original);
  EXPECT_EQ(f.platform.messages(Icon::information), Strings{"GAUSSJ: Singular Matrix-2"});
  EXPECT_NE(f.platform.status_text, "Baseline correction complete");
  EXPECT_EQ(f.ws.proc.baseline.count, 4) << "the points stay for another try";
}

TEST(BaselinePoints, LevelIsTheMeanOfUpTo17Values)
{
  WorkspaceFixture f;
  const int n = 100;
  make_spectrum(f.ws, sampled(n, [](double i) { return 3.0 * i; }));
  struct Case {
    double point;  // fractional point index under the pointer
    double level;
  } cases[] = {
    {40.0, 120.0},        // 32 .. 48
    {40.75, 120.0},       // not rounded: still the window of point 40
    {3.2, 16.5},          // 0 .. 11: twelve values near the left end
    {97.0, 3.0 * 94.0},   // 89 .. 99
    {-5.0, 4.5},          // 0 .. 3, left of the spectrum but within reach
    {106.0, 3.0 * 98.5},  // 98 .. 99
  };
  for (const auto& c : cases) {
    ASSERT_EQ(add_baseline_point(f.ws, hz_of(c.point)), 1) << c.point;
    const auto& p = f.ws.proc.baseline.points[static_cast<std::size_t>(f.ws.proc.baseline.count - 1)];
    EXPECT_NEAR(p.x, c.point, 1e-9);
    EXPECT_DOUBLE_EQ(p.y, c.level) << c.point;
    EXPECT_EQ(p.sigma, 1.0);
  }
  // Nothing of the spectrum within 8 points: not added.
  EXPECT_EQ(add_baseline_point(f.ws, hz_of(-9.0)), 0);
  EXPECT_EQ(add_baseline_point(f.ws, hz_of(108.0)), 0);
  EXPECT_EQ(f.ws.proc.baseline.count, 6);
}

TEST(BaselinePoints, The200thIsRefusedAndClearEmptiesTheTable)
{
  WorkspaceFixture f;
  make_spectrum(f.ws, std::vector<std::int32_t>(512, 7));
  for (int k = 0; k < 199; ++k) ASSERT_EQ(add_baseline_point(f.ws, hz_of(k * 2.5)), 1) << k;
  EXPECT_TRUE(f.platform.messages().empty());
  EXPECT_EQ(baseline_points_text(f.ws), "199 baseline points defined");
  EXPECT_EQ(add_baseline_point(f.ws, hz_of(300.0)), 0);
  EXPECT_EQ(f.platform.messages(Icon::error), Strings{"Too many baseline points"});
  EXPECT_EQ(f.ws.proc.baseline.count, 199);

  clear_baseline_points(f.ws);
  EXPECT_EQ(f.ws.proc.baseline.count, 0);
  EXPECT_EQ(f.platform.messages().back(), "Baseline points cleared");
  EXPECT_EQ(add_baseline_point(f.ws, hz_of(300.0)), 1);
}

TEST(AutoPoints, ConstantSpectraGiveAllSixteenSegmentsAtSixFifths)
{
  struct Case {
    std::int32_t value, level;
  } cases[] = {{1000, 1200}, {-1000, -1200}, {7, 8}, {-3, -3}};
  for (const auto& c : cases) {
    const std::vector<std::int32_t> y(1024, c.value);
    const auto points = choose_baseline_points(y);
    ASSERT_EQ(points.size(), 16u) << c.value;
    for (std::size_t s = 0; s < 16; ++s) {
      EXPECT_EQ(points[s].x, 4.0 + 64.0 * s) << "ties go to the first point of the segment";
      EXPECT_EQ(points[s].y, c.level);
      EXPECT_EQ(points[s].sigma, 1.0);
    }
  }
  EXPECT_TRUE(choose_baseline_points(std::vector<std::int32_t>(1024, 0)).empty());
}

TEST(AutoPoints, SegmentsHoldingSignalAreRejected)
{
  // A small wavy baseline with the smallest |y| at a known place per segment; segments 5 and 9
  // are covered by a broad signal.
  const int n = 1600;
  std::vector<std::int32_t> y(n);
  for (int i = 0; i < n; ++i) y[static_cast<std::size_t>(i)] = 200 + (i % 100 == 37 ? -150 : 0);
  for (int i = 4 + 5 * 100; i < 4 + 6 * 100; ++i) y[static_cast<std::size_t>(i)] += 500000;
  for (int i = 4 + 9 * 100; i < 4 + 10 * 100; ++i) y[static_cast<std::size_t>(i)] += 400000;
  const auto points = choose_baseline_points(y);
  ASSERT_EQ(points.size(), 14u);
  std::size_t k = 0;
  for (int s = 0; s < 16; ++s) {
    if (s == 5 || s == 9) continue;
    const double expected = 100.0 * s + 37.0;
    EXPECT_EQ(points[k].x, expected) << "segment " << s;
    // (200 + 200 + 2 * 50 + 200 + 200) / 5
    EXPECT_EQ(points[k].y, 180.0);
    ++k;
  }
}

TEST(AutoPoints, ShortSpectraStayInsideTheArray)
{
  // 64 points: segments of 4, the last ones cut at n - 4; the last segment starts at the end.
  auto points = choose_baseline_points(std::vector<std::int32_t>(64, 100));
  ASSERT_EQ(points.size(), 15u);
  EXPECT_EQ(points.back().x, 60.0);
  // Too short for any neighbourhood.
  EXPECT_TRUE(choose_baseline_points(std::vector<std::int32_t>(6, 100)).empty());
  EXPECT_TRUE(choose_baseline_points({}).empty());
}

TEST(AbsAuto, RemovesTheBaselineOverTheWholeSpectrum)
{
  WorkspaceFixture f;
  const int n = 2048;
  // Two narrow lines; the fit sees the baseline 6/5 high, as the weights imply.
  const auto original = sampled(n, [](double i) {
    return 2000.0 + 0.9 * i + gaussian(i, 400.0, 9.0e5, 3.0) + gaussian(i, 1500.0, 7.0e5, 3.0);
  });
  make_spectrum(f.ws, original);
  f.ws.display.PlotLeftHz = hz_of(900.0);  // the displayed region does not matter here
  f.ws.display.PlotRightHz = hz_of(1000.0);
  f.ws.proc.abs_terms = 2;
  cmd_abs_auto(f.ws);
  EXPECT_EQ(f.platform.status_text, "Baseline correction complete");
  const auto after = spectrum(f.ws);
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    ASSERT_NEAR(after[k], original[k] - 1.2 * (2000.0 + 0.9 * i), 3.0) << "point " << i;
  }
  EXPECT_EQ(f.ws.proc.baseline.count, 0);
}

TEST(AbsAuto, ConstantAndZeroSpectra)
{
  {
    WorkspaceFixture f;
    make_spectrum(f.ws, std::vector<std::int32_t>(1024, 1000));
    ASSERT_EQ(abs_auto(f.ws), 1);
    for (auto v : spectrum(f.ws)) ASSERT_NEAR(v, -200, 1);
  }
  {
    WorkspaceFixture f;
    f.ws.proc.baseline.count = 7;  // user points are replaced by the (empty) choice
    make_spectrum(f.ws, std::vector<std::int32_t>(1024, 0));
    cmd_abs_auto(f.ws);
    EXPECT_EQ(f.platform.messages(Icon::error), Strings{"Too few points (<5), auto ABS aborted"});
    for (auto v : spectrum(f.ws)) ASSERT_EQ(v, 0);
    EXPECT_EQ(f.ws.proc.baseline.count, 0);
    EXPECT_NE(f.platform.status_text, "Baseline correction complete");
  }
}

TEST(AbsAutoColumn, CorrectsOneColumnOfTheRealMatrix)
{
  WorkspaceFixture f;
  auto& rr = f.ws.data.RR;
  alloc_2d(f.ws, 256, 3);
  for (std::size_t r = 0; r < 256; ++r) {
    rr.row(r)[0] = 1000;
    rr.row(r)[1] = 0;
    rr.row(r)[2] = -500;
  }
  EXPECT_EQ(abs_auto_column(f.ws, 0), 1);
  EXPECT_EQ(abs_auto_column(f.ws, 1), 0);
  EXPECT_EQ(f.platform.messages(Icon::error), Strings{"Too few points (<5), auto ABS aborted"});
  EXPECT_EQ(abs_auto_column(f.ws, 3), 0) << "no such column";
  for (std::size_t r = 0; r < 256; ++r) {
    ASSERT_NEAR(rr.row(r)[0], -200, 1);
    ASSERT_EQ(rr.row(r)[1], 0);
    ASSERT_EQ(rr.row(r)[2], -500) << "untouched";
  }
}

TEST(Drift, EqualEndsSubtractAConstant)
{
  WorkspaceFixture f;
  std::vector<std::int32_t> y(512, 300);
  for (int i = 200; i < 260; ++i) y[static_cast<std::size_t>(i)] = 90000;
  make_spectrum(f.ws, y);
  ASSERT_EQ(drift_correct(f.ws), 1);
  const auto after = spectrum(f.ws);
  for (std::size_t i = 0; i < y.size(); ++i) ASSERT_EQ(after[i], y[i] - 300) << i;
}

TEST(Drift, ARampLeavesTheOffsetOfTheLeftStretch)
{
  // y = 50 + 2i over 1024 points: stretches of 64, slope exactly 2, and the left level is the
  // mean of the first stretch (50 + 63), so 1 - 64 = -63 remains everywhere.
  std::vector<std::int32_t> y(1024);
  for (int i = 0; i < 1024; ++i) y[static_cast<std::size_t>(i)] = 50 + 2 * i;
  ASSERT_TRUE(remove_drift(y));
  for (auto v : y) ASSERT_EQ(v, -63);

  // Short spectra use stretches of 4 and need more than one stretch.
  std::vector<std::int32_t> shortest(5, 9);
  ASSERT_TRUE(remove_drift(shortest));
  EXPECT_EQ(shortest, std::vector<std::int32_t>(5, 0));
  std::vector<std::int32_t> too_short(4, 9);
  EXPECT_FALSE(remove_drift(too_short));
  EXPECT_EQ(too_short, std::vector<std::int32_t>(4, 9));
}

TEST(Drift, ColumnFormCorrectsOnlyItsColumn)
{
  WorkspaceFixture f;
  alloc_2d(f.ws, 128, 2);
  auto& rr = f.ws.data.RR;
  for (std::size_t r = 0; r < 128; ++r) {
    rr.row(r)[0] = 40 + static_cast<std::int32_t>(r % 2);
    rr.row(r)[1] = 40;
  }
  ASSERT_EQ(drift_correct_column(f.ws, 0), 1);
  EXPECT_EQ(drift_correct_column(f.ws, -1), 0);
  for (std::size_t r = 0; r < 128; ++r) {
    // Both stretches of 8 average 40.5: the constant 40 comes off.
    EXPECT_EQ(rr.row(r)[0], static_cast<std::int32_t>(r % 2));
    EXPECT_EQ(rr.row(r)[1], 40);
  }
}

TEST(BaselineCommands, SaveOnlyAfterASuccessfulCorrection)
{
  WorkspaceFixture f;
  make_spectrum(f.ws, std::vector<std::int32_t>(1024, 0));
  f.ws.live.auto_save = 1;
  f.ws.data.DataDir = f.tmp.path().string() + "/";
  const auto real_file = f.tmp / "1D_real";

  cmd_abs_auto(f.ws);  // all zero: aborted
  EXPECT_FALSE(std::filesystem::exists(real_file));

  std::fill_n(f.ws.data.SpecRe.data(), 1024, 500);
  cmd_abs_auto(f.ws);
  EXPECT_TRUE(std::filesystem::exists(real_file));
  EXPECT_EQ(f.platform.status_text, "Processed data saved to disk");
}

TEST(BaselineCommands, WithoutASpectrumNothingHappens)
{
  WorkspaceFixture f;
  for (auto command : {cmd_abs_least_squares, cmd_abs_svd, cmd_abs_auto}) command(f.ws);
  EXPECT_TRUE(f.platform.messages().empty());
  EXPECT_EQ(drift_correct(f.ws), 0);
  EXPECT_EQ(add_baseline_point(f.ws, 100.0), 0);
}

} // namespace
} // namespace vt
