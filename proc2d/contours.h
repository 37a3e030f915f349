#pragma once

#include "core/buffer.h"
#include "core/contour_settings.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vt {

struct Workspace;

// Contour levels, their colours, the contour tracer and the image display data of the 2D map.

// Limits that bound the memory of one redraw.
inline constexpr std::size_t max_start_points = 32768;
inline constexpr std::size_t max_contours_per_sign = 2048;
inline constexpr std::size_t max_contour_points = 8192;
inline constexpr std::size_t image_buffer_entries = 0x80000;

// --- levels ---

// Positive level i = floor + i * step over the levels in use, negative level i its negation, and
// the colour table of the current sign.
void set_levels(ContourSettings& c, long long floor, long long step);
// A new floor; the step spreads the levels up to the unchanged top (up to its truncation).
void set_floor(ContourSettings& c, long long floor);
// The factors of the panel's Floor and Ceiling "-" / "+".
inline constexpr double level_move_down = 0.6667;
inline constexpr double level_move_up = 1.5;
// The factors of the panel's External 1D "-" / "+".
inline constexpr double reference_scale_down = 1.0 / 1.1;
inline constexpr double reference_scale_up = 1.1;
// Floor "-"/"+" (0.6667 / 1.5): the floor scaled, the top kept up to the step's truncation.
void move_floor(ContourSettings& c, double factor);
// Ceiling "-"/"+": the top level scaled (halves up), the floor kept.
void move_ceiling(ContourSettings& c, double factor);
void level_colours_signed(ContourSettings& c);
void level_colours_positive(ContourSettings& c);
// "pos only" (12 levels, fixed table) or "pos + neg" (16 levels, computed table); the levels
// themselves stay.
void set_contour_sign(ContourSettings& c, std::uint16_t sign);
// Index of the highest level strictly below |value|; -1 when |value| does not exceed level 0.
int level_index_of(const ContourSettings& c, long long value);

// --- region and interpolation grid ---

// Rows r1..r2 and columns c1..c2 of RR, inclusive; empty when the displayed region misses the
// matrix altogether.
struct MatrixRegion {
  long long r1 = 0, r2 = -1, c1 = 0, c2 = -1;
  bool empty() const { return r2 < r1 || c2 < c1; }
};
// The displayed F1 x F2 region as point ranges, clamped to the matrix.
MatrixRegion displayed_region(const Workspace& ws);

// Values of a cubic spline through y[k] at knots 2k, at the midpoints 2k + 1 (k < size - 1): a
// natural spline, or one with zero slope at both ends.
enum class SplineEnds { natural, flat };
void spline_midpoints(std::span<const double> y, SplineEnds ends, std::span<double> mids);

// The doubled lattice over a region: G(2r, 2c) = RR[r][c], odd entries spline-interpolated along
// rows (natural ends), then along lattice columns (flat ends). Holds x = 2 c1 .. 2 c2 and
// y = 2 r1 .. 2 r2: beyond them the tracer counts as having left the region.
struct ContourGrid {
  long long x0 = 0, y0 = 0;
  std::size_t width = 0, height = 0;
  std::vector<std::int32_t> values;
  std::int32_t at(std::size_t lx, std::size_t ly) const { return values[ly * width + lx]; }
};
ContourGrid contour_grid(const Grid<std::int32_t>& rr, const MatrixRegion& region);

// --- tracing ---

// A contour point in data-point units: x along F2 (columns), y along F1 (rows).
struct ContourPoint {
  float x = 0.0f;
  float y = 0.0f;
};
struct ContourRecord {
  int level = 0;
  bool open = false;  // ran into the edge of the region, or was cut off at the point limit
  std::vector<ContourPoint> points;
};
struct ContourSet {
  std::vector<ContourRecord> positive;
  std::vector<ContourRecord> negative;
};

enum class ContourSign { positive, negative };
// Traces one threshold on the grid into out until out holds `limit` records; false when that
// limit was reached.
bool trace_level(const ContourGrid& grid, double threshold, ContourSign sign, int level,
                 std::vector<ContourRecord>& out, std::size_t limit = max_contours_per_sign);

// Level k of the displayed region into set (negative contours with "pos + neg"); shows the limit
// message when a sign reaches its contour limit.
void trace_contours(Workspace& ws, int k, ContourSet& set);
// Every traced level (0, s, 2s, ... below the level count) of one redraw, the grid built once.
ContourSet contour_map(Workspace& ws);

// --- image ---

struct ImagePoint {
  std::int32_t column = 0;
  std::int32_t row = 0;
  Rgb colour;
};
// The displayed points above the lowest level in their level colour, at most the buffer's
// entries (then the message, and the rest left out).
std::vector<ImagePoint> image_points(Workspace& ws);

} // namespace vt
