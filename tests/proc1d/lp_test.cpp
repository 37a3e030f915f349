#include "proc1d/lp.h"
#include "proc1d/lp_ops.h"

#include "core/open_data_set.h"
#include "core/processing_settings.h"
#include "import/register_readers.h"
#include "proc1d/commands.h"
#include "proc1d/kernels.h"
#include "proc1d/transform.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace vt {
namespace {

namespace fs = std::filesystem;
using Complex = std::complex<double>;
constexpr double pi = 3.14159265358979323846;

// Coefficients a[0..m] of the product of (z - r) over the roots.
std::vector<Complex> polynomial_of(const std::vector<Complex>& roots)
{
  std::vector<Complex> a{1.0};
  for (const Complex& r : roots) {
    std::vector<Complex> next(a.size() + 1, 0.0);
    for (std::size_t i = 0; i < a.size(); ++i) {
      next[i + 1] += a[i];
      next[i] -= r * a[i];
    }
    a = next;
  }
  return a;
}

// Interleaved (re, im) values of a sum of damped complex lines; line k is amp * r^t e^(i w t).
struct Line {
  double amp;
  double r;
  double w;
};

std::vector<double> interleaved(const std::vector<Line>& lines, std::size_t points)
{
  std::vector<double> v(2 * points);
  for (std::size_t t = 0; t < points; ++t) {
    Complex z = 0.0;
    for (const auto& l : lines) z += l.amp * std::pow(l.r, double(t)) * std::polar(1.0, l.w * double(t));
    v[2 * t] = z.real();
    v[2 * t + 1] = z.imag();
  }
  return v;
}

const std::vector<Line> two_lines = {{1.0e6, 0.985, 0.61}, {4.0e5, 0.97, -1.37}};

double relative_difference(const std::vector<double>& a, const std::vector<double>& b)
{
  double diff = 0.0, norm = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff += (a[i] - b[i]) * (a[i] - b[i]);
    norm += b[i] * b[i];
  }
  return std::sqrt(diff / norm);
}

TEST(PolyRoots, FindsKnownRootsSortedByRealPart)
{
  struct Case {
    const char* name;
    std::vector<Complex> roots;  // sorted by real part
    double tolerance;
  };
  const Case cases[] = {
    {"real", {-2.0, 0.5, 1.0, 3.0}, 1e-12},
    {"complex pairs", {{-0.3, -0.9}, {-0.3, 0.9}, {0.5, -0.8}, {0.5, 0.8}, 2.0}, 1e-12},
    // A double root is only determined to about the square root of the rounding error.
    {"double root", {-1.0, 0.5, 0.5}, 1e-7},
    {"complex leading coefficient", {{0.0, 1.0}, {1.0, -1.0}}, 1e-12},
  };
  for (const auto& c : cases) {
    for (bool polish : {false, true}) {
      test::RecordingPlatform sink;
      auto a = polynomial_of(c.roots);
      // A leading coefficient other than 1 has the same roots.
      for (auto& v : a) v *= Complex(2.0, -1.0);
      std::vector<Complex> found(c.roots.size());
      poly_roots(a, found, polish, sink);
      for (std::size_t i = 0; i < found.size(); ++i) {
        // Conjugates share their real part, so their order is open.
        const auto nearest = std::min_element(found.begin(), found.end(), [&](Complex p, Complex q) {
          return std::abs(p - c.roots[i]) < std::abs(q - c.roots[i]);
        });
        EXPECT_LT(std::abs(*nearest - c.roots[i]), c.tolerance) << c.name << " root " << i << " polish " << polish;
        if (i > 0) {
          EXPECT_LE(found[i - 1].real(), found[i].real()) << c.name;
        }
      }
      EXPECT_TRUE(sink.calls.empty()) << c.name;
    }
  }
  // Nearly real roots are made exactly real.
  test::RecordingPlatform sink;
  std::vector<Complex> found(2);
  poly_roots(polynomial_of({0.25, 4.0}), found, true, sink);
  EXPECT_EQ(found[0].imag(), 0.0);
  EXPECT_EQ(found[1].imag(), 0.0);
}

