/*
 * Checks fft_inplace, which transforms n complex points stored as 2n interleaved doubles in place,
 * against the transform's definition, known impulse and tone spectra, a forward-backward round
 * trip, the textbook reference, and concurrent first use. Each test builds a buffer, transforms it
 * and compares it value by value, reading point k at indices 2k (real) and 2k+1 (imaginary).
 */
#include "proc1d/fft.h"
#include "proc1d/fft_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace vt {
namespace {

using Complex = std::complex<double>;

// The transform by its definition: F(k) = sum_j f(j) exp(+2 pi i sign j k / n), unnormalised.
std::vector<Complex> direct_dft(const std::vector<Complex>& f, int sign)
{
  const std::size_t n = f.size();
  std::vector<Complex> out(n);
  for (std::size_t k = 0; k < n; ++k) {
    Complex sum = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
      // Reducing j*k modulo n keeps the angle below 2 pi, so rounding does not grow with j*k; for
      // n = 8, j = 5, k = 3 the product 15 becomes 7, the same point on the unit circle.
      const double angle = 2.0 * M_PI * sign * static_cast<double>((j * k) % n) / static_cast<double>(n);
      sum += f[j] * std::polar(1.0, angle);
    }
    out[k] = sum;
  }
  return out;
}

// Lays the points out as real then imaginary, the layout fft_inplace reads and writes.
std::vector<double> interleave(const std::vector<Complex>& f)
{
  std::vector<double> v;
  for (const auto& c : f) {
    v.push_back(c.real());
    v.push_back(c.imag());
  }
  return v;
}

void expect_matches_dft(const std::vector<Complex>& f, int sign, double tolerance)
{
  auto data = interleave(f);
  fft_inplace(data, f.size(), sign);
  const auto expected = direct_dft(f, sign);
  for (std::size_t k = 0; k < f.size(); ++k) {
    EXPECT_NEAR(data[2 * k], expected[k].real(), tolerance) << "point " << k;
    EXPECT_NEAR(data[2 * k + 1], expected[k].imag(), tolerance) << "point " << k;
  }
}

TEST(FftInplace, ImpulsesMatchTheDefinition)
{
  for (std::size_t n : {1u, 2u, 4u, 8u, 64u}) {
    // An impulse at the first, middle and last point; for n = 1 all three positions are point 0.
    for (std::size_t at : {std::size_t{0}, n / 2, n - 1}) {
      SCOPED_TRACE("n " + std::to_string(n) + " impulse at " + std::to_string(at));
      std::vector<Complex> f(n);
      f[at] = Complex(3.0, -2.0);
      expect_matches_dft(f, +1, 1e-9);
    }
  }
}

TEST(FftInplace, ImpulseAtZeroGivesAFlatSpectrum)
{
  std::vector<double> data(16, 0.0);
  data[0] = 5.0;
  // Every term of the sum multiplies f(0) by exp(0) = 1, so each bin gets exactly 5 + 0i, which is
  // why an exact comparison is used.
  fft_inplace(data, 8, 1);
  for (std::size_t k = 0; k < 8; ++k) {
    EXPECT_DOUBLE_EQ(data[2 * k], 5.0);
    EXPECT_DOUBLE_EQ(data[2 * k + 1], 0.0);
  }
}

TEST(FftInplace, ToneLandsAtTheBinOfItsSign)
{
  // With sign +1 a tone exp(+2 pi i m j / n) sums up at k = n - m; with -1 at k = m.
  const std::size_t n = 32;
  const std::size_t m = 5;
  std::vector<Complex> f(n);
  for (std::size_t j = 0; j < n; ++j) f[j] = std::polar(1.0, 2.0 * M_PI * m * j / n);
  for (int sign : {+1, -1}) {
    auto data = interleave(f);
    fft_inplace(data, n, sign);
    // For n = 32 and m = 5, sign +1 makes the exponents cancel at k = 27 and sign -1 at k = 5;
    // there the sum is n = 32, everywhere else zero.
    const std::size_t peak = sign > 0 ? n - m : m;
    for (std::size_t k = 0; k < n; ++k) {
      const double expected = k == peak ? static_cast<double>(n) : 0.0;
      EXPECT_NEAR(data[2 * k], expected, 1e-9) << "sign " << sign << " point " << k;
      EXPECT_NEAR(data[2 * k + 1], 0.0, 1e-9) << "sign " << sign << " point " << k;
    }
  }
}

