#pragma once

#include <cstddef>
#include <span>

namespace vt {

// In-place complex FFT over n points held as 2n interleaved values (real, imaginary),
// unnormalised: F(k) = sum_j f(j) exp(+2 pi i sign j k / n), with 2 pi taken as 6.283185307179 as
// the program's radix-2 transform always took it. n must be a power of two and data must hold at
// least 2n values; otherwise the data are left as they are. Safe to call from several threads on
// different data.
void fft_inplace(std::span<double> data, std::size_t n, int sign);

} // namespace vt
