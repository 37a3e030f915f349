#pragma once

#include "core/buffer.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <type_traits>
#include <vector>

namespace vt {

// Pure building blocks of 2D processing: raw-row rearrangements, column access to the row-major
// matrices, the magnitude and power formulas, and the display statistics.

// F1 magnitude values are capped here, safely inside the 32-bit range.
inline constexpr double f1_magnitude_cap = 2.14e9;
// Power spectra are scaled down so that typical squared intensities stay inside 32 bits.
inline constexpr double power_scale = 1e-5;

// A double stored into a raw value of type T: integers truncate toward zero and saturate.
template <typename T>
T to_raw(double v)
{
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(v);
  } else {
    if (!(v == v)) return T{};
    if (v >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    if (v <= static_cast<double>(std::numeric_limits<T>::lowest())) return std::numeric_limits<T>::lowest();
    return static_cast<T>(v);
  }
}

// One echo (a) and antiecho (b) row pair, interleaved (re, im) values, rewritten in place as a
// States pair: a <- (-(a.im + b.im), a.re + b.re), b <- (b.re - a.re, b.im - a.im).
template <typename T>
void echo_antiecho_to_states(std::span<T> a, std::span<T> b)
{
  const std::size_t n = (a.size() < b.size() ? a.size() : b.size()) / 2;
  for (std::size_t p = 0; p < n; ++p) {
    const double are = static_cast<double>(a[2 * p]), aim = static_cast<double>(a[2 * p + 1]);
    const double bre = static_cast<double>(b[2 * p]), bim = static_cast<double>(b[2 * p + 1]);
    a[2 * p] = to_raw<T>(-(aim + bim));
    a[2 * p + 1] = to_raw<T>(are + bre);
    b[2 * p] = to_raw<T>(bre - are);
    b[2 * p + 1] = to_raw<T>(bim - aim);
  }
}

// Every row pair (2k, 2k + 1) of a raw 2D grid, over the first `values` values of each row.
template <typename T>
void echo_antiecho_to_states(Grid<T>& rows, std::size_t values)
{
  const std::size_t n = values < rows.cols() ? values : rows.cols();
  for (std::size_t k = 0; 2 * k + 1 < rows.rows(); ++k)
    echo_antiecho_to_states<T>(rows.row(2 * k).first(n), rows.row(2 * k + 1).first(n));
}

// Column c of a row-major matrix, its first n entries (n at most the rows).
void gather_column(const Grid<std::int32_t>& m, std::size_t c, std::span<std::int32_t> out);
void scatter_column(Grid<std::int32_t>& m, std::size_t c, std::span<const std::int32_t> in);

// A block of adjacent columns of up to four row-major matrices, each column held contiguous while
// a column pass works on it. Fetching and returning a block walks each row once: a column at a
// time, every entry is a cache line of its own (and two threads on neighbouring columns would
// share them all).
class ColumnBlock {
public:
  static constexpr std::size_t max_grids = 4;
  // Columns a block takes at most: a cache line of int32 values along each row.
  static constexpr std::size_t width = 16;
  // Columns [first, first + count) of each grid given (absent grids, and columns beyond a grid,
  // hold nothing).
  void fetch(std::span<Grid<std::int32_t>* const> grids, std::size_t first, std::size_t count);
  // Column c of grid m as held (its rows), read only or to be written back; empty when m or that
  // column is not held.
  std::span<const std::int32_t> column(const Grid<std::int32_t>& m, std::size_t c) const;
  std::span<std::int32_t> column_to_write(const Grid<std::int32_t>& m, std::size_t c);
  // Writes the columns asked for to write back into their grids.
  void write_back();

private:
  struct Part {
    Grid<std::int32_t>* grid = nullptr;
    std::vector<std::int32_t> values;  // column after column
    std::size_t width = 0;
    bool written = false;
  };
  // The part holding column c of m, max_grids for none.
  std::size_t part_of(const Grid<std::int32_t>& m, std::size_t c) const;
  std::span<std::int32_t> held(std::size_t part, std::size_t c);
  static std::size_t held_stride(std::size_t rows);
  Part parts_[max_grids];
  std::size_t first_ = 0;
};

// re[k] <- min(scale * sqrt(re^2 + other^2), cap): magnitude (scale 1 along F2, 0.25 along F1).
void magnitude_line(std::span<std::int32_t> re, std::span<const std::int32_t> other, double scale, double cap);
// re[k] <- (re^2 + other^2) * power_scale, saturated.
void power_line(std::span<std::int32_t> re, std::span<const std::int32_t> other);

// Largest |value| (0 for none).
std::int32_t max_abs_2d(std::span<const std::int32_t> values);
// Mean spread of two 4 x 10 corner patches (top left, bottom right), rounded half up; 0 when the
// matrix is smaller than a patch.
std::int32_t noise_2d(const Grid<std::int32_t>& m);

} // namespace vt