TEST(FftInplace, RandomDataMatchTheDefinitionForBothSigns)
{
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1000.0, 1000.0);
  for (std::size_t n : {16u, 256u}) {
    std::vector<Complex> f(n);
    for (auto& c : f) c = Complex(u(rng), u(rng));
    for (int sign : {+1, -1}) {
      SCOPED_TRACE("n " + std::to_string(n) + " sign " + std::to_string(sign));
      // The tolerance grows with size and amplitude: for n = 256 it is 1e-7 * 256 * 1000 = 0.0256.
      expect_matches_dft(f, sign, 1e-7 * static_cast<double>(n) * 1000.0);
    }
  }
}

TEST(FftInplace, ForwardThenBackwardScalesByN)
{
  const std::size_t n = 128;
  std::vector<double> original(2 * n);
  for (std::size_t i = 0; i < original.size(); ++i) original[i] = std::sin(0.37 * i) * 100.0 + (i % 3);
  auto data = original;
  fft_inplace(data, n, +1);
  fft_inplace(data, n, -1);
  // Both directions are unnormalised, so the round trip returns the input times n, here 128.
  for (std::size_t i = 0; i < data.size(); ++i) EXPECT_NEAR(data[i], original[i] * n, 1e-8) << i;
}

TEST(FftInplace, OnlyTouchesTheFirstTwoNValues)
{
  std::vector<double> data(20, 1.0);
  // Eight points use values 0..15; point 0 sums eight real parts of 1, giving 8, while values
  // 16..19 must keep their 1.0.
  fft_inplace(data, 8, 1);
  EXPECT_DOUBLE_EQ(data[0], 8.0);
  for (std::size_t i = 16; i < 20; ++i) EXPECT_DOUBLE_EQ(data[i], 1.0) << i;
}

TEST(FftInplace, RefusesSizesItCannotTransform)
{
  const std::vector<double> original = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  struct Case {
    std::size_t n;
    const char* why;
  } cases[] = {{6, "not a power of two"}, {0, "no points"}, {8, "data hold fewer than 2n values"}};
  for (const auto& c : cases) {
    auto data = original;
    fft_inplace(data, c.n, 1);
    EXPECT_EQ(data, original) << c.why;
  }
}

// The fast transform reproduces the textbook one it replaced, at every size the program meets and
// in both directions, to 1e-12 of the largest output magnitude.
TEST(FftInplace, EqualsTheTextbookTransformAtEveryPowerOfTwo)
{
  std::mt19937_64 rng(2026);
  std::uniform_real_distribution<double> u(-1.0e6, 1.0e6);
  // Sizes run from 2 to 2^20 points.
  for (unsigned bits = 1; bits <= 20; ++bits) {
    const std::size_t n = std::size_t{1} << bits;
    std::vector<double> source(2 * n);
    for (auto& v : source) v = u(rng);
    for (int sign : {+1, -1}) {
      SCOPED_TRACE("n " + std::to_string(n) + " sign " + std::to_string(sign));
      auto fast = source;
      auto reference = source;
      fft_inplace(fast, n, sign);
      testing_reference::textbook_fft(reference, n, sign);
      double largest = 0.0;
      double worst = 0.0;
      for (std::size_t i = 0; i < fast.size(); ++i) {
        largest = std::max(largest, std::fabs(reference[i]));
        worst = std::max(worst, std::fabs(fast[i] - reference[i]));
      }
      // Guards the relative error below against division by zero.
      ASSERT_GT(largest, 0.0);
      EXPECT_LE(worst / largest, 1e-12);
    }
  }
}

// The tables behind the transform are made on first use; threads asking for the same new size at
// once must all get the finished ones.
TEST(FftInplace, ThreadsTransformingANewSizeAtOnceAgree)
{
  const std::size_t n = std::size_t{1} << 13;
  std::vector<double> source(2 * n);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = std::cos(0.011 * i * i) * 1000.0;
  auto expected = source;
  testing_reference::textbook_fft(expected, n, -1);
  std::vector<std::vector<double>> results(4, source);
  std::vector<std::thread> threads;
  // Each thread owns its buffer, so only state inside fft_inplace is shared between the four
  // calls.
  for (auto& r : results) threads.emplace_back([&r, n] { fft_inplace(r, n, -1); });
  for (auto& t : threads) t.join();
  // The bound scales with n and the input amplitude of 1000: for n = 8192 it is about 8.2e-6.
  for (const auto& r : results)
    for (std::size_t i = 0; i < r.size(); ++i) ASSERT_NEAR(r[i], expected[i], 1e-12 * 1000.0 * n) << i;
}

} // namespace
} // namespace vt