TEST(Laguer, ConvergesFromZeroAndGivesUpOnGarbage)
{
  test::RecordingPlatform sink;
  const auto a = polynomial_of({{0.3, 0.4}, -2.0, 5.0});
  Complex x = 0.0;
  const int its = laguer(a, x, true, sink);
  EXPECT_LT(std::abs(x - Complex(0.3, 0.4)), 1e-12);
  EXPECT_GT(its, 0);
  EXPECT_LT(its, 100);
  EXPECT_TRUE(sink.calls.empty());

  // Coefficients that are not numbers never converge: the limit is reported, the estimate kept.
  const std::vector<Complex> bad = {std::numeric_limits<double>::quiet_NaN(), 1.0, 1.0};
  Complex y = 0.0;
  EXPECT_EQ(laguer(bad, y, false, sink), 100);
  EXPECT_EQ(sink.messages(Icon::error), std::vector<std::string>{"Iteration limit exceeded in laguer()"});
}

TEST(ReflectRoots, MovesOutsideRootsInsideAndKeepsInsideOnes)
{
  struct Case {
    const char* name;
    std::vector<Complex> roots;
    std::vector<Complex> reflected;
  };
  const Case cases[] = {
    {"real", {1.25, 0.5}, {0.8, 0.5}},
    {"complex pair", {std::polar(1.1, 0.7), std::polar(1.1, -0.7), -0.2},
     {std::polar(1.0 / 1.1, 0.7), std::polar(1.0 / 1.1, -0.7), -0.2}},
    {"all inside", {0.9, {0.1, 0.6}, {0.1, -0.6}}, {0.9, {0.1, 0.6}, {0.1, -0.6}}},
  };
  for (const auto& c : cases) {
    // d from a(z) = z^m - sum d[j] z^(m-1-j): a[m-1-j] = -d[j].
    auto coefficients_of = [](const std::vector<Complex>& roots) {
      const auto a = polynomial_of(roots);
      const std::size_t m = roots.size();
      std::vector<double> d(m);
      for (std::size_t j = 0; j < m; ++j) d[j] = -a[m - 1 - j].real();
      return d;
    };
    test::RecordingPlatform sink;
    auto d = coefficients_of(c.roots);
    const auto expected = coefficients_of(c.reflected);
    ASSERT_TRUE(reflect_roots(d, sink)) << c.name;
    for (std::size_t j = 0; j < d.size(); ++j) EXPECT_NEAR(d[j], expected[j], 1e-12) << c.name << " d" << j;
  }
}

TEST(ReflectRoots, RefusesMoreCoefficientsThanTheRootArraysHold)
{
  test::RecordingPlatform sink;
  std::vector<double> d(lp_max_reflected_coefficients + 1, 0.001);
  const auto before = d;
  EXPECT_FALSE(reflect_roots(d, sink));
  EXPECT_EQ(d, before);

  // The largest order allowed still works: z^99 - 2 z^98 has the root 2 (and 0, 98 times),
  // which becomes 0.5.
  std::vector<double> largest(lp_max_reflected_coefficients, 0.0);
  largest[0] = 2.0;
  EXPECT_TRUE(reflect_roots(largest, sink));
  EXPECT_NEAR(largest[0], 0.5, 1e-12);
  for (std::size_t j = 1; j < largest.size(); ++j) EXPECT_NEAR(largest[j], 0.0, 1e-12) << j;

  std::vector<double> not_numbers = {std::numeric_limits<double>::infinity(), 0.5};
  EXPECT_FALSE(reflect_roots(not_numbers, sink));
  EXPECT_TRUE(sink.calls.empty());
}

TEST(BurgCoefficients, RecoverAnAutoregressionAndSurviveShortInput)
{
  // x_t = 1.6 x_(t-1) - 0.8 x_(t-2) + e_t driven by unit white noise: Burg finds both
  // coefficients, and the residual mean square is the noise power.
  std::mt19937 generator(7);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<double> x = {0.0, 0.0};
  for (int t = 2; t < 20000; ++t) x.push_back(1.6 * x[t - 1] - 0.8 * x[t - 2] + noise(generator));
  std::vector<double> d(2);
  const double ms = burg_coefficients(x, d);
  EXPECT_NEAR(d[0], 1.6, 0.02);
  EXPECT_NEAR(d[1], -0.8, 0.02);
  EXPECT_NEAR(ms, 1.0, 0.05);

  // More coefficients than values, and all-zero data: finite coefficients, no division by zero.
  for (const std::vector<double>& input : {std::vector<double>{1.0, 2.0, 0.5}, std::vector<double>(10, 0.0),
                                           std::vector<double>{}}) {
    std::vector<double> many(6, 99.0);
    burg_coefficients(input, many);
    for (double v : many) EXPECT_TRUE(std::isfinite(v));
  }
}

