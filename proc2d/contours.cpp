/*
 * Turns the processed RR matrix into what the 2D map draws: contour polylines and coloured image
 * points over the displayed region, plus the level values and colours kept in ContourSettings.
 * displayed_region converts the plotted frequency window into matrix index ranges. contour_grid
 * then builds a lattice at twice the resolution, filling the points between data points from
 * splines along rows and then along columns. trace_level finds start points on that lattice for a
 * threshold of 0.9 times a level and follows each contour with square-tracing walks. contour_map
 * traces each used level on a worker thread and appends the records on the calling thread,
 * stopping at a per-sign limit.
 */
#include "proc2d/contours.h"

#include "core/workspace.h"
#include "proc1d/kernels.h"
#include "proc2d/line_workers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vt {
namespace {

std::size_t levels_in_use(const ContourSettings& c)
{
  // Keeps the level count within [1, contour_level_slots] so the level arrays are never indexed
  // past their end; a count of 0 uses one level.
  return static_cast<std::size_t>(std::clamp<long long>(c.level_count, 1, static_cast<long long>(contour_level_slots)));
}

std::uint8_t byte(long long v)
{
  // Wraps any value into 0..255, negative values included: -1 gives 255 and 300 gives 44.
  return static_cast<std::uint8_t>(((v % 256) + 256) % 256);
}

// Lattice moves by direction code: +x, -y, -x, +y.
constexpr std::array<int, 4> step_x{1, 0, -1, 0};
constexpr std::array<int, 4> step_y{0, -1, 0, 1};

struct Threshold {
  double t;
  bool negative;
  // For positive levels a value exactly at the threshold starts a contour but is not inside it;
  // for negative levels a value at the threshold is both. beyond is always the opposite of starts.
  bool inside(std::int32_t v) const { return negative ? v <= t : v > t; }
  bool starts(std::int32_t v) const { return negative ? v <= t : v >= t; }
  bool beyond(std::int32_t v) const { return negative ? v > t : v < t; }
};

// A start point by its lattice cell (y * width + x, relative to the grid's corner). The scan
// records them in increasing cell order, so a walk finds the one at its cell by bisection.
struct StartPoint {
  std::size_t cell = 0;
  bool used = false;
};

// Binary search works because start_points records cells in increasing order; a cell that is not a
// start point is ignored.
void mark_used(std::vector<StartPoint>& starts, std::size_t cell)
{
  const auto at = std::lower_bound(starts.begin(), starts.end(), cell,
                                   [](const StartPoint& s, std::size_t c) { return s.cell < c; });
  if (at != starts.end() && at->cell == cell) at->used = true;
}

std::vector<StartPoint> start_points(const ContourGrid& g, const Threshold& th)
{
  std::vector<StartPoint> starts;
  // A lattice narrower or lower than 4 has no start points. The scan skips the outer row and
  // column on every side, and it stops without a warning once max_start_points are recorded.
  if (g.width < 4 || g.height < 4) return starts;
  for (std::size_t y = 1; y + 3 <= g.height; ++y)
    for (std::size_t x = 1; x + 3 <= g.width; ++x) {
      // A start must reach the threshold and have a horizontal neighbour that lies beyond it, so
      // every start sits on a crossing along x.
      if (!th.starts(g.at(x, y)) || !(th.beyond(g.at(x - 1, y)) || th.beyond(g.at(x + 1, y)))) continue;
      if (starts.size() == max_start_points) return starts;
      starts.push_back({y * g.width + x, false});
    }
  return starts;
}

// Lattice to data units: with x0 = 20 (column 10) and a crossing between lattice x 3 and 4, the
// point lies at (20 + 3.5) * 0.5 = 11.75.
ContourPoint midpoint(const ContourGrid& g, long long xa, long long ya, long long xb, long long yb)
{
  // Lattice to data units: the lattice has two cells per data point.
  return {static_cast<float>((static_cast<double>(g.x0) + 0.5 * static_cast<double>(xa + xb)) * 0.5),
          static_cast<float>((static_cast<double>(g.y0) + 0.5 * static_cast<double>(ya + yb)) * 0.5)};
}

// One square-tracing walk from a start cell: inside cells turn the direction by inside_turn,
// outside cells the other way. Records the crossings after the start's own point.
struct Walk {
  std::vector<ContourPoint> points;
  bool left_region = false;
};

Walk walk(const ContourGrid& g, const Threshold& th, std::vector<StartPoint>& starts, long long xs, long long ys,
          int dir, int inside_turn, std::size_t max_points)
{
  Walk out;
  const long long w = static_cast<long long>(g.width), h = static_cast<long long>(g.height);
  long long x = xs, y = ys;
  // The start cell counts as inside, so the first step onto an outside cell records a crossing.
  bool was_inside = true;
  while (out.points.size() < max_points) {
    const long long px = x, py = y;
    x += step_x[static_cast<std::size_t>(dir)];
    y += step_y[static_cast<std::size_t>(dir)];
    // Stepping off the lattice ends the walk as an open contour; coming back to the start cell
    // ends it as a closed one.
    if (x < 0 || x >= w || y < 0 || y >= h) {
      out.left_region = true;
      break;
    }
    const std::size_t cell = static_cast<std::size_t>(y * w + x);
    // Every cell the walk visits is marked, so a start point lying on an already traced contour is
    // skipped later.
    mark_used(starts, cell);
    if (x == xs && y == ys) break;
    const bool in = th.inside(g.values[cell]);
    if (in != was_inside) out.points.push_back(midpoint(g, px, py, x, y));
    // Inside cells turn by inside_turn and outside cells by 4 - inside_turn, the opposite turn;
    // following ends with inside_turn 1 and behind with 3, which walks the mirror image.
    dir = (dir + (in ? inside_turn : 4 - inside_turn)) % 4;
    was_inside = in;
  }
  return out;
}

ContourRecord follow(const ContourGrid& g, const Threshold& th, std::vector<StartPoint>& starts, std::size_t from,
                     int level)
{
  ContourRecord rec;
  rec.level = level;
  // The start cell index is split back into lattice x and y.
  const auto xs = static_cast<long long>(starts[from].cell % g.width);
  const auto ys = static_cast<long long>(starts[from].cell / g.width);
  // With the outside on the left the walk starts along -y; a start whose outside lies only on
  // its right starts along +y, the same walk turned half round. Starting it along -y as well
  // would circle the start cell and miss the contour.
  const bool outside_left = th.beyond(g.at(static_cast<std::size_t>(xs - 1), static_cast<std::size_t>(ys)));
  const int dir = outside_left ? 1 : 3;
  // The contour's first point is the crossing between the start and the neighbour that lies
  // beyond.
  rec.points.push_back(outside_left ? midpoint(g, xs - 1, ys, xs, ys) : midpoint(g, xs, ys, xs + 1, ys));
  auto ahead = walk(g, th, starts, xs, ys, dir, 1, max_contour_points - 1);
  rec.points.insert(rec.points.end(), ahead.points.begin(), ahead.points.end());
  // A contour cut off at the point limit has not come round: closing it would draw a chord.
  if (rec.points.size() >= max_contour_points) rec.open = true;
  if (!ahead.left_region) return rec;
  // An open contour also runs the other way from its start point to the edge: walk that part
  // mirrored and put it in front, so that one polyline joins edge to edge.
  rec.open = true;
  // The reverse part gets only the room the forward part left, so the whole polyline never exceeds
  // max_contour_points; when that room is 0 the part is empty.
  auto behind = walk(g, th, starts, xs, ys, (dir + 2) % 4, 3, max_contour_points - rec.points.size());
  rec.points.insert(rec.points.begin(), behind.points.rbegin(), behind.points.rend());
  return rec;
}

// Trunc((left - frequency) / spacing) for both edges, ordered, clamped to [0, size - 1].
void point_range(double left_hz, double hz_per_point, double a_hz, double b_hz, long long size, long long& lo,
                 long long& hi)
{
  // An empty range (lo 0, hi -1) comes back for a zero or non-finite spacing or a non-positive
  // size.
  lo = 0;
  hi = -1;
  if (!(std::isfinite(hz_per_point) && hz_per_point != 0.0) || size <= 0) return;
  const auto index = [&](double hz) {
    // Indices are clamped to [-1, size] before the cast, so huge or non-finite quotients cannot
    // overflow. Example: left 1000 Hz, 10 Hz per point, edges 995 and 900 Hz give 0 and 10.
    const double v = std::trunc((left_hz - hz) / hz_per_point);
    return static_cast<long long>(std::clamp(std::isfinite(v) ? v : -1.0, -1.0, static_cast<double>(size)));
  };
  lo = index(a_hz);
  hi = index(b_hz);
  if (hi < lo) std::swap(lo, hi);
  lo = std::max(lo, 0LL);
  hi = std::min(hi, size - 1);
}

void limit_message(Workspace& ws, int level, const ContourSet& set)
{
  char text[160];
  std::snprintf(text, sizeof text, "maximum contours exceeded, level # %d  \n    pos contours = %d  neg contours = %d",
                level, static_cast<int>(set.positive.size()), static_cast<int>(set.negative.size()));
  ws.platform.message(Icon::warning, text);
}

void trace_on_grid(Workspace& ws, const ContourGrid& grid, int k, ContourSet& set)
{
  const auto& c = ws.contours;
  // A level index outside the slots traces nothing.
  if (k < 0 || static_cast<std::size_t>(k) >= contour_level_slots) return;
  const auto slot = static_cast<std::size_t>(k);
  // A sign already at its limit stays stopped for the rest of the redraw.
  if (set.positive.size() < max_contours_per_sign &&
      !trace_level(grid, 0.9 * c.positive[slot].level, ContourSign::positive, k, set.positive))
    limit_message(ws, k, set);
  if (c.sign == contour_positive_negative && set.negative.size() < max_contours_per_sign &&
      !trace_level(grid, 0.9 * c.negative[slot].level, ContourSign::negative, k, set.negative))
    limit_message(ws, k, set);
}

// A level's records of one sign, traced on their own, appended as tracing them after the levels
// before would have: up to the sign's limit, with the message when they reach it.
void append_level(Workspace& ws, int k, std::vector<ContourRecord>& traced, std::vector<ContourRecord>& into,
                  ContourSet& set)
{
  // The message fires when the level's records fill the remaining room exactly as well, which
  // matches trace_level returning false once the limit is reached.
  if (into.size() >= max_contours_per_sign) return;
  const std::size_t room = max_contours_per_sign - into.size();
  const std::size_t take = std::min(traced.size(), room);
  std::move(traced.begin(), traced.begin() + static_cast<std::ptrdiff_t>(take), std::back_inserter(into));
  if (traced.size() >= room) limit_message(ws, k, set);
}

} // namespace

