#pragma once

#include <cstddef>
#include <span>

namespace vt {

// In-place radix-2 complex FFT over n points held as 2n interleaved values (real, imaginary),
// unnormalised: F(k) = sum_j f(j) exp(+2 pi i sign j k / n). n must be a power of two and data
// must hold at least 2n values; otherwise the data are left as they are.
void fft_inplace(std::span<double> data, std::size_t n, int sign);

} // namespace vt