TEST(LpExtrapolate, PushesEachNewValueInFront)
{
  const std::vector<double> x = {5.0, 1.0, 2.0};
  const std::vector<double> d = {1.0, 10.0};  // x_t = x_(t-1) + 10 x_(t-2)
  std::vector<double> future(3);
  lp_extrapolate(x, d, future);
  EXPECT_EQ(future, (std::vector<double>{12.0, 32.0, 152.0}));
  // Fewer values than coefficients: nothing before the first value.
  std::vector<double> one(1);
  lp_extrapolate(std::vector<double>{3.0}, d, one);
  EXPECT_EQ(one[0], 3.0);
}

// The forward edge cases, each on a sequence continued by lp_forward_extend: the first `length`
// values are given and the rest compared with the true continuation.
TEST(LpForward, EdgeCases)
{
  const double r = 0.97;
  const double phase = 0.4;
  // One decaying complex exponential of frequency 0: both parts are pure decays.
  const std::vector<Line> decay = {{1000.0, r, 0.0}};
  auto rotated = [&](std::vector<double> v) {
    for (std::size_t i = 0; i < v.size(); i += 2) {
      const Complex z = Complex(v[i], v[i + 1]) * std::polar(1.0, phase);
      v[i] = z.real();
      v[i + 1] = z.imag();
    }
    return v;
  };
  const auto signal = rotated(interleaved(decay, 96));
  const std::size_t given = 128;  // 64 complex points
  // Burg's one coefficient for a decay of ratio r is 2 r / (1 + r^2).
  const double burg_ratio = 2.0 * r / (1.0 + r * r);

  struct Case {
    const char* name;
    LpForwardSettings s;
    std::vector<double> expected;  // values from `given` on
  };
  std::vector<double> burg(signal.begin() + given, signal.end());
  for (std::size_t i = 0; i < burg.size(); ++i)
    burg[i] = signal[given - 2 + i % 2] * std::pow(burg_ratio, double(i / 2 + 1));
  std::vector<double> growing(signal.begin() + given, signal.end());
  for (std::size_t i = 0; i < growing.size(); ++i)
    growing[i] = signal[given - 2 + i % 2] * std::pow(1.0 / r, double(i / 2 + 1));
  const std::vector<double> truth(signal.begin() + given, signal.end());

  const Case cases[] = {
    {"Burg M = 1 continues the decay in phase", {1, 64, lp_method_burg, lp_type_complex, false}, burg},
    // The SVD fit is a backward relation: its root 1/r continues the decay as growth ...
    {"SVD without reflection grows", {1, 64, lp_method_svd, lp_type_complex, false}, growing},
    // ... which reflection turns into the decay itself.
    {"SVD with reflection decays", {1, 64, lp_method_svd, lp_type_complex, true}, truth},
  };
  for (const auto& c : cases) {
    test::RecordingPlatform sink;
    std::vector<double> buffer(signal.size(), 0.0);
    std::copy_n(signal.begin(), given, buffer.begin());
    EXPECT_EQ(lp_forward_extend(buffer, given, c.s, sink), signal.size()) << c.name;
    const std::vector<double> got(buffer.begin() + given, buffer.end());
    EXPECT_LT(relative_difference(got, c.expected), 1e-9) << c.name;
    EXPECT_TRUE(sink.calls.empty()) << c.name;
  }
  EXPECT_GT(burg_ratio, r);
  EXPECT_LT(burg_ratio, 1.0);
}

TEST(LpForward, SvdWithReflectionContinuesTwoDampedLines)
{
  const auto signal = interleaved(two_lines, 160);
  for (std::int32_t type : {lp_type_complex, lp_type_real}) {
    test::RecordingPlatform sink;
    std::vector<double> buffer(signal.size(), 0.0);
    std::copy_n(signal.begin(), 256, buffer.begin());
    // Each part of two lines needs four roots; as one interleaved sequence, eight.
    const std::int32_t m = type == lp_type_complex ? 4 : 8;
    EXPECT_EQ(lp_forward_extend(buffer, 256, {m, 64, lp_method_svd, type, true}, sink), 320u);
    EXPECT_LT(relative_difference(buffer, signal), 1e-8) << "type " << type;
  }
}