// Level i is floor + i * step, truncated to 32 bits, and each negative level mirrors its positive
// one; floor 1000 with step 500 gives 1000, 1500, 2000 and so on. The colours are then reset for
// the current sign.
void set_levels(ContourSettings& c, long long floor, long long step)
{
  const std::size_t n = levels_in_use(c);
  for (std::size_t i = 0; i < n; ++i) {
    const double level = static_cast<double>(floor) + static_cast<double>(i) * static_cast<double>(step);
    c.positive[i].level = truncate_to_int32(level);
    c.negative[i].level = truncate_to_int32(-level);
  }
  if (c.sign == contour_positive_only) level_colours_positive(c);
  else level_colours_signed(c);
}

void set_floor(ContourSettings& c, long long floor)
{
  const std::size_t n = levels_in_use(c);
  // One level has no step (the panel only offers 12 or 16).
  const long long step = n > 1 ? std::llabs(c.positive[n - 1].level - floor) / static_cast<long long>(n - 1) : 0;
  set_levels(c, floor, step);
}

void move_floor(ContourSettings& c, double factor)
{
  // The floor moves by the factor while the top stays where it is: a floor of 1000 times 1.5
  // becomes 1500, and the step shrinks to fit.
  set_floor(c, static_cast<long long>(std::trunc(static_cast<double>(c.positive[0].level) * factor)));
}

