#include "proc1d/kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace vt {
namespace {

constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

void expect_values(const std::vector<double>& got, const std::vector<double>& expected, double tolerance)
{
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], tolerance) << "value " << i;
}

// --- first point and DC offset ---

TEST(ScaleFirstPoint, ComplexDataScaleBothPartsOfPointZero)
{
  std::vector<double> fid = {4, 6, 8, 10};
  scale_first_point(fid, 0.5, true);
  EXPECT_EQ(fid, (std::vector<double>{2, 3, 8, 10}));
  fid = {4, 6, 8, 10};
  scale_first_point(fid, 0.5, false);
  EXPECT_EQ(fid, (std::vector<double>{2, 6, 8, 10}));
}

TEST(TailDcOffset, SumsOfTheLastEighthDividedByAnEighthOfN)
{
  // N = 16: the last N/8 = 2 values are one pair; its sums are divided by 2, not by 1 pair.
  std::vector<double> fid(16);
  for (std::size_t i = 0; i < fid.size(); ++i) fid[i] = i % 2 == 0 ? 3.0 : -1.0;
  fid[0] = 100.0;  // outside the tail: no influence
  const auto offset = tail_dc_offset(fid);
  EXPECT_DOUBLE_EQ(offset.re, 1.5);
  EXPECT_DOUBLE_EQ(offset.im, -0.5);
  remove_dc_offset(fid, offset);
  EXPECT_DOUBLE_EQ(fid[0], 98.5);
  EXPECT_DOUBLE_EQ(fid[2], 1.5);
  EXPECT_DOUBLE_EQ(fid[15], -0.5);
}

TEST(TailDcOffset, TailStartingOnAnImaginaryValueKeepsPartsApart)
{
  // N = 40: N/8 = 5, so the tail starts at value 35, an imaginary part. Only whole pairs
  // (36, 37) and (38, 39) count; real offsets must come from real values.
  std::vector<double> fid(40);
  for (std::size_t i = 0; i < fid.size(); ++i) fid[i] = i % 2 == 0 ? 10.0 : -4.0;
  const auto offset = tail_dc_offset(fid);
  EXPECT_DOUBLE_EQ(offset.re, 20.0 / 5.0);
  EXPECT_DOUBLE_EQ(offset.im, -8.0 / 5.0);
}

TEST(TailDcOffset, ShortFidsHaveNoOffset)
{
  for (std::size_t n : {0u, 1u, 7u}) {
    std::vector<double> fid(n, 9.0);
    const auto offset = tail_dc_offset(fid);
    EXPECT_EQ(offset.re, 0.0) << n;
    EXPECT_EQ(offset.im, 0.0) << n;
  }
}

// --- windows ---

