/*
 * Draws a one-dimensional spectrum plot, either on screen or on a printed page, with its trace,
 * overlays, axis, integrals, peak labels and inset. draw_plot_1d builds a TraceRequest from the
 * display state, and each trace goes through point_range and PolylineBuilder, which map grid
 * points to surface vertices and thin them. All drawing inside the plot goes through a
 * FrameSurface at the plot's corner, working downwards. The order matters: the experimental trace
 * and the integral curves set the ceiling that peak labels must stay above. OffsetRaise lifts the
 * stored offsets only while one drawing runs, and a screen drawing writes its Hz-per-pixel mapping
 * back into the display state.
 */
#include "display/plot_1d.h"

#include "core/workspace.h"
#include "display/axis.h"
#include "display/param_block.h"
#include "import/integral_file.h"
#include "proc1d/measure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vt {

namespace {

// Used for the experimental trace, integral curves, label leaders and frames.
const Pen trace_pen{1, PenStyle::solid, black};
// Used only for the dotted guides that run from a label's stub down to a lower peak.
const Pen guide_pen{1, PenStyle::dotted, Colour{150, 150, 150}};
// Each trace its own colour, so that overlaid spectra can be told apart; the experimental one
// stays black.
const Pen calculated_pen{1, PenStyle::solid, Colour{200, 0, 0}};
// Picked by the stacked trace's position in ws.traces.stacked, one pen per position.
const std::array<Pen, 3> stacked_pens{Pen{1, PenStyle::solid, Colour{0, 0, 200}},
                                      Pen{1, PenStyle::solid, Colour{0, 130, 0}},
                                      Pen{1, PenStyle::solid, Colour{170, 0, 170}}};

// The points of the grid inside the request's region, and its Hz per surface unit.
struct PointRange {
  // With first 0 and last -1 the range is empty, so callers that loop from first to last draw
  // nothing.
  long long first = 0;
  long long last = -1;
  // Stays 0 when the region has no pixel mapping.
  double hz_per_pixel = 0.0;
};

// The Hz axis runs from high on the left to low on the right, so the left limit must be the
// larger. NaN or infinite limits are rejected.
bool region_has_width(double left_hz, double right_hz)
{
  return left_hz > right_hz && std::isfinite(left_hz) && std::isfinite(right_hz);
}

// A zero, negative or non-finite step cannot map Hz to point indices.
bool grid_usable(const FrequencyGrid& grid)
{
  return grid.hz_per_point > 0.0 && std::isfinite(grid.hz_per_point);
}

// Divides the region by width - 1 because the first and last columns sit on the two edges. For
// example, 1000 Hz to 0 Hz over 501 columns gives 2 Hz per pixel. The point span is looked up only
// once the mapping and the grid are both usable.
PointRange point_range(std::size_t value_count, const FrequencyGrid& grid, const TraceRequest& req)
{
  PointRange r;
  // A region of no width (or reversed) has no pixel mapping at all.
  if (!region_has_width(req.left_hz, req.right_hz) || req.width < 2) return r;
  r.hz_per_pixel = (req.left_hz - req.right_hz) / (req.width - 1);
  if (!grid_usable(grid) || !std::isfinite(r.hz_per_pixel)) return r;
  const PointSpan points = region_points(value_count, grid, req.left_hz, req.right_hz);
  r.first = points.first;
  r.last = points.last;
  return r;
}

// Shown integrals lift the experimental and simulated traces by this many pixels.
constexpr std::int32_t integral_raise = 20;

// Needs the option on, a real spectrum to sum, and at least one integral entry.
bool integrals_shown(const Workspace& ws)
{
  return ws.plot.integrals != 0 && ws.data.SpecRe.present() && !ws.integrals.entries.empty();
}

// The highest y any trace may reach, truncated. For example, resolution 1.5 gives 120.
std::int32_t top_limit(double resolution)
{
  return static_cast<std::int32_t>(std::trunc(80.0 * resolution));
}

// Maps points to vertices within the vertical limits and thins same-column runs.
class PolylineBuilder {
public:
  // Uses the request's own limits when it sets them. Otherwise the top is 80 × resolution and the
  // bottom is 28 × resolution above the base, so base 400 at resolution 1 gives a bottom of 372.
  PolylineBuilder(const FrequencyGrid& grid, const TraceRequest& req, double hz_per_pixel)
    : grid_(grid), req_(req), hz_per_pixel_(hz_per_pixel),
      top_limit_(req.upper_limit ? static_cast<double>(*req.upper_limit) : top_limit(req.resolution)),
      bottom_limit_(req.lower_limit ? static_cast<double>(*req.lower_limit)
                                    : static_cast<double>(req.base) - std::trunc(28.0 * req.resolution))
  {
  }

