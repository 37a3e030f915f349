#include "proc2d/kernels_2d.h"

#include "proc1d/kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vt {

void gather_column(const Grid<std::int32_t>& m, std::size_t c, std::span<std::int32_t> out)
{
  const auto all = m.span();
  const std::size_t n = std::min(out.size(), m.rows());
  if (c >= m.cols()) return;
  for (std::size_t j = 0; j < n; ++j) out[j] = all[j * m.cols() + c];
}

void scatter_column(Grid<std::int32_t>& m, std::size_t c, std::span<const std::int32_t> in)
{
  auto all = m.span();
  const std::size_t n = std::min(in.size(), m.rows());
  if (c >= m.cols()) return;
  for (std::size_t j = 0; j < n; ++j) all[j * m.cols() + c] = in[j];
}

void magnitude_line(std::span<std::int32_t> re, std::span<const std::int32_t> other, double scale, double cap)
{
  const std::size_t n = std::min(re.size(), other.size());
  for (std::size_t k = 0; k < n; ++k) {
    const double a = re[k];
    const double b = other[k];
    re[k] = truncate_to_int32(std::min(scale * std::sqrt(a * a + b * b), cap));
  }
}

void power_line(std::span<std::int32_t> re, std::span<const std::int32_t> other)
{
  const std::size_t n = std::min(re.size(), other.size());
  for (std::size_t k = 0; k < n; ++k) {
    const double a = re[k];
    const double b = other[k];
    re[k] = truncate_to_int32((a * a + b * b) * power_scale);
  }
}

std::int32_t max_abs_2d(std::span<const std::int32_t> values)
{
  long long best = 0;
  for (const std::int32_t v : values) best = std::max(best, std::llabs(static_cast<long long>(v)));
  return static_cast<std::int32_t>(std::min<long long>(best, 2147483647LL));
}

namespace {

constexpr std::size_t patch_rows = 4;
constexpr std::size_t patch_cols = 10;

double patch_spread(const Grid<std::int32_t>& m, std::size_t row0, std::size_t col0)
{
  double sum = 0.0;
  for (std::size_t r = 0; r < patch_rows; ++r)
    for (std::size_t c = 0; c < patch_cols; ++c) sum += m.row(row0 + r)[col0 + c];
  const double mean = sum * 0.025;
  double squares = 0.0;
  for (std::size_t r = 0; r < patch_rows; ++r)
    for (std::size_t c = 0; c < patch_cols; ++c) {
      const double d = mean - m.row(row0 + r)[col0 + c];
      squares += d * d;
    }
  return std::sqrt(squares) * 0.025;
}

} // namespace

std::int32_t noise_2d(const Grid<std::int32_t>& m)
{
  if (m.rows() < patch_rows || m.cols() < patch_cols) return 0;
  const double s1 = patch_spread(m, 0, 0);
  const double s2 = patch_spread(m, m.rows() - patch_rows, m.cols() - patch_cols);
  return truncate_to_int32(std::floor((s1 + s2) * 0.5 + 0.5));
}

} // namespace vt