TEST(LpForward, AppendsNoMoreThanTheBufferHoldsAndRealTypeStartsAtTheLastValue)
{
  const auto signal = interleaved(two_lines, 64);
  struct Case {
    const char* name;
    std::int32_t type;
    std::size_t length;
    std::int32_t predicted;
    std::size_t capacity;
    std::size_t new_length;
  };
  const Case cases[] = {
    {"complex, cut at the end", lp_type_complex, 96, 1000, 120, 120},
    {"complex, odd capacity keeps whole points", lp_type_complex, 96, 1000, 121, 120},
    {"complex, odd P", lp_type_complex, 96, 7, 128, 102},
    {"real, cut at the end", lp_type_real, 96, 1000, 111, 111},
    {"real, odd length", lp_type_real, 95, 5, 128, 100},
    {"full buffer", lp_type_real, 128, 16, 128, 128},
  };
  for (const auto& c : cases) {
    test::RecordingPlatform sink;
    // A guard region after the buffer must stay untouched.
    std::vector<double> store(c.capacity + 8, -7.0);
    std::fill_n(store.begin(), c.capacity, 0.0);
    std::copy_n(signal.begin(), c.length, store.begin());
    const std::span<double> buffer(store.data(), c.capacity);
    EXPECT_EQ(lp_forward_extend(buffer, c.length, {8, c.predicted, lp_method_burg, c.type, false}, sink), c.new_length)
      << c.name;
    for (std::size_t i = c.capacity; i < store.size(); ++i) EXPECT_EQ(store[i], -7.0) << c.name;
    for (std::size_t i = 0; i < c.length; ++i) ASSERT_EQ(store[i], signal[i]) << c.name;
    for (std::size_t i = c.length; i < c.new_length; ++i) EXPECT_NE(store[i], 0.0) << c.name << " value " << i;
    for (std::size_t i = c.new_length; i < c.capacity; ++i) EXPECT_EQ(store[i], 0.0) << c.name << " value " << i;
  }
}

TEST(LpBackward, RebuildsTheFirstValuesOfTwoLines)
{
  const auto signal = interleaved(two_lines, 256);
  test::RecordingPlatform sink;
  auto y = signal;
  std::fill_n(y.begin(), 8, 12345.0);
  EXPECT_EQ(lp_backward(y, 64, 16, 8, sink), LpFit::done);
  EXPECT_LT(relative_difference(std::vector<double>(y.begin(), y.begin() + 8),
                                std::vector<double>(signal.begin(), signal.begin() + 8)),
            1e-6);
  EXPECT_TRUE(std::equal(y.begin() + 8, y.end(), signal.begin() + 8));
  EXPECT_TRUE(sink.calls.empty());
}

TEST(LpBackward, EdgeCasesLeaveTheValuesAlone)
{
  const auto signal = interleaved(two_lines, 32);
  struct Case {
    const char* name;
    std::int32_t input, coefficients, predicted;
    LpFit fit;
  };
  const Case cases[] = {
    {"nothing to predict", 16, 8, 0, LpFit::done},
    {"fit beyond the values", 40, 16, 9, LpFit::too_few_values},
    {"just beyond", 48, 8, 9, LpFit::too_few_values},
  };
  for (const auto& c : cases) {
    test::RecordingPlatform sink;
    auto y = signal;
    EXPECT_EQ(lp_backward(y, c.input, c.coefficients, c.predicted, sink), c.fit) << c.name;
    EXPECT_EQ(y, signal) << c.name;
  }
  // A fit that cannot be decomposed predicts nothing: the rebuilt values are 0.
  {
    test::RecordingPlatform sink;
    auto y = signal;
    y[20] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(lp_backward(y, 16, 8, 4, sink), LpFit::no_convergence);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(y[i], 0.0) << i;
    EXPECT_EQ(sink.messages(Icon::information), std::vector<std::string>{"No convergence in 30 SVDCMP iterations"});
  }
  // The last row that fits reaches the last value.
  test::RecordingPlatform sink;
  auto y = signal;
  y[0] = 0.0;
  EXPECT_EQ(lp_backward(y, 48, 8, 8, sink), LpFit::done);
  EXPECT_NEAR(y[0], signal[0], 1e-6 * std::fabs(signal[0]));
}