  SurfacePoint vertex(long long i, double value) const
  {
    // Point i lies grid.left_hz - i × hz_per_point, so this is its Hz distance from the request's
    // left edge, in pixels. For example, with grid left 1000 Hz, 0.5 Hz per point, request left
    // 900 Hz and 2 Hz per pixel, point 300 (850 Hz) is at 50 Hz, which is 25 pixels right of x0.
    const double x =
      std::trunc((static_cast<double>(i) * grid_.hz_per_point + (req_.left_hz - grid_.left_hz)) / hz_per_pixel_) + req_.x0;
    // Larger values rise (smaller y) from the base, and the offset lifts the whole trace. A NaN
    // value is put on the bottom limit. The bottom limit is applied last, so it wins when the
    // limits cross.
    double y = static_cast<double>(req_.base) - std::trunc(value * req_.scale) - req_.offset;
    if (std::isnan(y)) y = bottom_limit_;
    y = std::max(y, top_limit_);
    y = std::min(y, bottom_limit_);
    return {saturate_coordinate(x), saturate_coordinate(y)};
  }

  void add(long long i, double value)
  {
    // Further points are dropped once the cap is reached, so a long trace loses its right-hand
    // end.
    if (vertices.size() >= req_.max_vertices) return;
    const SurfacePoint p = vertex(i, value);
    // A point is dropped when it falls in the same column as the last kept vertex and within
    // tolerance pixels of its y. The comparison is with the kept vertex, not the previous point.
    if (!vertices.empty() && vertices.back().x == p.x &&
        std::llabs(static_cast<long long>(p.y) - vertices.back().y) <= req_.tolerance)
      return;
    vertices.push_back(p);
  }

  bool full() const { return vertices.size() >= req_.max_vertices; }

