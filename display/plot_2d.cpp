#include "display/plot_2d.h"

#include "core/workspace.h"
#include "display/axis.h"
#include "display/param_block.h"
#include "proc2d/contours.h"
#include "proc2d/kernels_2d.h"
#include "proc2d/proc2d.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

namespace vt {
namespace {

// Room around the map in page units (0.01 mm) and in screen pixels.
struct Margins {
  std::int32_t right, bottom, title, trace;
};
constexpr Margins page_margins{1500, 2000, 700, 2000};
constexpr Margins screen_margins{70, 40, 26, 60};

const Pen frame_pen{1, PenStyle::solid, black};
const Pen active_trace_pen{1, PenStyle::solid, Colour{200, 0, 200}};

Colour colour_of(Rgb c)
{
  return {c.r, c.g, c.b};
}

bool trace_shown(const ReferenceTrace& t)
{
  return t.shown && t.points.present() && t.count > 0 && t.hz_per_point != 0.0;
}

Pen contour_pen(const Workspace& ws, const ContourRecord& rec, bool negative, bool page)
{
  const auto slot = static_cast<std::size_t>(std::clamp(rec.level, 0, static_cast<int>(contour_level_slots) - 1));
  const std::int32_t width = page ? 12 : 1;
  if (!negative) return {width, PenStyle::solid, colour_of(ws.contours.positive[slot].colour)};
  switch (ws.plot.negative_contours) {
    case negative_contours_red: return {width, PenStyle::solid, Colour{255, 0, 0}};
    case negative_contours_green: return {width, PenStyle::solid, Colour{0, 255, 0}};
    default: return {width, PenStyle::dashed, colour_of(ws.contours.negative[slot].colour)};
  }
}

void draw_contours(Workspace& ws, Surface& frame, const MapScale& scale, bool page)
{
  const auto set = contour_map(ws);
  std::vector<SurfacePoint> line;
  for (const bool negative : {false, true})
    for (const auto& rec : negative ? set.negative : set.positive) {
      line.clear();
      for (const auto& p : rec.points) line.push_back({saturate_coordinate(scale.x(p.x)), saturate_coordinate(scale.y(p.y))});
      if (!rec.open) line.push_back(line.front());
      frame.set_pen(contour_pen(ws, rec, negative, page));
      frame.polyline(line);
    }
}

// Each image point fills its data cell: a stroke as wide as the cell is high.
void draw_image(Workspace& ws, Surface& frame, const MapScale& scale)
{
  const double w = std::max(1.0, std::abs(scale.x_per_column));
  const double h = std::max(1.0, std::abs(scale.y_per_row));
  for (const auto& p : image_points(ws)) {
    frame.set_pen({saturate_coordinate(std::ceil(h)), PenStyle::solid, colour_of(p.colour)});
    const double x = scale.x(p.column) - 0.5 * w;
    const auto y = saturate_coordinate(scale.y(p.row));
    frame.line({saturate_coordinate(x), y}, {saturate_coordinate(std::ceil(x + w)), y});
  }
}

// A 1D trace laid along one axis of the map. Along F2 it runs left to right, its base line at
// frame y = base, rising upwards; along F1 it runs from the bottom of the map up, its base line
// at frame x = base, rising leftwards. It stays between low and high across its base line.
struct AlongAxis {
  bool f1 = false;
  double scale = 1.0;
  std::int32_t base = 0;
  std::int32_t low = 0;
  std::int32_t high = 0;
};

void draw_along(const Workspace& ws, Surface& frame, std::span<const std::int32_t> values, const FrequencyGrid& grid,
                const MapArea& map, const AlongAxis& along, const Pen& pen = frame_pen)
{
  const auto& v = ws.display;
  TraceRequest req;
  req.left_hz = along.f1 ? v.PlotF1LeftHz : v.PlotLeftHz;
  req.right_hz = along.f1 ? v.PlotF1RightHz : v.PlotRightHz;
  req.scale = along.scale;
  req.width = along.f1 ? map.depth : map.width;
  req.base = along.base;
  req.upper_limit = along.low;
  req.lower_limit = along.high;
  auto poly = trace_polyline(values, grid, req);
  if (poly.vertices.empty()) return;
  for (auto& p : poly.vertices) {
    if (along.f1) p = {p.y, map.y + map.depth - 1 - p.x};
    else p.x += map.x;
  }
  frame.set_pen(pen);
  frame.polyline(poly.vertices);
}

// The reference traces on their own grids and scales: F2 in the strip above the map, F1 in the
// strip left of it, each base line on the map's edge.
void draw_references(const Workspace& ws, Surface& frame, const MapArea& map, std::int32_t room, double f)
{
  for (const bool f1 : {false, true}) {
    const auto& t = f1 ? ws.traces.ref_f1 : ws.traces.ref_f2;
    if (!trace_shown(t)) continue;
    const std::int32_t edge = f1 ? map.x : map.y;
    draw_along(ws, frame, t.points.span(), FrequencyGrid{t.left_hz, t.hz_per_point, t.count}, map,
               AlongAxis{f1, t.scale * f, edge, edge - room, edge});
  }
}

// The 2D stacked display: each picked row (row mode) or column (column mode) over the map, its
// base line at the row's or column's own position, at its own scale; the active one in the
// active-trace colour.
void draw_stacked_2d(const Workspace& ws, Surface& frame, const MapArea& map, const MapScale& scale, double f)
{
  const auto& d = ws.data;
  const auto& v = ws.display;
  const bool columns = v.selection_mode == select_columns;
  const std::size_t lines = columns ? d.RR.cols() : d.RR.rows();
  // In phase mode on the map the active trace shows the trial phase; without the imaginary
  // part to rotate it is shown as it stands.
  std::vector<std::int32_t> phased;
  if (ws.phasing.active && ws.phasing.on_map && ws.phasing.columns == columns) phased = phase_map_preview(ws);
  std::vector<std::int32_t> column;
  for (std::size_t i = 0; i < v.traces_2d.size(); ++i) {
    const auto& t = v.traces_2d[i];
    if (t.index < 0 || static_cast<std::size_t>(t.index) >= lines) continue;
    const auto k = static_cast<std::size_t>(t.index);
    const bool active = i == static_cast<std::size_t>(v.active_trace);
    const bool trial = active && !phased.empty();
    const Pen pen = active ? active_trace_pen : frame_pen;
    if (!columns) {
      draw_along(ws, frame, trial ? std::span<const std::int32_t>(phased) : d.RR.row(k),
                 FrequencyGrid{d.F2LeftHz, d.F2HzPerPoint, d.F2Data.SI}, map,
                 AlongAxis{false, t.scale * f, saturate_coordinate(scale.y(t.index)), map.y, map.y + map.depth}, pen);
      continue;
    }
    if (trial) {
      column = phased;
    } else {
      column.resize(d.RR.rows());
      gather_column(d.RR, k, column);
    }
    draw_along(ws, frame, column, FrequencyGrid{d.F1LeftHz, d.F1HzPerPoint, d.F1Data.SI}, map,
               AlongAxis{true, t.scale * f, saturate_coordinate(scale.x(t.index)), map.x, map.x + map.width}, pen);
  }
}

} // namespace

MapArea map_area(const Workspace& ws, const PlotTarget& target)
{
  const bool page = target.medium == PlotMedium::page;
  const Margins& m = page ? page_margins : screen_margins;
  const std::int32_t depth = page ? -target.height : target.height;
  MapArea a;
  a.x = trace_shown(ws.traces.ref_f1) ? m.trace : 0;
  a.y = (ws.plot.title != 0 ? m.title : 0) + (trace_shown(ws.traces.ref_f2) ? m.trace : 0);
  a.width = target.width - m.right - a.x;
  a.depth = depth - m.bottom - a.y;
  return a;
}

MapScale map_scale(const Workspace& ws, const MapArea& area)
{
  const auto& d = ws.data;
  const auto& v = ws.display;
  MapScale s;
  const double f2_span = v.PlotLeftHz - v.PlotRightHz;
  const double f1_span = v.PlotF1LeftHz - v.PlotF1RightHz;
  if (f2_span == 0.0 || f1_span == 0.0) return s;
  const double kx = (area.width - 1) / f2_span;
  const double ky = (area.depth - 1) / f1_span;
  s.x_at_column0 = area.x + (v.PlotLeftHz - d.F2LeftHz) * kx;
  s.x_per_column = d.F2HzPerPoint * kx;
  s.y_at_row0 = area.y + area.depth - 1 - (v.PlotF1LeftHz - d.F1LeftHz) * ky;
  s.y_per_row = -d.F1HzPerPoint * ky;
  return s;
}

void draw_plot_2d(Workspace& ws, Surface& surface, const PlotTarget& target)
{
  const auto& v = ws.display;
  const auto& options = ws.plot;
  const bool page = target.medium == PlotMedium::page;
  const MapArea map = map_area(ws, target);
  if (map.empty()) return;
  FrameSurface frame(surface, target.x0, target.y0, page);
  const Margins& m = page ? page_margins : screen_margins;
  const double f = target.factor;

  if (ws.data.RR.present() && v.PlotLeftHz != v.PlotRightHz && v.PlotF1LeftHz != v.PlotF1RightHz) {
    const MapScale scale = map_scale(ws, map);
    if (ws.contours.style == contour_style_image) draw_image(ws, frame, scale);
    else draw_contours(ws, frame, scale, page);
    draw_stacked_2d(ws, frame, map, scale, f);
  }
  draw_references(ws, frame, map, m.trace, f);
  if (options.title != 0) draw_plot_title(ws, surface, target);

  if (page) {
    // The axes are drawn on the page itself, which points y up.
    const std::int32_t x0 = target.x0 + map.x;
    const std::int32_t y0 = target.y0 - map.y;
    print_axis(ws, surface, v.PlotLeftHz, v.PlotRightHz, map.width, -map.depth, x0, y0, 0);
    print_axis_f1(ws, surface, v.PlotF1LeftHz, v.PlotF1RightHz, -map.depth, x0 + map.width, y0, map.width);
    if (options.parameters != 0) {
      const BlockPlace place{target.x0, target.y0, target.width, target.height};
      if (options.params_2d_right != 0) print_parameters_2d_right(ws, surface, place);
      else print_parameters_2d(ws, surface, place);
    }
  } else {
    draw_screen_axis(ws, frame, v.PlotLeftHz, v.PlotRightHz, map.width, map.x, map.y + map.depth);
    draw_screen_axis_f1(ws, frame, v.PlotF1LeftHz, v.PlotF1RightHz, map.depth, map.x + map.width, map.y);
    if (options.frame != 0) {
      frame.set_pen(frame_pen);
      frame.rectangle({map.x, map.y}, {map.x + map.width, map.y + map.depth});
    }
  }
}

} // namespace vt