TEST(LpForwardWindow, ContinuesTwoLinesFromTheLastValues)
{
  const auto signal = interleaved(two_lines, 200);
  test::RecordingPlatform sink;
  std::vector<double> y(signal.begin(), signal.begin() + 360);
  std::fill(y.begin() + 300, y.end(), 0.0);
  EXPECT_EQ(lp_forward_window(y, 300, 64, 16, 0.001, sink), LpFit::done);
  EXPECT_LT(relative_difference(y, std::vector<double>(signal.begin(), signal.begin() + 360)), 1e-6);

  // The fit needs input + coefficients values: one fewer refuses and changes nothing.
  std::vector<double> short_y(signal.begin(), signal.begin() + 100);
  const auto before = short_y;
  EXPECT_EQ(lp_forward_window(short_y, 79, 64, 16, 0.001, sink), LpFit::too_few_values);
  EXPECT_EQ(short_y, before);
  EXPECT_EQ(lp_forward_window(short_y, 80, 64, 16, 0.001, sink), LpFit::done);
  EXPECT_TRUE(sink.calls.empty());
}

// --- the operations over the workspace ---

// Two damped lines: complex points for simultaneous data, real samples for sequential data.
double line_part(std::size_t t, bool imaginary)
{
  const std::complex<double> z = 1.0e6 * std::pow(0.985, double(t)) * std::polar(1.0, 0.61 * double(t)) +
                                 4.0e5 * std::pow(0.97, double(t)) * std::polar(1.0, -1.37 * double(t));
  return imaginary ? z.imag() : z.real();
}

// The true FID values 0..count-1 as the FID work buffer holds them after a read: interleaved
// complex points, or real samples with the receiver-phase pattern + - - + of sequential data.
std::vector<double> true_fid(std::size_t count, bool sequential)
{
  std::vector<double> v(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (!sequential) {
      v[i] = line_part(i / 2, i % 2 == 1);
    } else {
      v[i] = line_part(i, false);
      if (i % 4 == 1 || i % 4 == 2) v[i] = -v[i];
    }
  }
  return v;
}

// A Bruker 1D data set of TD values, written with the sign pattern undone for sequential data.
struct LpFixture : test::WorkspaceFixture {
  LpFixture()
  {
    register_readers(ws.loaders);
    ws.live.auto_load = 0;
    ws.live.auto_save = 0;
  }

  bool open(std::size_t td, int si, bool sequential = false, std::size_t corrupted = 0)
  {
    auto values = true_fid(td, sequential);
    std::vector<std::int32_t> raw(td);
    for (std::size_t i = 0; i < td; ++i) {
      const bool flipped = sequential && (i % 4 == 1 || i % 4 == 2);
      raw[i] = static_cast<std::int32_t>(std::lround(flipped ? -values[i] : values[i]));
      if (i < corrupted) raw[i] = 77777;
    }
    const fs::path dir = tmp / "lp/1";
    test::write_bytes(dir / "acqus", "##$TD= " + std::to_string(td) + "\n##$SW= 10.0\n##$SFO1= 400.0\n##$BYTORDA= 0\n" +
                                         "##$AQ_mod= " + (sequential ? "2" : "1") + "\n##$DECIM= 1\n##$DTYPA= 0\n##END=\n");
    test::write_bytes(dir / "pdata/1/procs", "##$SI= " + std::to_string(si) + "\n##$SF= 400.0\n##END=\n");
    test::write_bytes(dir / "fid", test::int32_le(raw));
    const bool opened = open_document(ws, (dir / "fid").string()) == 1;
    platform.calls.clear();
    platform.redraws = 0;
    return opened;
  }

  std::vector<double> fid() const
  {
    const auto& d = ws.data;
    return std::vector<double>(d.FidWork.data(), d.FidWork.data() + std::min(d.FidLength, d.FidWork.size()));
  }
  std::vector<std::int32_t> re() const { return {ws.data.SpecRe.data(), ws.data.SpecRe.data() + ws.data.SpecRe.size()}; }
};

// What prepare_fid makes of the given values.
std::vector<double> prepared(std::vector<double> v, double first_point, bool complex_data)
{
  scale_first_point(v, first_point, complex_data);
  remove_dc_offset(v, tail_dc_offset(v));
  return v;
}