void move_ceiling(ContourSettings& c, double factor)
{
  const std::size_t n = levels_in_use(c);
  // The top level is scaled and rounded to the nearest integer, the floor is kept, and the step is
  // recomputed between them.
  const auto top = static_cast<long long>(std::floor(static_cast<double>(c.positive[n - 1].level) * factor + 0.5));
  const long long floor = c.positive[0].level;
  const long long step = n > 1 ? std::llabs(top - floor) / static_cast<long long>(n - 1) : 0;
  set_levels(c, floor, step);
}

void level_colours_signed(ContourSettings& c)
{
  const std::size_t n = levels_in_use(c);
  // With 16 levels s = 17. The first nine slots have no third component; from slot 9 it rises by
  // s. For example, slot 15 gives positive {255, 255, 119} and negative {119, 135, 255}, since s /
  // 2 is 8 in integer division.
  const long long s = n > 1 ? std::lround(255.0 / static_cast<double>(n - 1)) : 255;
  for (std::size_t slot = 0; slot < n; ++slot) {
    const auto i = static_cast<long long>(slot);
    const std::uint8_t upper = i < 9 ? 0 : byte((i - 8) * s);
    c.positive[slot].colour = {255, byte(i * s), upper};
    c.negative[slot].colour = {upper, static_cast<std::uint8_t>(255 - byte(i * (s / 2))), byte(i * s)};
  }
}