  std::vector<SurfacePoint> vertices;

private:
  const FrequencyGrid& grid_;
  const TraceRequest& req_;
  double hz_per_pixel_;
  double top_limit_;
  double bottom_limit_;
};

// Converts a screen-sized length to the target by multiplying and truncating, then clamps it to
// the coordinate range.
std::int32_t scaled(double pixels, double factor)
{
  return saturate_coordinate(std::trunc(pixels * factor));
}

// Writes ppm with three decimals when peak units are ppm and F2Data.SF is nonzero; otherwise it
// writes Hz with one decimal. For example, 1500 Hz with SF 500 gives "3.000".
std::string label_text(const Workspace& ws, double hz)
{
  char text[64];
  if (ws.proc.peak_units == units_ppm && ws.data.F2Data.SF != 0.0)
    std::snprintf(text, sizeof text, "%.3f", hz / ws.data.F2Data.SF);
  else
    std::snprintf(text, sizeof text, "%.1f", hz);
  return text;
}

// Entries whose start is at or below integral_deleted_limit count as deleted and are skipped
// everywhere in this file.
bool integral_live(const IntegralEntry& e)
{
  return e.start_hz > integral_deleted_limit;
}

// Centres for items of the given widths, as near to their wanted centres as they can be
// without overlapping: runs of items that collide are spread evenly around their mean.
std::vector<double> spread(const std::vector<double>& wanted, const std::vector<double>& widths, double gap)
{
  struct Run {
    std::size_t first;
    std::size_t size;
    double start;  // centre of the first item
  };
  const std::size_t n = wanted.size();
  // Offset of each item's centre from the first centre of its run, were the run to start at 0.
  std::vector<double> offset(n, 0.0);
  std::vector<Run> runs;
  // Lays the run's items edge to edge with the gap between them, then sets the start so that the
  // mean shift from the wanted centres is zero. For example, widths 10 and 20, gap 6, wanted 100
  // and 105: offsets are 0 and 21, start is (100 + 84) / 2 = 92, and the centres are 92 and 113.
  auto settle = [&](Run& r) {
    double sum = 0.0;
    offset[r.first] = 0.0;
    for (std::size_t j = 1; j < r.size; ++j) {
      const std::size_t i = r.first + j;
      offset[i] = offset[i - 1] + (widths[i - 1] + widths[i]) / 2 + gap;
    }
    for (std::size_t j = 0; j < r.size; ++j) sum += wanted[r.first + j] - offset[r.first + j];
    r.start = sum / static_cast<double>(r.size);
  };
  // Each item starts as its own run. While it reaches into the previous run (that run's right edge
  // plus the gap passing its left edge), the two merge and are re-centred. A merge can cascade
  // leftwards through several runs.
  for (std::size_t i = 0; i < n; ++i) {
    Run r{i, 1, wanted[i]};
    while (!runs.empty()) {
      const Run& prev = runs.back();
      const std::size_t last = prev.first + prev.size - 1;
      const double prev_end = prev.start + offset[last] + widths[last] / 2;
      if (prev_end + gap <= r.start - widths[r.first] / 2) break;
      // Reads prev before pop_back, because pop_back invalidates the prev reference.
      Run merged{prev.first, prev.size + r.size, 0.0};
      runs.pop_back();
      settle(merged);
      r = merged;
    }
    runs.push_back(r);
  }
  std::vector<double> out(n);
  for (const auto& r : runs)
    for (std::size_t j = 0; j < r.size; ++j) out[r.first + j] = r.start + offset[r.first + j];
  return out;
}

// Integral curves of the regions inside the request's region; with values_y set, each value
// is written under its region at that height, moved sideways where values would collide.
// Returns the highest point (smallest y) of the curves, INT32_MAX when none was drawn.
std::int32_t draw_integrals(Workspace& ws, Surface& surface, const TraceRequest& req, double factor,
                            const std::int32_t* values_y)
{
  // INT32_MAX marks that nothing was drawn, so callers can take a minimum with it safely.
  std::int32_t highest = INT32_MAX;
  const auto& d = ws.data;
  const auto grid = experimental_grid(d);
  const auto values = d.SpecRe.span();
  // The values' font is 10 screen units scaled to the target, at least 1.
  const Font font{std::max(1, scaled(10, factor)), 400, 0};
  std::vector<double> centres;
  std::vector<double> widths;
  std::vector<std::string> texts;
  surface.set_pen(trace_pen);
  for (const auto& e : ws.integrals.entries) {
    if (!integral_live(e)) continue;
    const auto curve = integral_polyline(values, grid, e, req);
    if (curve.vertices.empty()) continue;
    surface.polyline(curve.vertices);
    for (const auto& p : curve.vertices) highest = std::min(highest, p.y);
    // Each value is centred midway between the leftmost and rightmost vertex of its curve.
    const auto [lo, hi] = std::minmax_element(curve.vertices.begin(), curve.vertices.end(),
                                              [](const SurfacePoint& a, const SurfacePoint& b) { return a.x < b.x; });
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", e.scaled);
    centres.push_back((static_cast<double>(lo->x) + hi->x) / 2.0);
    widths.push_back(estimate_text_width(text, font.size));
    texts.emplace_back(text);
  }
  // Without values_y (the inset) or with no curves drawn, only the curves are drawn and no values
  // are written.
  if (!values_y || texts.empty()) return highest;
  // Left to right, as the values are read.
  std::vector<std::size_t> order(texts.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // stable_sort keeps entry order for curves with the same centre.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return centres[a] < centres[b]; });
  std::vector<double> wanted, sizes;
  for (auto i : order) {
    wanted.push_back(centres[i]);
    sizes.push_back(widths[i]);
  }
  // Values stay at least 0.6 × font size apart.
  const auto placed = spread(wanted, sizes, font.size * 0.6);
  surface.set_font(font);
  surface.set_text_align({HAlign::centre, VAlign::top});
  for (std::size_t k = 0; k < order.size(); ++k)
    surface.text({saturate_coordinate(std::round(placed[k])), *values_y}, texts[order[k]]);
  return highest;
}

// Raises the experimental and simulated offsets for the duration of one drawing.
class OffsetRaise {
public:
  // Raises both offsets on construction and undoes the raise in the destructor, so they are
  // restored on every return path. Copying is deleted so the raise is undone exactly once.
  OffsetRaise(DisplayState& v, bool on) : v_(v), on_(on)
  {
    if (on_) {
      v_.ExptOffset += integral_raise;
      v_.SimOffset += integral_raise;
    }
  }
  ~OffsetRaise()
  {
    if (on_) {
      v_.ExptOffset -= integral_raise;
      v_.SimOffset -= integral_raise;
    }
  }
  OffsetRaise(const OffsetRaise&) = delete;
  OffsetRaise& operator=(const OffsetRaise&) = delete;

private:
  DisplayState& v_;
  bool on_;
};

bool has_peaks(const PeakList& peaks)
{
  // Only the first count slots are read, with count clamped to 0..peak_slots.
  const auto count = static_cast<std::size_t>(std::clamp<std::int32_t>(peaks.count, 0, peak_slots));
  // Uses the same slot filter as layout_peak_labels: zero or values at or below -1e9 are not
  // peaks.
  return std::any_of(peaks.hz.begin(), peaks.hz.begin() + count, [](double f) { return f != 0.0 && f > -1e9; });
}

} // namespace

// The left edge gives the first point and the right edge the last. They are clamped to 0 and to n
// - 1, where n is the smaller of the grid's size and the values actually held.
PointSpan region_points(std::size_t value_count, const FrequencyGrid& grid, double left_hz, double right_hz)
{
  PointSpan r;
  if (!region_has_width(left_hz, right_hz) || !grid_usable(grid)) return r;
  const long long n = std::min(grid.points, static_cast<long long>(value_count));
  r.first = std::max(trunc_point(grid.left_hz, grid.hz_per_point, left_hz), 0LL);
  r.last = std::min(trunc_point(grid.left_hz, grid.hz_per_point, right_hz), n - 1);
  return r;
}

// Adds the integral raise itself, because ExptOffset holds it only while OffsetRaise is alive
// inside draw_plot_1d.
double expt_trace_room(const Workspace& ws, double plot_height)
{
  const double offset = static_cast<double>(ws.display.ExptOffset) + (integrals_shown(ws) ? integral_raise : 0);
  return plot_height - offset - top_limit(ws.plot.metafile_resolution);
}

FrequencyGrid experimental_grid(const DataSet& d)
{
  // The experimental spectrum's grid: left edge F2LeftHz, step F2HzPerPoint and SI points.
  return {d.F2LeftHz, d.F2HzPerPoint, static_cast<long long>(d.F2Data.SI)};
}

// A trace with its own step and sf is rescaled by the ratio of the data's SF to its own. For
// example, sf 400 shown against SF 600 gives a factor of 1.5, so a left edge of 2000 Hz becomes
// 3000 Hz. Otherwise it borrows the experimental grid, cut to the points it holds; the !(x > 0)
// tests also catch NaN.
FrequencyGrid stacked_trace_grid(const StackedTrace& trace, const DataSet& d)
{
  const long long held = static_cast<long long>(trace.points.size());
  const double sf = d.F2Data.SF;
  if (!(trace.hz_per_point > 0.0) || !(trace.sf > 0.0) || !(sf > 0.0)) {
    auto grid = experimental_grid(d);
    grid.points = std::min(grid.points, held);
    return grid;
  }
  const double factor = sf / trace.sf;
  return {trace.left_hz * factor, trace.hz_per_point * factor, held};
}

// True when the left edges differ by at most a tenth of an experimental point, and the step
// difference summed over the trace's length does too. For example, with a 0.5 Hz step over 1001
// points the steps may differ by at most 5e-5 Hz.
bool on_experimental_scale(const StackedTrace& trace, const DataSet& d)
{
  const auto own = stacked_trace_grid(trace, d);
  const auto expt = experimental_grid(d);
  const double step = std::fabs(expt.hz_per_point);
  if (!(step > 0.0)) return false;
  const double last = static_cast<double>(std::max(own.points, 1LL) - 1);
  return std::fabs(own.left_hz - expt.left_hz) <= 0.1 * step &&
         std::fabs((own.hz_per_point - expt.hz_per_point) * last) <= 0.1 * step;
}

TracePolyline trace_polyline(std::span<const std::int32_t> values, const FrequencyGrid& grid, const TraceRequest& req)
{
  TracePolyline out;
  const auto range = point_range(values.size(), grid, req);
  out.hz_per_pixel = range.hz_per_pixel;
  // Empty when the region has no mapping or no grid points fall inside it; hz_per_pixel is still
  // returned.
  if (range.first > range.last) return out;
  PolylineBuilder b(grid, req, range.hz_per_pixel);
  for (long long i = range.first; i <= range.last && !b.full(); ++i) b.add(i, values[static_cast<std::size_t>(i)]);
  out.vertices = std::move(b.vertices);
  return out;
}

// Sets the pen only when there is something to draw. Returns the Hz per pixel even when nothing
// was drawn.
double draw_trace(Surface& surface, std::span<const std::int32_t> values, const FrequencyGrid& grid,
                  const TraceRequest& req, const Pen& pen)
{
  const auto trace = trace_polyline(values, grid, req);
  if (!trace.vertices.empty()) {
    surface.set_pen(pen);
    surface.polyline(trace.vertices);
  }
  return trace.hz_per_pixel;
}

// The curve is the running sum of the region's points.
TracePolyline integral_polyline(std::span<const std::int32_t> values, const FrequencyGrid& grid,
                                const IntegralEntry& entry, const TraceRequest& req)
{
  TracePolyline out;
  const auto range = point_range(values.size(), grid, req);
  out.hz_per_pixel = range.hz_per_pixel;
  if (range.first > range.last || !integral_live(entry)) return out;
  // The region's own points, as the integral value sums them: start up to, not including, stop.
  const long long n = std::min(grid.points, static_cast<long long>(values.size()));
  // The sum starts at the region's own start even when that start lies left of the visible range,
  // so a partly shown curve keeps its true height. Only visible points become vertices.
  const long long i1 = std::max(trunc_point(grid.left_hz, grid.hz_per_point, entry.start_hz), 0LL);
  const long long i2 = std::min(trunc_point(grid.left_hz, grid.hz_per_point, entry.stop_hz), n - 1);
  PolylineBuilder b(grid, req, range.hz_per_pixel);
  double sum = 0.0;
  for (long long i = i1; i < i2 && i <= range.last && !b.full(); ++i) {
    sum += values[static_cast<std::size_t>(i)];
    if (i >= range.first) b.add(i, sum);
  }
  out.vertices = std::move(b.vertices);
  return out;
}

// Finds the largest absolute running sum over all live regions. For example, a tallest sum of
// 50000 with 200 pixels returns 0.004, which makes that curve exactly 200 pixels tall. Returns 0
// when there is no spectrum, no points, or every sum is zero.
double integral_scale_to_fit(const Workspace& ws, double pixels)
{
  const auto& d = ws.data;
  const auto values = d.SpecRe.span();
  const auto grid = experimental_grid(d);
  const long long n = std::min(grid.points, static_cast<long long>(values.size()));
  if (!d.SpecRe.present() || n <= 0 || !(grid.hz_per_point > 0.0)) return 0.0;
  double tallest = 0.0;
  for (const auto& e : ws.integrals.entries) {
    if (!integral_live(e)) continue;
    const long long i1 = std::max(trunc_point(grid.left_hz, grid.hz_per_point, e.start_hz), 0LL);
    const long long i2 = std::min(trunc_point(grid.left_hz, grid.hz_per_point, e.stop_hz), n - 1);
    double sum = 0.0;
    for (long long i = i1; i < i2; ++i) {
      sum += values[static_cast<std::size_t>(i)];
      tallest = std::max(tallest, std::fabs(sum));
    }
  }
  return tallest > 0.0 ? pixels / tallest : 0.0;
}

PeakLabelLayout layout_peak_labels(const Workspace& ws, const TraceRequest& expt, double k, std::int32_t min_top,
                                   std::int32_t ceiling)
{
  PeakLabelLayout out;
  out.font_size = std::max(1, scaled(11, k));
  out.gap = std::max(1, scaled(4, k));
  // Without a pixel mapping the layout has no labels, but its font size and gap are still set.
  if (!(expt.left_hz > expt.right_hz) || expt.width < 2) return out;
  const double hz_per_pixel = (expt.left_hz - expt.right_hz) / (expt.width - 1);

  const auto& d = ws.data;
  const auto grid = experimental_grid(d);
  const auto values = d.SpecRe.span();
  const long long n = std::min(grid.points, static_cast<long long>(values.size()));
  // The mapper is used only for vertex y, which does not depend on x; the 1.0 keeps its x
  // arithmetic finite.
  PolylineBuilder mapper(grid, expt, hz_per_pixel > 0 ? hz_per_pixel : 1.0);

  const auto count = static_cast<std::size_t>(std::clamp<std::int32_t>(ws.peaks.count, 0, peak_slots));
  for (std::size_t s = 0; s < count; ++s) {
    const double f = ws.peaks.hz[s];
    // Skips empty slots and peaks outside the shown region.
    if (f == 0.0 || f <= -1e9 || f > expt.left_hz || f < expt.right_hz) continue;
    PeakLabel label;
    label.hz = f;
    label.text = label_text(ws, f);
    label.peak_x = saturate_coordinate(std::trunc((expt.left_hz - f) / hz_per_pixel) + expt.x0);
    double value = 0.0;
    if (d.SpecRe.present() && n > 0 && grid.hz_per_point > 0.0)
      value = values[static_cast<std::size_t>(std::clamp(trunc_point(grid.left_hz, grid.hz_per_point, f), 0LL, n - 1))];
    // A negative peak's label leader stops at the base line.
    label.peak_top = mapper.vertex(0, std::max(value, 0.0)).y;
    // The text is drawn turned by 90 degrees, so its estimated width becomes its height on the
    // plot.
    label.label_length = saturate_coordinate(std::ceil(estimate_text_width(label.text, out.font_size)));
    out.labels.push_back(std::move(label));
  }
  if (out.labels.empty()) return out;
  std::stable_sort(out.labels.begin(), out.labels.end(),
                   [](const PeakLabel& a, const PeakLabel& b) { return a.peak_x < b.peak_x; });

  // Sideways: clusters of labels closer than one pitch are spread evenly around their mean.
  const std::size_t m = out.labels.size();
  // Neighbouring labels stand one pitch apart, shrunk when there are more labels than fit between
  // lo and hi. For example, 11 labels over 100 pixels with a pitch of 14 get a step of 10.
  const double pitch = out.font_size * 1.3;
  const double lo = expt.x0 + pitch / 2;
  const double hi = std::max(lo, expt.x0 + expt.width - pitch / 2);
  const double step = m > 1 ? std::min(pitch, (hi - lo) / static_cast<double>(m - 1)) : pitch;
  struct Cluster {
    std::size_t first;
    std::size_t size;
    double sum;
    double pos;
  };
  // Places a cluster's first label so the cluster is centred on its peaks' mean x, clamped to keep
  // the whole cluster within lo..hi.
  auto place = [&](Cluster& c) {
    const double span = static_cast<double>(c.size - 1) * step;
    c.pos = std::clamp(c.sum / static_cast<double>(c.size) - span / 2, lo, std::max(lo, hi - span));
  };
  std::vector<Cluster> clusters;
  for (std::size_t i = 0; i < m; ++i) {
    Cluster c{i, 1, static_cast<double>(out.labels[i].peak_x), 0.0};
    place(c);
    // While the previous cluster reaches past this one's start, the two merge and are placed
    // again; a merge can cascade leftwards.
    while (!clusters.empty() && clusters.back().pos + static_cast<double>(clusters.back().size) * step > c.pos + 1e-9) {
      Cluster prev = clusters.back();
      clusters.pop_back();
      prev.size += c.size;
      prev.sum += c.sum;
      place(prev);
      c = prev;
    }
    clusters.push_back(c);
  }
  const bool alternate = ws.live.peak_rotation != 0;
  bool two_rows = false;
  for (const auto& c : clusters) {
    // Alternating rows let a crowded cluster stand twice as close, nearer its peaks.
    const bool rows = alternate && c.size > 1;
    const double spacing = rows ? step / 2 : step;
    // Keeps the cluster's centre when rows halve the spacing; rows alternate 0, 1, 0, … along the
    // cluster.
    const double centre = c.pos + static_cast<double>(c.size - 1) * step / 2;
    const double start = centre - static_cast<double>(c.size - 1) * spacing / 2;
    for (std::size_t j = 0; j < c.size; ++j) {
      auto& label = out.labels[c.first + j];
      label.label_x = saturate_coordinate(std::round(start + static_cast<double>(j) * spacing));
      label.row = rows ? static_cast<std::int32_t>(j % 2) : 0;
      two_rows |= label.row == 1;
    }
  }

  // Upwards: the labels stand above the highest labelled peak, the leaders bend between.
  std::int32_t longest = 0;
  // Smallest y means highest on the plot.
  std::int32_t highest_peak = out.labels.front().peak_top;
  for (const auto& label : out.labels) {
    longest = std::max(longest, label.label_length);
    highest_peak = std::min(highest_peak, label.peak_top);
  }
  // The slant's lower end sits one gap above the higher of the highest labelled peak and the
  // ceiling passed in.
  double knee_bottom = static_cast<double>(std::min(highest_peak, ceiling)) - out.gap;
  // Leaders of labels pushed far aside get a longer slant, so that they do not lie flat.
  double displacement = 0.0;
  for (const auto& label : out.labels)
    displacement = std::max(displacement, std::fabs(static_cast<double>(label.label_x) - label.peak_x));
  // The slant's height is 0.3 × the largest sideways displacement, kept between 14k and 48k. For
  // example, at k = 1 a displacement of 100 gives 30 pixels.
  double knee_top = knee_bottom - std::clamp(0.3 * displacement, 14.0 * k, 48.0 * k);
  double lower_bottom = knee_top - out.gap;
  // The upper row stands one label length plus a gap above the lower row.
  double upper_bottom = lower_bottom - longest - out.gap;
  // The top of the tallest text in the highest row used.
  const double top = (two_rows ? upper_bottom : lower_bottom) - longest;
  if (top < min_top) {
    // Below the title even when a peak reaches higher; that label then crosses the trace.
    const double shift = min_top - top;
    knee_bottom += shift;
    knee_top += shift;
    lower_bottom += shift;
    upper_bottom += shift;
  }
  out.knee_top = saturate_coordinate(knee_top);
  out.knee_bottom = saturate_coordinate(knee_bottom);
  for (auto& label : out.labels) label.label_bottom = saturate_coordinate(label.row == 0 ? lower_bottom : upper_bottom);
  return out;
}

// Texts are drawn turned by 90 degrees and left aligned at label_bottom, so each reads upwards
// from its bottom.
void draw_peak_labels(Surface& surface, const PeakLabelLayout& layout)
{
  if (layout.labels.empty()) return;
  surface.set_pen(trace_pen);
  surface.set_font(Font{layout.font_size, 400, 90});
  surface.set_text_align({HAlign::left, VAlign::middle});
  for (const auto& label : layout.labels) {
    surface.text({label.label_x, label.label_bottom}, label.text);
    // The leader ends in a short stub over the peak: a solid line down to the peak would
    // look like part of the spectrum and make every labelled peak seem as tall as the highest.
    const std::int32_t stub_end = std::min(layout.knee_bottom + 2 * layout.gap, label.peak_top - layout.gap);
    // Each leader runs from just under its text, straight down to the knee's top, then slants to
    // the peak's x at the knee's bottom.
    std::vector<SurfacePoint> leader{
      {label.label_x, label.label_bottom + layout.gap / 2},
      {label.label_x, layout.knee_top},
      {label.peak_x, layout.knee_bottom},
    };
    if (stub_end > layout.knee_bottom) leader.push_back({label.peak_x, stub_end});
    surface.polyline(leader);
  }
  // A faint dotted line leads on from the stub to a lower peak.
  surface.set_pen(guide_pen);
  for (const auto& label : layout.labels) {
    // A guide is drawn only when more than a gap is left between the stub's farthest end and the
    // peak.
    const std::int32_t stub_end = layout.knee_bottom + 2 * layout.gap;
    if (label.peak_top - layout.gap > stub_end + layout.gap)
      surface.line({label.peak_x, stub_end + layout.gap}, {label.peak_x, label.peak_top - layout.gap});
  }
}

void draw_plot_title(const Workspace& ws, Surface& surface, const PlotTarget& target)
{
  const auto& d = ws.data;
  // The page carries the title the user set, else the data set's own, as the screen does.
  if (target.medium == PlotMedium::page) {
    // Page coordinates have y running up, so y0 - 50 lies inside the plot area's top edge.
    surface.set_font(Font{500, 300, 0});
    surface.set_text_align({HAlign::left, VAlign::top});
    surface.text({saturate_coordinate(target.x0 + 50.0), saturate_coordinate(target.y0 - 50.0)},
                 "Veltrosan 2.2: " + (ws.plot.plot_title.empty() ? d.Title : ws.plot.plot_title));
    return;
  }
  // On screen the title is placed relative to the plot's corner and sized for the target.
  FrameSurface frame(surface, target.x0, target.y0, false);
  frame.set_font(Font{std::max(1, scaled(14, target.factor)), 400, 0});
  frame.set_text_align({HAlign::left, VAlign::top});
  frame.text({scaled(10, target.factor), scaled(4, target.factor)}, "Veltrosan 2.2:  " + d.Title);
}

void draw_plot_1d(Workspace& ws, Surface& surface, const PlotTarget& target)
{
  auto& d = ws.data;
  auto& v = ws.display;
  const auto& options = ws.plot;
  const bool page = target.medium == PlotMedium::page;
  // The composition works downwards from the top left corner of the plot area.
  const std::int32_t depth = page ? -target.height : target.height;
  // Nothing is drawn for an area with no depth or fewer than two columns.
  if (depth <= 0 || target.width < 2) return;
  FrameSurface frame(surface, target.x0, target.y0, page);
  const double f = target.factor;
  const double r = options.metafile_resolution;

  const bool integrals_on = integrals_shown(ws);
  // The raise lasts until this function returns, so every trace below is drawn lifted. The
  // integrals are computed before any curve is drawn.
  OffsetRaise raise(v, integrals_on);
  if (integrals_on) compute_integrals(ws);

  const auto grid = experimental_grid(d);
  TraceRequest req;
  req.left_hz = v.PlotLeftHz;
  req.right_hz = v.PlotRightHz;
  // Vertices in the same column within 4 pixels of each other are merged.
  req.tolerance = 4;
  req.width = target.width;
  req.base = depth;
  req.resolution = r;
  // Up to four vertices a column: a printed 64K-point spectrum outgrows the screen's cap and
  // would lose its right-hand end.
  req.max_vertices = std::max(max_trace_vertices, static_cast<std::size_t>(target.width) * 4);

  TraceRequest expt = req;
  expt.scale = v.ExptScale * f;
  expt.offset = scaled(v.ExptOffset, f);
  // Peak labels stand above everything drawn under them.
  std::int32_t ceiling = INT32_MAX;
  if (d.SpecRe.present()) {
    const auto trace = trace_polyline(d.SpecRe.span(), grid, expt);
    if (!trace.vertices.empty()) {
      frame.set_pen(trace_pen);
      frame.polyline(trace.vertices);
      // The experimental trace's top is the first limit on the ceiling for peak labels.
      for (const auto& p : trace.vertices) ceiling = std::min(ceiling, p.y);
    }
  }
  // Only a screen drawing records its mapping in the display state; a printout leaves what the
  // screen set.
  if (!page) {
    v.hz_per_pixel = req.left_hz > req.right_hz ? (req.left_hz - req.right_hz) / (target.width - 1) : 0.0;
    v.plot_height = depth;
    v.RedrawRescale = 0;
  }
  if (options.title != 0) draw_plot_title(ws, surface, target);

  // Each stacked trace is mapped on its own grid and scaled and offset by its own settings.
  for (std::size_t k = 0; k < ws.traces.stacked.size(); ++k) {
    const auto& t = ws.traces.stacked[k];
    if (!t.points.present()) continue;
    TraceRequest s = req;
    s.scale = t.scale * f;
    s.offset = scaled(t.offset, f);
    draw_trace(frame, t.points.span(), stacked_trace_grid(t, d), s, stacked_pens[k]);
  }
  if (d.SimSpec.present() && v.ShowSimulated != 0) {
    TraceRequest s = req;
    s.scale = v.SimScale * f;
    s.offset = scaled(v.SimOffset, f);
    draw_trace(frame, d.SimSpec.span(), grid, s, calculated_pen);
  }

  // The page axis takes page coordinates and the negative height; the screen axis sits 40 units
  // above the area's bottom.
  if (page)
    print_axis(ws, surface, v.PlotLeftHz, v.PlotRightHz, target.width, target.height, target.x0, target.y0, 0);
  else
    draw_screen_axis(ws, frame, v.PlotLeftHz, v.PlotRightHz, target.width, 0, depth - 40);

  if (integrals_on) {
    TraceRequest curve = req;
    curve.scale = ws.integrals.curve_scale * f;
    curve.offset = scaled(ws.integrals.curve_offset, f);
    // Values are written just under the experimental trace's base line, in the room the integral
    // raise makes.
    const std::int32_t values_y = depth - expt.offset + scaled(4, f);
    // Integral curves lower the ceiling too, so labels stand above them.
    ceiling = std::min(ceiling, draw_integrals(ws, frame, curve, f, &values_y));
  }

  // Labels need the plot option, the display flag and at least one real peak; min_top keeps them
  // below the title.
  if (options.peak_frequencies != 0 && v.peaks_and_match != 0 && has_peaks(ws.peaks))
    draw_peak_labels(frame, layout_peak_labels(ws, expt, f, scaled(32, f), ceiling));

  // The parameter block is printed only on the page.
  if (page && options.parameters != 0)
    print_parameters_1d(ws, surface, BlockPlace{target.x0, target.y0, target.width, target.height});

  if (options.frame != 0) {
    frame.set_pen(trace_pen);
    frame.rectangle({0, 0}, {target.width, depth});
  }

  if (v.ShowInset != 0 && d.SpecRe.present()) {
    const auto& inset = ws.traces.inset;
    // The region keeps the order the cursors were set in; drawn with its larger limit left.
    const double left = std::max(inset.InsetLeftHz, inset.InsetRightHz);
    const double right = std::min(inset.InsetLeftHz, inset.InsetRightHz);
    // The box's corner and size are screen values scaled to the target.
    const std::int32_t box_x = scaled(v.inset_corners[0].x, f);
    const std::int32_t box_y = scaled(v.inset_corners[0].y, f);
    const std::int32_t box_w = scaled(v.inset_box_width, f);
    const std::int32_t box_h = scaled(v.inset_box_height, f);
    // An inset too narrow to map or with no height is not drawn at all.
    if (box_w >= 2 && box_h > 0) {
      frame.set_pen(trace_pen);
      frame.rectangle({box_x, box_y}, {box_x + box_w, box_y + box_h});
      TraceRequest in = req;
      in.left_hz = left;
      in.right_hz = right;
      in.width = box_w;
      in.x0 = box_x;
      in.base = box_y + box_h;
      in.scale = inset.scale * f;
      // Above the box's axis and its magnification.
      in.offset = scaled(80, f);
      // Both limits keep the inset trace inside its box.
      in.upper_limit = box_y + scaled(4, f);
      in.lower_limit = in.base - in.offset + scaled(10, f);
      draw_trace(frame, d.SpecRe.span(), grid, in);
      if (page) {
        // Page coordinates have y running up, so the box's frame offsets are added to x0 and
        // subtracted from y0.
        print_axis(ws, surface, left, right, box_w, -box_h, saturate_coordinate(target.x0 + static_cast<double>(box_x)),
                   saturate_coordinate(target.y0 - static_cast<double>(box_y)), 1);
      } else {
        draw_screen_axis(ws, frame, left, right, box_w, box_x, in.base - 25, 1);
      }
      if (integrals_on) {
        TraceRequest curve = in;
        curve.scale = ws.integrals.curve_scale * f;
        // Inset curves sit 5 units above the inset trace's base, without values.
        curve.offset = in.offset + scaled(5, f);
        draw_integrals(ws, frame, curve, f, nullptr);
      }
    }
  }
}

} // namespace vt
