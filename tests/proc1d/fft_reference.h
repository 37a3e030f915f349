#pragma once

// The textbook radix-2 transform that fft_inplace replaced, kept as the reference the fast one must
// reproduce: bit reversal by pairwise swaps, then Danielson-Lanczos stages whose twiddle factor
// advances by a recurrence.

#include <cmath>
#include <cstddef>
#include <span>
#include <utility>

namespace vt::testing_reference {

inline void textbook_fft(std::span<double> data, std::size_t n, int sign)
{
  if (n == 0 || (n & (n - 1)) != 0 || data.size() / 2 < n || sign == 0) return;
  // The classic formulation counts values from 1: a(1) is the real part of point 0.
  double* const base = data.data();
  auto a = [base](std::size_t i) -> double& { return base[i - 1]; };
  const std::size_t values = n << 1;

  std::size_t j = 1;
  for (std::size_t i = 1; i < values; i += 2) {
    if (j > i) {
      std::swap(a(j), a(i));
      std::swap(a(j + 1), a(i + 1));
    }
    std::size_t m = n;
    while (m >= 2 && j > m) {
      j -= m;
      m >>= 1;
    }
    j += m;
  }

  const double direction = sign > 0 ? 1.0 : -1.0;
  std::size_t mmax = 2;
  while (values > mmax) {
    const std::size_t istep = mmax << 1;
    const double theta = 6.283185307179 / (static_cast<double>(mmax) * direction);
    const double wtemp = std::sin(0.5 * theta);
    const double wpr = -2.0 * wtemp * wtemp;
    const double wpi = std::sin(theta);
    double wr = 1.0;
    double wi = 0.0;
    for (std::size_t m = 1; m < mmax; m += 2) {
      for (std::size_t i = m; i <= values; i += istep) {
        const std::size_t k = i + mmax;
        const double tempr = wr * a(k) - wi * a(k + 1);
        const double tempi = wr * a(k + 1) + wi * a(k);
        a(k) = a(i) - tempr;
        a(k + 1) = a(i + 1) - tempi;
        a(i) += tempr;
        a(i + 1) += tempi;
      }
      const double wr_old = wr;
      wr = wr + (wr * wpr - wi * wpi);
      wi = wi + (wi * wpr + wr_old * wpi);
    }
    mmax = istep;
  }
}

} // namespace vt::testing_reference