void level_colours_positive(ContourSettings& c)
{
  static constexpr std::array<Rgb, contour_level_slots> table{{{255, 0, 255},
                                                               {150, 0, 255},
                                                               {0, 0, 255},
                                                               {0, 255, 255},
                                                               {0, 255, 150},
                                                               {0, 255, 0},
                                                               {150, 255, 0},
                                                               {255, 255, 0},
                                                               {255, 150, 0},
                                                               {255, 75, 0},
                                                               {255, 0, 0},
                                                               {255, 75, 75},
                                                               {255, 255, 255},
                                                               {255, 255, 255},
                                                               {255, 255, 255},
                                                               {255, 255, 255}}};
  // Only the positive colours are set; the negative ones keep whatever they held.
  for (std::size_t i = 0; i < contour_level_slots; ++i) c.positive[i].colour = table[i];
}

void set_contour_sign(ContourSettings& c, std::uint16_t sign)
{
  // Any sign other than positive-only is treated as positive/negative, which comes with 16 levels
  // instead of 12.
  c.sign = sign == contour_positive_only ? contour_positive_only : contour_positive_negative;
  if (c.sign == contour_positive_only) {
    c.level_count = 12;
    level_colours_positive(c);
  } else {
    c.level_count = 16;
    level_colours_signed(c);
  }
}

int level_index_of(const ContourSettings& c, long long value)
{
  const long long magnitude = std::llabs(value);
  const std::size_t n = levels_in_use(c);
  int index = -1;
  // Gives the highest slot whose level lies below the magnitude, or -1 below the first level; the
  // loop relies on ascending levels. With levels 1000, 2000, 3000, a value of -2500 gives 1.
  for (std::size_t i = 0; i < n && c.positive[i].level < magnitude; ++i) index = static_cast<int>(i);
  return index;
}

MatrixRegion displayed_region(const Workspace& ws)
{
  const auto& d = ws.data;
  const auto& v = ws.display;
  MatrixRegion m;
  if (!d.RR.present()) return m;
  // The ranges are bounded both by the processed size SI and by the matrix's real extent.
  const long long cols = std::min<long long>(d.F2Data.SI, static_cast<long long>(d.RR.cols()));
  const long long rows = std::min<long long>(d.F1Data.SI, static_cast<long long>(d.RR.rows()));
  point_range(d.F2LeftHz, d.F2HzPerPoint, v.PlotLeftHz, v.PlotRightHz, cols, m.c1, m.c2);
  point_range(d.F1LeftHz, d.F1HzPerPoint, v.PlotF1LeftHz, v.PlotF1RightHz, rows, m.r1, m.r2);
  return m;
}

