/*
 * Reads whichever element type a raw FID or 2D row set holds, testing the presence flags in the
 * fixed order int32, int16, double, float so that every accessor answers from the same buffer.
 * Floating values become integers by saturating rounding. Setting a vendor parameter replaces any
 * entry of the same name.
 */
#include "core/data_set.h"

#include <cmath>
#include <limits>

namespace vt {
namespace {

// Rounds to the nearest integer and clamps to the int32 range, with NaN giving 0; e.g. 3.5 gives
// 4, -2.5 gives -3 (lround rounds halves away from zero) and 3e9 gives 2147483647.
std::int32_t saturate(double v)
{
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  // The range tests come before lround so that a value beyond int32 is clamped rather than rounded
  // and then cast.
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(std::lround(v));
}

} // namespace

// With no buffer present the size is 0, so loops bounded by size() do nothing.
std::size_t RawFid::size() const
{
  if (i32.present()) return i32.size();
  if (i16.present()) return i16.size();
  if (f64.present()) return f64.size();
  if (f32.present()) return f32.size();
  return 0;
}

// Falls through to the float buffer when none of the other three is present; k must be below
// size().
std::int32_t RawFid::as_int(std::size_t k) const
{
  if (i32.present()) return i32[k];
  if (i16.present()) return i16[k];
  if (f64.present()) return saturate(f64[k]);
  return saturate(f32[k]);
}

double RawFid::as_double(std::size_t k) const
{
  if (i32.present()) return i32[k];
  if (i16.present()) return i16[k];
  if (f64.present()) return f64[k];
  return f32[k];
}

namespace {

// Serves a Buffer and a span row alike, since both index with []; the caller must ensure that
// first + out.size() values exist.
template <typename Values>
void copy_converted(const Values& values, std::size_t first, std::span<double> out)
{
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<double>(values[first + i]);
}

} // namespace

// When no buffer is present, out is left untouched.
void RawFid::copy_as_double(std::size_t first, std::span<double> out) const
{
  if (i32.present()) copy_converted(i32, first, out);
  else if (i16.present()) copy_converted(i16, first, out);
  else if (f64.present()) copy_converted(f64, first, out);
  else if (f32.present()) copy_converted(f32, first, out);
}

// rows() and cols() report the present grid's shape, and 0 by 0 when none is present.
std::size_t RawRows::rows() const
{
  if (i32.present()) return i32.rows();
  if (i16.present()) return i16.rows();
  if (f64.present()) return f64.rows();
  if (f32.present()) return f32.rows();
  return 0;
}

std::size_t RawRows::cols() const
{
  if (i32.present()) return i32.cols();
  if (i16.present()) return i16.cols();
  if (f64.present()) return f64.cols();
  if (f32.present()) return f32.cols();
  return 0;
}

std::int32_t RawRows::as_int(std::size_t r, std::size_t c) const
{
  if (i32.present()) return i32.row(r)[c];
  if (i16.present()) return i16.row(r)[c];
  if (f64.present()) return saturate(f64.row(r)[c]);
  return saturate(f32.row(r)[c]);
}

double RawRows::as_double(std::size_t r, std::size_t c) const
{
  if (i32.present()) return i32.row(r)[c];
  if (i16.present()) return i16.row(r)[c];
  if (f64.present()) return f64.row(r)[c];
  return f32.row(r)[c];
}

// Copies out.size() values from column 0 of row r, so out must not be longer than cols().
void RawRows::copy_row_as_double(std::size_t r, std::span<double> out) const
{
  if (i32.present()) copy_converted(i32.row(r), 0, out);
  else if (i16.present()) copy_converted(i16.row(r), 0, out);
  else if (f64.present()) copy_converted(f64.row(r), 0, out);
  else if (f32.present()) copy_converted(f32.row(r), 0, out);
}

// The linear search keeps an existing name at its place in the list, so a re-read updates the
// value in place instead of adding a second entry.
void set_vendor_param(DataSet& ds, std::string_view name, std::string value)
{
  for (auto& [n, v] : ds.vendor_params) {
    if (n == name) {
      v = std::move(value);
      return;
    }
  }
  ds.vendor_params.emplace_back(std::string(name), std::move(value));
}

} // namespace vt