TEST(Windows, ExponentialTimesComplexAndReal)
{
  // SW = 1 Hz and LB = 1/pi: weight exp(-t). Complex pairs share t = i / 2; real values each
  // have t = i / 2, so a real value decays half as fast per index as a complex pair.
  const double lb = 1.0 / M_PI;
  struct Case {
    const char* name;
    double lb;
    bool real;
    std::vector<double> expected;
  } cases[] = {
    {"LB 0 complex", 0.0, false, {1, 1, 1, 1, 1, 1, 1, 1}},
    {"LB 0 real", 0.0, true, {1, 1, 1, 1, 1, 1, 1, 1}},
    {"complex", lb, false, {1, 1, std::exp(-1.0), std::exp(-1.0), std::exp(-2.0), std::exp(-2.0), std::exp(-3.0), std::exp(-3.0)}},
    {"real", lb, true,
     {1, std::exp(-0.5), std::exp(-1.0), std::exp(-1.5), std::exp(-2.0), std::exp(-2.5), std::exp(-3.0), std::exp(-3.5)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> fid(8, 1.0);
    EXPECT_TRUE(window_em(fid, c.lb, 1.0, c.real));
    expect_values(fid, c.expected, 1e-9);
  }
}

TEST(Windows, LorentzToGaussPeaksAtGbTimesAq)
{
  // N = 64 complex values at SW = 1 Hz: AQ = 32 s; GB = 0.25 puts the maximum at t = 8 s, the
  // pair starting at value 16, with the weights symmetric around it.
  std::vector<double> fid(64, 1.0);
  ASSERT_TRUE(window_gm(fid, -1.0, 0.25, 1.0, false));
  std::size_t top = 0;
  for (std::size_t i = 0; i < fid.size(); i += 2) {
    EXPECT_EQ(fid[i], fid[i + 1]) << "pair " << i;
    if (fid[i] > fid[top]) top = i;
  }
  EXPECT_EQ(top, 16u);
  for (std::size_t d = 2; d <= 16; d += 2) EXPECT_NEAR(fid[16 - d], fid[16 + d], 1e-9 * fid[16]) << d;
  EXPECT_DOUBLE_EQ(fid[0], 1.0);
  // Real handling: value i has t = i / 2, so the maximum moves to value 16 as well but each
  // value has its own weight.
  std::vector<double> real(64, 1.0);
  ASSERT_TRUE(window_gm(real, -1.0, 0.25, 1.0, true));
  EXPECT_NE(real[16], real[17]);
  EXPECT_NEAR(real[15], real[17], 1e-9 * real[16]);
}

TEST(Windows, LorentzToGaussWithoutGaussianFractionLeavesTheFid)
{
  std::vector<double> fid(16, 2.0);
  EXPECT_FALSE(window_gm(fid, -1.0, 0.0, 1.0, false));
  EXPECT_EQ(fid, std::vector<double>(16, 2.0));
}

TEST(Windows, WeightsWithoutSpectralWidthLeaveTheFid)
{
  std::vector<double> fid(8, 2.0);
  EXPECT_FALSE(window_em(fid, 1.0, 0.0, false));
  EXPECT_FALSE(window_traf(fid, 1.0, -5.0, false));
  EXPECT_FALSE(window_trafs(fid, 1.0, std::nan(""), false));
  EXPECT_EQ(fid, std::vector<double>(8, 2.0));
}

TEST(Windows, TrafAndTrafsFollowTheirDefinitions)
{
  const double aq = 2.0;
  auto e = [](double x, double lb) { return std::exp(-3.141592654 * lb * x); };
  auto traf = [&](double t, double lb) { return e(t, lb) / (e(t, lb) * e(t, lb) + e(aq - t, lb) * e(aq - t, lb)); };
  auto trafs = [&](double t, double lb) {
    const double a = e(t, lb), b = e(aq - t, lb);
    return a * a * (a + b) / (a * a * a + b * b * b);
  };
  for (double lb : {0.0, 0.7, -1.3}) {
    for (double t : {0.0, 0.25, 1.0, 1.9, 2.0}) {
      EXPECT_NEAR(traf_weight(t, lb, aq), traf(t, lb), 1e-12 * traf(t, lb)) << lb << " " << t;
      EXPECT_NEAR(trafs_weight(t, lb, aq), trafs(t, lb), 1e-12) << lb << " " << t;
    }
  }
  // LB 0: TRAF halves, TRAFS leaves; TRAFS is 1 in the middle of the acquisition for any LB.
  EXPECT_DOUBLE_EQ(traf_weight(0.3, 0.0, aq), 0.5);
  EXPECT_DOUBLE_EQ(trafs_weight(0.3, 0.0, aq), 1.0);
  EXPECT_NEAR(trafs_weight(1.0, 5.0, aq), 1.0, 1e-12);
}

TEST(Windows, StrongLineBroadeningStaysFinite)
{
  // exp(-pi LB t) underflows to 0 here; the weights must still be numbers, not 0 / 0.
  const double aq = 3.0;
  for (double lb : {400.0, -400.0}) {
    for (double t : {0.0, 1.0, 1.5, 2.9}) {
      EXPECT_TRUE(std::isfinite(trafs_weight(t, lb, aq))) << lb << " " << t;
      EXPECT_FALSE(std::isnan(traf_weight(t, lb, aq))) << lb << " " << t;
    }
  }
  // TRAFS is bounded by 2 and its middle value stays 1.
  EXPECT_NEAR(trafs_weight(1.5, 400.0, aq), 1.0, 1e-12);
  EXPECT_LE(trafs_weight(0.1, 400.0, aq), 2.0);
}

TEST(Windows, SineBellsCountPairsFromTheEnd)
{
  const double s = std::sin(M_PI / 4);
  const double c38 = std::sin(3 * M_PI / 8);
  struct Case {
    const char* name;
    double shift;
    bool squared;
    std::vector<double> expected;  // weights of an all-ones FID of 8 values
  } cases[] = {
    // Unshifted: the last pair 0, then sin(pi * i / N) for i = 2, 4, 6 counted from the end.
    {"sine, shift 0", 0.0, false, {s, s, 1, 1, s, s, 0, 0}},
    {"squared sine, shift 0", 0.0, true, {0.5, 0.5, 1, 1, 0.5, 0.5, 0, 0}},
    // Shift 90: a cosine bell, cos(pi/2 (v + 2) / N) for the pair starting at value v.
    {"sine, shift 90", 90.0, false, {c38, c38, s, s, std::sin(M_PI / 8), std::sin(M_PI / 8), 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> fid(8, 1.0);
    if (c.squared) window_sine2(fid, c.shift);
    else window_sine(fid, c.shift);
    expect_values(fid, c.expected, 1e-9);
  }
}

TEST(Windows, CosineBellStartsNearOne)
{
  std::vector<double> fid(1024, 1.0);
  window_sine(fid, 90.0);
  EXPECT_GT(fid[0], 0.99999);
  EXPECT_EQ(fid[0], fid[1]);
  EXPECT_EQ(fid[1022], 0.0);
  EXPECT_EQ(fid[1023], 0.0);
  for (std::size_t v = 0; v + 2 < fid.size(); v += 2) EXPECT_GE(fid[v], fid[v + 2]) << "falls monotonically, " << v;
}

TEST(Windows, SineBellOfOddLengthLeavesTheFirstValue)
{
  std::vector<double> fid(5, 1.0);
  window_sine(fid, 0.0);
  EXPECT_EQ(fid[0], 1.0);
  EXPECT_EQ(fid[3], 0.0);
  EXPECT_EQ(fid[4], 0.0);
  EXPECT_NEAR(fid[1], std::sin(3.141592654 * 2 / 5), 1e-12);
}

// --- spectrum values ---

TEST(TruncateToInt32, TowardZeroAndSaturating)
{
  struct Case {
    double v;
    std::int32_t expected;
  } cases[] = {
    {2.9, 2},
    {-2.9, -2},
    {-0.5, 0},
    {2147483646.7, 2147483646},
    {2147483647.0, int_max},
    {3e9, int_max},
    {-2147483648.0, int_min},
    {-5e12, int_min},
    {std::numeric_limits<double>::infinity(), int_max},
    {-std::numeric_limits<double>::infinity(), int_min},
    {std::nan(""), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_to_int32(c.v), c.expected) << c.v;
}

TEST(TransformDivisor, LadderBoundaries)
{
  struct Case {
    double max;
    double divisor;
  } cases[] = {
    {0.0, 1},
    {2e9, 1},
    {std::nextafter(2e9, 1e300), 4},
    {std::nextafter(8e9, 0.0), 4},
    {8e9, 16},
    {std::nextafter(3.2e10, 0.0), 16},
    {3.2e10, 64},
    {std::nextafter(1.28e11, 0.0), 64},
    {1.28e11, 1000},
    {1e15, 1000},
    {std::numeric_limits<double>::infinity(), 1000},
  };
  for (const auto& c : cases) EXPECT_EQ(transform_divisor_for(c.max), c.divisor) << c.max;
}

TEST(MaxAbsValue, LargestMagnitudeIgnoringNan)
{
  EXPECT_EQ(max_abs_value(std::vector<double>{1.0, -7.5, std::nan(""), 3.0}), 7.5);
  EXPECT_EQ(max_abs_value(std::vector<double>{}), 0.0);
}

TEST(MaxAbsValue, FindsTheLargestAtEveryPositionAmongNans)
{
  // Lengths around a multiple of four, the largest magnitude (negative) at each index in turn and
  // NaN at every third index elsewhere.
  for (std::size_t n : {1u, 4u, 7u, 9u}) {
    for (std::size_t at = 0; at < n; ++at) {
      std::vector<double> values(n);
      for (std::size_t i = 0; i < n; ++i) values[i] = i % 3 == 1 ? std::nan("") : 0.5 * static_cast<double>(i);
      values[at] = -100.0;
      EXPECT_EQ(max_abs_value(values), 100.0) << "n " << n << " largest at " << at;
    }
  }
}

TEST(StoreSpectrum, ComplexTransformSwapsHalves)
{
  // FFT point p holds (10 p, -p); spectrum point k takes p = k + 4 for k < 4, else k - 4.
  std::vector<double> fft;
  for (int p = 0; p < 8; ++p) {
    fft.push_back(10.0 * p);
    fft.push_back(-p);
  }
  std::vector<std::int32_t> re(8), im(8);
  store_swapped_halves(fft, re, im, 1.0);
  EXPECT_EQ(re, (std::vector<std::int32_t>{40, 50, 60, 70, 0, 10, 20, 30}));
  EXPECT_EQ(im, (std::vector<std::int32_t>{-4, -5, -6, -7, 0, -1, -2, -3}));
  // A divisor divides before truncating toward zero.
  store_swapped_halves(fft, re, im, 4.0);
  EXPECT_EQ(re, (std::vector<std::int32_t>{10, 12, 15, 17, 0, 2, 5, 7}));
  EXPECT_EQ(im, (std::vector<std::int32_t>{-1, -1, -1, -1, 0, 0, 0, -0}));
}

TEST(StoreSpectrum, RealTransformTakesTheFirstHalfReversed)
{
  // An 8-point transform of sequential data fills a 4-point spectrum from points 3, 2, 1, 0.
  std::vector<double> fft;
  for (int p = 0; p < 8; ++p) {
    fft.push_back(10.0 * p);
    fft.push_back(p + 0.5);
  }
  std::vector<std::int32_t> re(4), im(4);
  store_reversed_first_half(fft, re, im, 1.0);
  EXPECT_EQ(re, (std::vector<std::int32_t>{30, 20, 10, 0}));
  EXPECT_EQ(im, (std::vector<std::int32_t>{3, 2, 1, 0}));
}

TEST(StoreSpectrum, ValuesBeyondTheLadderSaturate)
{
  const std::vector<double> fft = {5e12, -5e12, std::nan(""), 1.0};
  std::vector<std::int32_t> re(2), im(2);
  store_swapped_halves(fft, re, im, 1000.0);
  EXPECT_EQ(re, (std::vector<std::int32_t>{0, int_max}));
  EXPECT_EQ(im, (std::vector<std::int32_t>{0, int_min}));
}

TEST(StoreSpectrum, ShortTransformCountsAsZeros)
{
  std::vector<std::int32_t> re(4, 9), im(4, 9);
  store_swapped_halves(std::vector<double>{1, 2, 3, 4}, re, im, 1.0);
  EXPECT_EQ(re, (std::vector<std::int32_t>{0, 0, 1, 3}));
  EXPECT_EQ(im, (std::vector<std::int32_t>{0, 0, 2, 4}));
}

TEST(SpreadRealToComplex, MovesValuesToRealPartsFromTheTop)
{
  std::vector<double> buffer = {1, 2, 3, 0, 0, 0, 0, 0};
  spread_real_to_complex(buffer, 3);
  EXPECT_EQ(buffer, (std::vector<double>{1, 0, 2, 0, 3, 0, 0, 0}));
  std::vector<double> small = {1, 2, 3};
  spread_real_to_complex(small, 3);  // room for one complex point only
  EXPECT_EQ(small, (std::vector<double>{1, 0, 3}));
}

// --- spectrum lines ---

TEST(RotateGroupDelay, StartsAtTheLeftEndAndNegatesTheImaginaryPart)
{
  // 720 degrees over 8 points: point k is turned by 90 k degrees. At k = 0 only the sign of the
  // imaginary part changes; at k = 1 (90 degrees) re' = im and im' = re.
  std::vector<std::int32_t> re(8, 1000), im(8, 300);
  rotate_group_delay(re, im, 720.0);
  EXPECT_EQ(re[0], 1000);
  EXPECT_EQ(im[0], -300);
  EXPECT_NEAR(re[1], 300, 1);
  EXPECT_NEAR(im[1], 1000, 1);
  EXPECT_NEAR(re[2], -1000, 1);  // 180 degrees: re' = -re, im' = im
  EXPECT_NEAR(im[2], 300, 1);
}

TEST(RotatePhase, PivotAtTheLeftEnd)
{
  // First-order phase alone leaves point 0; 360 degrees over 4 points turns point 2 by 180.
  std::vector<std::int32_t> re = {1000, 1000, 1000, 1000}, im = {200, 200, 200, 200};
  rotate_phase(re, im, 0.0, 360.0);
  EXPECT_EQ(re[0], 1000);
  EXPECT_EQ(im[0], 200);
  EXPECT_NEAR(re[1], -200, 1);  // 90 degrees: re' = -im, im' = re
  EXPECT_NEAR(im[1], 1000, 1);
  EXPECT_NEAR(re[2], -1000, 1);
  EXPECT_NEAR(im[2], -200, 1);
  // Zero order turns every point alike.
  std::vector<std::int32_t> re0 = {1000, -500}, im0 = {0, 0};
  rotate_phase(re0, im0, 90.0, 0.0);
  EXPECT_NEAR(re0[0], 0, 1);
  EXPECT_NEAR(im0[0], 1000, 1);
  EXPECT_NEAR(im0[1], -500, 1);
}

TEST(RotatePhase, SaturatesInsteadOfWrapping)
{
  // 45 degrees on (max, max) gives |re + i im| * sqrt(2) in the imaginary part: beyond 2^31.
  std::vector<std::int32_t> re = {int_max}, im = {int_max};
  rotate_phase(re, im, 45.0, 0.0);
  EXPECT_EQ(im[0], int_max);
  EXPECT_NEAR(re[0], 0, 5000);
}

TEST(ReverseLine, SwapsEndForEnd)
{
  std::vector<std::int32_t> re = {1, 2, 3, 4, 5}, im = {-1, -2, -3, -4, -5};
  reverse_line(re, im);
  EXPECT_EQ(re, (std::vector<std::int32_t>{5, 4, 3, 2, 1}));
  EXPECT_EQ(im, (std::vector<std::int32_t>{-5, -4, -3, -2, -1}));
}

// --- long lines against the per-point formulas ---
// The windows and rotations compute most points from their neighbours' factors; over thousands of
// points (many stretches, odd lengths) every point must still match its own direct formula.

TEST(Windows, LongFidsMatchTheWeightOfEachPoint)
{
  const double sw = 1000.0;
  struct Case {
    const char* name;
    bool gm;
    double lb;
    double gb;
    bool real;
    std::size_t n;
  } cases[] = {
    {"EM pairs", false, 3.0, 0.0, false, 6001},
    {"EM real", false, 3.0, 0.0, true, 5999},
    {"EM negative LB", false, -2.5, 0.0, false, 4096},
    {"EM decaying below the smallest double", false, 60.0, 0.0, false, 8000},
    {"EM decaying fast", false, 900.0, 0.0, false, 4000},
    {"EM growing beyond the largest double", false, -60.0, 0.0, true, 8000},
    {"EM growing fast", false, -900.0, 0.0, true, 4000},
    {"GM pairs", true, -4.0, 0.3, false, 6001},
    {"GM real", true, -4.0, 0.3, true, 5999},
    {"GM steep", true, -300.0, 0.05, false, 8192},
    {"GM far beyond the range of doubles", true, -3183.0, 0.244, false, 8192},
    {"GM dipping below the smallest double", true, 37.2, 0.9, false, 28000},
  };
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1.0e5, 1.0e5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> fid(c.n);
    for (auto& v : fid) v = u(rng);
    const auto original = fid;
    const double aq = static_cast<double>(c.n) / (2.0 * sw);
    ASSERT_TRUE(c.gm ? window_gm(fid, c.lb, c.gb, sw, c.real) : window_em(fid, c.lb, sw, c.real));
    for (std::size_t i = 0; i < c.n; ++i) {
      const std::size_t first = c.real ? i : i - i % 2;
      const double t = static_cast<double>(first) / (2.0 * sw);
      const double w = c.gm ? gm_weight(t, c.lb, c.gb, aq) : em_weight(t, c.lb);
      const double expected = original[i] * w;
      if (!std::isfinite(expected) || expected == 0.0) ASSERT_EQ(fid[i], expected) << "value " << i;
      else ASSERT_NEAR(fid[i], expected, 1e-12 * std::fabs(expected)) << "value " << i;
    }
  }
}

// The integer result of a rotation must be the truncation of the per-point formula; it may differ
// by one only where that value lies within 1e-9 (relative) of an integer.
void expect_truncation_of(std::int32_t got, double exact, std::size_t k)
{
  const auto expected = truncate_to_int32(exact);
  if (got == expected) return;
  EXPECT_EQ(std::abs(static_cast<long long>(got) - expected), 1) << "point " << k << " exact " << exact;
  EXPECT_LE(std::fabs(exact - std::round(exact)), 1e-9 * std::max(1.0, std::fabs(exact)))
      << "point " << k << " exact " << exact;
}

TEST(RotatePhase, LongLinesMatchTheAngleOfEachPoint)
{
  struct Case {
    double ph0;
    double ph1;
    std::size_t n;
  } cases[] = {{35.0, -12.0, 65536}, {-170.0, 7200.0, 5000}, {0.0, 360.0, 257}, {90.0, 0.0, 1000}, {12.5, -30000.0, 4099}};
  std::mt19937 rng(5);
  std::uniform_int_distribution<std::int32_t> u(-100000, 100000);
  for (const auto& c : cases) {
    SCOPED_TRACE("ph0 " + std::to_string(c.ph0) + " ph1 " + std::to_string(c.ph1) + " n " + std::to_string(c.n));
    std::vector<std::int32_t> re(c.n), im(c.n);
    for (std::size_t k = 0; k < c.n; ++k) re[k] = u(rng), im[k] = u(rng);
    const auto re0 = re;
    const auto im0 = im;
    rotate_phase(re, im, c.ph0, c.ph1);
    for (std::size_t k = 0; k < c.n; ++k) {
      const double phi = (static_cast<double>(k) / static_cast<double>(c.n) * c.ph1 + c.ph0) * degree_factor;
      expect_truncation_of(re[k], std::cos(phi) * re0[k] - std::sin(phi) * im0[k], k);
      expect_truncation_of(im[k], std::sin(phi) * re0[k] + std::cos(phi) * im0[k], k);
    }
  }
}

TEST(RotateGroupDelay, LongLinesMatchTheAngleOfEachPoint)
{
  std::mt19937 rng(9);
  std::uniform_int_distribution<std::int32_t> u(-100000, 100000);
  for (const double degrees : {-25596.0, 24318.0, 720.0}) {
    for (const std::size_t n : {std::size_t{32768}, std::size_t{1000}}) {
      SCOPED_TRACE("degrees " + std::to_string(degrees) + " n " + std::to_string(n));
      std::vector<std::int32_t> re(n), im(n);
      for (std::size_t k = 0; k < n; ++k) re[k] = u(rng), im[k] = u(rng);
      const auto re0 = re;
      const auto im0 = im;
      rotate_group_delay(re, im, degrees);
      for (std::size_t k = 0; k < n; ++k) {
        const double phi = degrees * (static_cast<double>(k) / static_cast<double>(n)) * degree_factor;
        expect_truncation_of(re[k], std::cos(phi) * re0[k] + std::sin(phi) * im0[k], k);
        expect_truncation_of(im[k], std::sin(phi) * re0[k] - std::cos(phi) * im0[k], k);
      }
    }
  }
}

} // namespace
} // namespace vt