void spline_midpoints(std::span<const double> y, SplineEnds ends, std::span<double> mids)
{
  const std::size_t n = y.size();
  // With fewer than two values, or too little room for the midpoints, mids is left untouched.
  if (n < 2 || mids.size() < n - 1) return;
  // Knots lie 2 lattice cells apart. Natural ends keep the end second derivatives at 0 (the
  // zero-filled vectors); flat ends force a zero end slope.
  constexpr double h = 2.0;
  // Second derivatives by the tridiagonal sweep for equal knot spacing.
  std::vector<double> y2(n), u(n);
  if (ends == SplineEnds::flat) {
    y2[0] = -0.5;
    u[0] = (3.0 / h) * ((y[1] - y[0]) / h);
  }
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const double p = 0.5 * y2[i - 1] + 2.0;
    y2[i] = -0.5 / p;
    const double d = (y[i + 1] - 2.0 * y[i] + y[i - 1]) / h;
    u[i] = (6.0 * d / (2.0 * h) - 0.5 * u[i - 1]) / p;
  }
  double qn = 0.0, un = 0.0;
  if (ends == SplineEnds::flat) {
    qn = 0.5;
    un = (3.0 / h) * (0.0 - (y[n - 1] - y[n - 2]) / h);
  }
  y2[n - 1] = (un - qn * u[n - 2]) / (qn * y2[n - 2] + 1.0);
  for (std::size_t k = n - 1; k-- > 0;) y2[k] = y2[k] * y2[k + 1] + u[k];
  // The cubic at an interval's middle is the mean of its ends less h^2/16 times the sum of their
  // second derivatives.
  for (std::size_t k = 0; k + 1 < n; ++k) mids[k] = 0.5 * (y[k] + y[k + 1]) - h * h / 16.0 * (y2[k] + y2[k + 1]);
}

ContourGrid contour_grid(const Grid<std::int32_t>& rr, const MatrixRegion& region)
{
  ContourGrid g;
  // An empty or out-of-range region gives an empty grid, which contour_map and trace_level then
  // treat as having nothing to trace.
  if (region.empty() || !rr.present() || region.r1 < 0 || region.c1 < 0 ||
      region.r2 >= static_cast<long long>(rr.rows()) || region.c2 >= static_cast<long long>(rr.cols()))
    return g;
  const auto nr = static_cast<std::size_t>(region.r2 - region.r1 + 1);
  const auto nc = static_cast<std::size_t>(region.c2 - region.c1 + 1);
  g.x0 = 2 * region.c1;
  g.y0 = 2 * region.r1;
  // Data points sit on even lattice positions and the interpolated midpoints on odd ones, so a 3 x
  // 3 region becomes a 5 x 5 lattice.
  g.width = 2 * nc - 1;
  g.height = 2 * nr - 1;
  g.values.assign(g.width * g.height, 0);
  // One pair of buffers sized for the longer side serves both the row pass and the column pass.
  std::vector<double> line(std::max(nr, nc)), mids(std::max(nr, nc));
  for (std::size_t r = 0; r < nr; ++r) {
    const auto data = rr.row(static_cast<std::size_t>(region.r1) + r).subspan(static_cast<std::size_t>(region.c1), nc);
    std::copy(data.begin(), data.end(), line.begin());
    spline_midpoints(std::span<const double>(line).first(nc), SplineEnds::natural, mids);
    auto* out = &g.values[2 * r * g.width];
    for (std::size_t c = 0; c < nc; ++c) out[2 * c] = data[c];
    for (std::size_t c = 0; c + 1 < nc; ++c) out[2 * c + 1] = truncate_to_int32(mids[c]);
  }
  // The column pass runs over every lattice column, the interpolated ones included, with flat
  // ends; it fills only the odd rows.
  for (std::size_t x = 0; x < g.width; ++x) {
    for (std::size_t r = 0; r < nr; ++r) line[r] = g.values[2 * r * g.width + x];
    spline_midpoints(std::span<const double>(line).first(nr), SplineEnds::flat, mids);
    for (std::size_t r = 0; r + 1 < nr; ++r) g.values[(2 * r + 1) * g.width + x] = truncate_to_int32(mids[r]);
  }
  return g;
}

