/*
 * Moves single columns between row-major int32 matrices and contiguous spans, holds blocks of
 * adjacent columns of up to four matrices transposed for column passes, and computes magnitude,
 * power, peak and noise values of lines. A ColumnBlock is used as fetch, then column or
 * column_to_write for each held column, then write_back; only parts asked for through
 * column_to_write are copied back. Spans handed out point into the part's vector, so a later
 * fetch, which resizes it, can leave them dangling.
 */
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
  // A column beyond the matrix leaves out untouched, as are entries of out past the matrix's rows.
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

// Held columns lie a cache line further apart than their length: at a power-of-two distance all
// of them would fall into the same cache set, and moving a row in or out would evict itself.
std::size_t ColumnBlock::held_stride(std::size_t rows)
{
  // With 1024 rows, for example, column j of a part starts at j * 1040.
  return rows + 16;
}

void ColumnBlock::fetch(std::span<Grid<std::int32_t>* const> grids, std::size_t first, std::size_t count)
{
  first_ = first;
  for (std::size_t g = 0; g < max_grids; ++g) {
    Part& p = parts_[g];
    p.grid = g < grids.size() ? grids[g] : nullptr;
    // Clearing written drops any column not yet returned, so write_back must come before the next
    // fetch.
    p.written = false;
    p.width = 0;
    if (!p.grid || !p.grid->present() || first >= p.grid->cols()) continue;
    const Grid<std::int32_t>& m = *p.grid;
    const std::size_t rows = m.rows();
    // The block is cut at the matrix edge: 100 columns, first 96 and count 16 hold 4 columns.
    p.width = std::min(count, m.cols() - first);
    p.values.resize(p.width * held_stride(rows));
    const std::size_t held = held_stride(rows);
    // Rows outer, so each matrix row is read once in order; entry j of row r lands at j * held +
    // r, which makes column j contiguous.
    for (std::size_t r = 0; r < rows; ++r) {
      const std::int32_t* in = m.row(r).data() + first;
      for (std::size_t j = 0; j < p.width; ++j) p.values[j * held + r] = in[j];
    }
  }
}

std::size_t ColumnBlock::part_of(const Grid<std::int32_t>& m, std::size_t c) const
{
  for (std::size_t g = 0; g < max_grids; ++g)
    if (parts_[g].grid == &m && c >= first_ && c - first_ < parts_[g].width) return g;
  return max_grids;
}

std::span<std::int32_t> ColumnBlock::held(std::size_t part, std::size_t c)
{
  if (part == max_grids) return {};
  const std::size_t rows = parts_[part].grid->rows();
  // The span covers the rows only, not the padding that follows each column.
  return std::span<std::int32_t>(parts_[part].values).subspan((c - first_) * held_stride(rows), rows);
}

std::span<const std::int32_t> ColumnBlock::column(const Grid<std::int32_t>& m, std::size_t c) const
{
  return const_cast<ColumnBlock*>(this)->held(part_of(m, c), c);
}

std::span<std::int32_t> ColumnBlock::column_to_write(const Grid<std::int32_t>& m, std::size_t c)
{
  const std::size_t part = part_of(m, c);
  // The flag is per part, so write_back returns every held column of that grid, not only c.
  if (part < max_grids) parts_[part].written = true;
  return held(part, c);
}

void ColumnBlock::write_back()
{
  for (Part& p : parts_) {
    if (!p.written) continue;
    Grid<std::int32_t>& m = *p.grid;
    const std::size_t rows = m.rows();
    const std::size_t held = held_stride(rows);
    for (std::size_t r = 0; r < rows; ++r) {
      std::int32_t* out = m.row(r).data() + first_;
      for (std::size_t j = 0; j < p.width; ++j) out[j] = p.values[j * held + r];
    }
    // Cleared so a second write_back copies nothing until column_to_write is called again.
    p.written = false;
  }
}

void magnitude_line(std::span<std::int32_t> re, std::span<const std::int32_t> other, double scale, double cap)
{
  const std::size_t n = std::min(re.size(), other.size());
  for (std::size_t k = 0; k < n; ++k) {
    const double a = re[k];
    const double b = other[k];
    // The cap applies before conversion: a = 3, b = 4 at scale 0.25 give 1.25.
    re[k] = truncate_to_int32(std::min(scale * std::sqrt(a * a + b * b), cap));
  }
}

void power_line(std::span<std::int32_t> re, std::span<const std::int32_t> other)
{
  const std::size_t n = std::min(re.size(), other.size());
  for (std::size_t k = 0; k < n; ++k) {
    const double a = re[k];
    const double b = other[k];
    // For example, a = b = 10000 gives 2e8, scaled to 2000.
    re[k] = truncate_to_int32((a * a + b * b) * power_scale);
  }
}

std::int32_t max_abs_2d(std::span<const std::int32_t> values)
{
  long long best = 0;
  // llabs in 64 bits keeps the magnitude of the most negative int32, 2147483648, from overflowing;
  // the next line clamps it to the int32 maximum.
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
  // 0.025 is 1 / 40, one over the 4 x 10 entries of a patch.
  const double mean = sum * 0.025;
  double squares = 0.0;
  for (std::size_t r = 0; r < patch_rows; ++r)
    for (std::size_t c = 0; c < patch_cols; ++c) {
      const double d = mean - m.row(row0 + r)[col0 + c];
      squares += d * d;
    }
  // The root of the summed squared deviations, divided by the 40 entries.
  return std::sqrt(squares) * 0.025;
}

} // namespace

std::int32_t noise_2d(const Grid<std::int32_t>& m)
{
  if (m.rows() < patch_rows || m.cols() < patch_cols) return 0;
  const double s1 = patch_spread(m, 0, 0);
  // The second patch is the bottom-right corner.
  const double s2 = patch_spread(m, m.rows() - patch_rows, m.cols() - patch_cols);
  // floor(x + 0.5) rounds halves up: spreads 2.0 and 3.0 give 2.5, stored as 3.
  return truncate_to_int32(std::floor((s1 + s2) * 0.5 + 0.5));
}

} // namespace vt