TEST(LpOperations, PredictTheTrueFidAndKeepItForTheTransform)
{
  struct Case {
    const char* name;
    std::function<void(Workspace&)> run;
    std::function<void(ProcessingSettings&)> settings;
    bool sequential;
    std::size_t td;
    int si;
    std::size_t corrupted;   // leading raw values written wrong
    std::size_t left_shift;  // points
    std::size_t length;      // FID length afterwards
    const char* status;
  };
  const Case cases[] = {
    {"forward, complex, SVD with reflection", cmd_lp_forward,
     [](ProcessingSettings& s) { s.lp_coefficients = 4, s.lp_predicted = 128, s.lp_reflect_roots = true; }, false, 256,
     256, 0, 0, 384, "LP processing complete"},
    // The prediction starts right after the measured values, not after the zeros a left shift
    // leaves at the end.
    {"forward after a left shift", cmd_lp_forward,
     [](ProcessingSettings& s) { s.lp_coefficients = 4, s.lp_predicted = 64, s.lp_reflect_roots = true; }, false, 256,
     256, 0, 3, 314, "LP processing complete"},
    {"forward, full buffer", cmd_lp_forward,
     [](ProcessingSettings& s) { s.lp_coefficients = 4, s.lp_predicted = 512, s.lp_reflect_roots = true; }, false, 200,
     128, 0, 0, 256, "LP processing complete"},
    // Real samples carry the receiver-phase pattern, and the prediction continues it.
    {"forward, real type on sequential data", cmd_lp_forward,
     [](ProcessingSettings& s) {
       s.lp_coefficients = 8, s.lp_predicted = 56, s.lp_reflect_roots = true, s.lp_type = lp_type_real;
     },
     true, 200, 128, 0, 0, 256, "LP processing complete"},
    // The buffer holds 4 SI sequential samples, but a transform takes 2 SI of them.
    {"forward, real type on sequential data, full", cmd_lp_forward,
     [](ProcessingSettings& s) {
       s.lp_coefficients = 8, s.lp_predicted = 100, s.lp_reflect_roots = true, s.lp_type = lp_type_real;
     },
     true, 200, 128, 0, 0, 256, "LP processing complete"},
    {"backward", cmd_lp_backward,
     [](ProcessingSettings& s) { s.lp_back_input = 64, s.lp_back_coefficients = 16, s.lp_back_predicted = 8; }, false,
     256, 256, 8, 0, 256, "LP (back) processing complete"},
    {"forward over the last input points", cmd_lp_forward_window,
     [](ProcessingSettings& s) { s.lp_coefficients = 16, s.lp_predicted = 128, s.lp_input = 64; }, false, 256, 256,
     0, 0, 384, "LP processing complete"},
  };
  for (const auto& c : cases) {
    LpFixture f;
    ASSERT_TRUE(f.open(c.td, c.si, c.sequential, c.corrupted)) << c.name;
    c.settings(f.ws.proc);
    f.ws.proc.left_shift = static_cast<std::int32_t>(c.left_shift);
    c.run(f.ws);

    const std::size_t skip = (c.sequential ? 1 : 2) * c.left_shift;
    const auto expected = prepared(
      [&] {
        auto v = true_fid(c.length + skip, c.sequential);
        return std::vector<double>(v.begin() + static_cast<std::ptrdiff_t>(skip), v.end());
      }(),
      f.ws.proc.f2_first_point, !c.sequential);
    ASSERT_EQ(f.ws.data.FidLength, c.length) << c.name;
    EXPECT_LT(relative_difference(f.fid(), expected), 1e-5) << c.name;
    EXPECT_EQ(f.platform.status_text, c.status) << c.name;
    EXPECT_TRUE(f.platform.messages().empty()) << c.name;
    EXPECT_TRUE(f.ws.proc.keep_fid) << c.name;
    EXPECT_TRUE(f.ws.proc.fid_on_show) << c.name;
    EXPECT_EQ(f.platform.redraws, 1) << c.name;
    // The real display array shows the buffer as far as both go.
    const auto re = f.re();
    for (std::size_t k = 0; k < re.size(); ++k)
      ASSERT_EQ(re[k], k < c.length ? std::lround(f.ws.data.FidWork[k]) : 0) << c.name << " point " << k;

    // The next transform takes the predicted FID as it is.
    const auto kept = f.fid();
    cmd_ft(f.ws);
    EXPECT_EQ(f.platform.status_text, "FT complete") << c.name;
    EXPECT_FALSE(f.ws.proc.keep_fid) << c.name;
    LpFixture g;
    ASSERT_TRUE(g.open(c.td, c.si, c.sequential, c.corrupted));
    g.ws.proc.left_shift = f.ws.proc.left_shift;
    ASSERT_EQ(load_fid(g.ws, false), 1);
    std::copy(kept.begin(), kept.end(), g.ws.data.FidWork.data());
    g.ws.data.FidLength = kept.size();
    transform_fid(g.ws);
    finish_spectrum(g.ws);
    EXPECT_EQ(f.re(), g.re()) << c.name;
  }
}