bool trace_level(const ContourGrid& grid, double threshold, ContourSign sign, int level,
                 std::vector<ContourRecord>& out, std::size_t limit)
{
  // Returns false when out has reached the limit, before or during tracing, and true otherwise.
  if (out.size() >= limit) return false;
  const Threshold th{threshold, sign == ContourSign::negative};
  auto starts = start_points(grid, th);
  if (starts.empty()) return true;
  // Starts are taken from the last one back; records with fewer than two points are dropped.
  for (std::size_t i = starts.size(); i-- > 0;) {
    if (starts[i].used) continue;
    auto rec = follow(grid, th, starts, i, level);
    if (rec.points.size() < 2) continue;
    out.push_back(std::move(rec));
    if (out.size() >= limit) return false;
  }
  return true;
}

void trace_contours(Workspace& ws, int k, ContourSet& set)
{
  // The grid is rebuilt on each call.
  const auto grid = contour_grid(ws.data.RR, displayed_region(ws));
  trace_on_grid(ws, grid, k, set);
}

ContourSet contour_map(Workspace& ws)
{
  ContourSet set;
  const auto grid = contour_grid(ws.data.RR, displayed_region(ws));
  if (grid.values.empty()) return set;
  const auto& c = ws.contours;
  const int n = std::min(static_cast<int>(levels_in_use(c)), static_cast<int>(contour_level_slots));
  // A spacing of 2 traces every second level; a spacing below 1 is taken as 1.
  const int spacing = std::max(c.spacing, 1);
  std::vector<int> levels;
  for (int k = 0; k < n; k += spacing) levels.push_back(k);
  // The levels are independent: each is traced on its own by a worker, then appended in level
  // order on this thread.
  struct Traced {
    std::vector<ContourRecord> positive, negative;
  };
  std::vector<Traced> traced(levels.size());
  run_lines(
    levels.size(), line_workers(ws.live.threads, levels.size()),
    [&](unsigned, std::size_t i) {
      const auto slot = static_cast<std::size_t>(levels[i]);
      trace_level(grid, 0.9 * c.positive[slot].level, ContourSign::positive, levels[i], traced[i].positive);
      if (c.sign == contour_positive_negative)
        trace_level(grid, 0.9 * c.negative[slot].level, ContourSign::negative, levels[i], traced[i].negative);
    },
    [&](std::size_t i) {
      append_level(ws, levels[i], traced[i].positive, set.positive, set);
      append_level(ws, levels[i], traced[i].negative, set.negative, set);
      // Each level's records are released as soon as they have been appended.
      traced[i] = {};
    });
  return set;
}

std::vector<ImagePoint> image_points(Workspace& ws)
{
  std::vector<ImagePoint> points;
  const auto& rr = ws.data.RR;
  const auto& c = ws.contours;
  const MatrixRegion m = displayed_region(ws);
  if (m.empty()) return points;
  for (long long r = m.r1; r <= m.r2; ++r) {
    const auto row = rr.row(static_cast<std::size_t>(r));
    for (long long col = m.c1; col <= m.c2; ++col) {
      const std::int32_t v = row[static_cast<std::size_t>(col)];
      // Only values whose magnitude exceeds the first level give a point; in positive/negative
      // mode a negative value takes the negative colour of its slot.
      const int k = level_index_of(c, v);
      if (k < 0) continue;
      // At image_buffer_entries points the warning appears and the points gathered so far are
      // returned.
      if (points.size() == image_buffer_entries) {
        ws.platform.message(Icon::warning, "Display buffer exceeded\nRaise the floor!");
        return points;
      }
      const bool below = v < 0 && c.sign == contour_positive_negative;
      const auto slot = static_cast<std::size_t>(k);
      points.push_back({static_cast<std::int32_t>(col), static_cast<std::int32_t>(r),
                        below ? c.negative[slot].colour : c.positive[slot].colour});
    }
  }
  return points;
}

} // namespace vt