TEST(LpOperations, BackwardWithoutPredictedPointsOnlyKeepsTheFid)
{
  LpFixture f;
  ASSERT_TRUE(f.open(256, 256));
  f.ws.proc.lp_back_predicted = 0;
  cmd_lp_backward(f.ws);
  EXPECT_TRUE(f.ws.proc.keep_fid);
  EXPECT_EQ(f.platform.status_text, "LP (back) processing complete");
  const auto after = f.fid();
  ASSERT_EQ(load_fid(f.ws, true), 1);
  EXPECT_EQ(after, f.fid()) << "the same as a plain read with first-point scaling";
}

TEST(LpOperations, RefusalsChangeNothing)
{
  struct Case {
    const char* name;
    std::function<void(Workspace&)> run;
    std::function<void(ProcessingSettings&)> settings;
    const char* message;
  };
  const Case cases[] = {
    {"backward input above TD / 2", cmd_lp_backward, [](ProcessingSettings& s) { s.lp_back_input = 129; },
     "LP Backwards: too many input points"},
    {"backward fit beyond the FID", cmd_lp_backward,
     [](ProcessingSettings& s) { s.lp_back_input = 128, s.lp_back_coefficients = 100, s.lp_back_predicted = 29; },
     "LP Backwards: 256 values are too few for 128 input points, 100 coefficients and 29 predicted points"},
    {"reflection of 100 roots", cmd_lp_forward,
     [](ProcessingSettings& s) { s.lp_coefficients = 100, s.lp_reflect_roots = true; },
     "Reflect roots inside unit circle works with at most 99 coefficients, not 100"},
    {"window fit beyond the FID", cmd_lp_forward_window,
     [](ProcessingSettings& s) { s.lp_input = 250, s.lp_coefficients = 7; },
     "LP: 256 values are too few for 250 input points and 7 coefficients"},
  };
  for (const auto& c : cases) {
    LpFixture f;
    ASSERT_TRUE(f.open(256, 256));
    cmd_em_ft(f.ws);
    const auto spectrum = f.re();
    f.platform.calls.clear();
    c.settings(f.ws.proc);
    c.run(f.ws);
    EXPECT_EQ(f.platform.messages(Icon::error), std::vector<std::string>{c.message}) << c.name;
    EXPECT_EQ(f.platform.calls.size(), 1u) << c.name;
    EXPECT_EQ(f.re(), spectrum) << c.name;
    EXPECT_FALSE(f.ws.proc.keep_fid) << c.name;
    EXPECT_FALSE(f.ws.data.FidWork.present()) << c.name;
  }
}

TEST(LpOperations, LargestReflectedOrderAndSettingsOutOfRangeRun)
{
  // 99 coefficients with reflection, and negative counts, finish without a message.
  for (auto settings : std::vector<std::function<void(ProcessingSettings&)>>{
         [](ProcessingSettings& s) { s.lp_coefficients = 99, s.lp_reflect_roots = true, s.lp_method = lp_method_burg; },
         [](ProcessingSettings& s) { s.lp_coefficients = -3, s.lp_predicted = -10; },
       }) {
    LpFixture f;
    ASSERT_TRUE(f.open(256, 256));
    settings(f.ws.proc);
    cmd_lp_forward(f.ws);
    EXPECT_EQ(f.platform.status_text, "LP processing complete");
    EXPECT_TRUE(f.platform.messages().empty());
    for (double v : f.fid()) ASSERT_TRUE(std::isfinite(v));
  }
}

} // namespace
} // namespace vt
