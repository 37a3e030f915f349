#pragma once

#include "display/surface.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vt {

struct Workspace;
struct DataSet;
struct IntegralEntry;
struct StackedTrace;

// Vertices a trace keeps; later points are dropped.
inline constexpr std::size_t max_trace_vertices = 32768;

// The frequency grid the trace values lie on: point i at left_hz - i * hz_per_point.
struct FrequencyGrid {
  double left_hz = 0.0;
  double hz_per_point = 0.0;
  long long points = 0;  // SI
};

// The experimental grid of the data set (F2LeftHz, F2HzPerPoint, SI of F2Data).
FrequencyGrid experimental_grid(const DataSet& d);
// Where a stacked trace's points lie on the data set's scale: its own grid moved to the same
// chemical shifts (Hz scaled by the ratio of the references), or the experimental grid for a
// trace without a scale of its own.
FrequencyGrid stacked_trace_grid(const StackedTrace& trace, const DataSet& d);
// The trace's points are the experimental points (same spacing, within a tenth of a point).
bool on_experimental_scale(const StackedTrace& trace, const DataSet& d);

// The points of values that a trace of the region left_hz … right_hz draws, as the trace routine
// picks them: first = trunc((left of grid - left_hz) / Hz per point) raised to 0, last likewise
// from right_hz lowered to the last point. Empty when the region holds no point.
struct PointSpan {
  long long first = 0;
  long long last = -1;
};
PointSpan region_points(std::size_t value_count, const FrequencyGrid& grid, double left_hz, double right_hz);

// Pixels the experimental trace may rise above its base line on a screen plot of the given
// height: up to the highest y a point is drawn at, with the raise that shown integrals give.
double expt_trace_room(const Workspace& ws, double plot_height);

// One trace drawn in a y-down frame: the region left_hz … right_hz spread over width surface
// units from x0, the base line offset above base. Points are kept between y = 80 r and
// base - 28 r (r the resolution factor of the plot options) unless the limits are given.
struct TraceRequest {
  double left_hz = 0.0;
  double right_hz = 0.0;
  double scale = 1.0;         // surface units per intensity unit
  std::int32_t offset = 0;
  std::int32_t tolerance = 4; // same-column points closer than this to the last vertex are dropped
  std::int32_t width = 0;
  std::int32_t base = 0;
  std::int32_t x0 = 0;
  double resolution = 2.0;
  std::optional<std::int32_t> upper_limit;  // smallest y drawn
  std::optional<std::int32_t> lower_limit;  // largest y drawn
  std::size_t max_vertices = max_trace_vertices;
};

struct TracePolyline {
  std::vector<SurfacePoint> vertices;
  double hz_per_pixel = 0.0;  // 0 when the region has no width
};

// The thinned polyline of a trace; empty when the region holds no point. Points beyond the
// end of values are never read.
TracePolyline trace_polyline(std::span<const std::int32_t> values, const FrequencyGrid& grid, const TraceRequest& req);

// Draws the trace with the pen (solid black of width 1 unless given); returns its Hz per surface
// unit.
double draw_trace(Surface& surface, std::span<const std::int32_t> values, const FrequencyGrid& grid,
                  const TraceRequest& req, const Pen& pen = Pen{});

// The integral curve of one region: the running sum of values over the region's points, drawn
// as a trace (the part inside the request's region).
TracePolyline integral_polyline(std::span<const std::int32_t> values, const FrequencyGrid& grid,
                                const IntegralEntry& entry, const TraceRequest& req);

// The integral curve scale (screen pixels per intensity unit) at which the tallest curve of
// the integral table rises `pixels` above its base line; 0 when no region holds a non-zero sum.
// For a program that cannot press "*2" and "/2": the drawing itself uses the table's scale.
double integral_scale_to_fit(const Workspace& ws, double pixels);

// A peak label placed above the spectrum: vertical text standing on a leader line that runs
// down to the peak.
struct PeakLabel {
  double hz = 0.0;
  std::string text;
  std::int32_t peak_x = 0;
  std::int32_t peak_top = 0;     // y of the trace at the peak
  std::int32_t label_x = 0;      // centre line of the vertical text
  std::int32_t label_bottom = 0; // where the text starts (it reads upwards)
  std::int32_t label_length = 0; // estimated extent of the text
  std::int32_t row = 0;          // 0 the row nearest the peaks, 1 the row above it
};

struct PeakLabelLayout {
  std::vector<PeakLabel> labels;  // left to right
  std::int32_t font_size = 0;
  std::int32_t knee_top = 0;      // leaders turn towards their peaks between these two levels
  std::int32_t knee_bottom = 0;
  std::int32_t gap = 0;           // clearance above the peak and under the text
};

// Labels of the picked peaks inside the request's region, in the peak-picking units. They are
// spread sideways so that none overlaps; with alternate rotation on, crowded neighbours
// alternate between two rows and may stand twice as close. size_factor scales the screen
// sizes to the surface; min_top keeps the labels below the title; the labels also stand above
// ceiling (the highest point of whatever else is drawn under them, such as integral curves).
PeakLabelLayout layout_peak_labels(const Workspace& ws, const TraceRequest& expt, double size_factor,
                                   std::int32_t min_top, std::int32_t ceiling = INT32_MAX);
void draw_peak_labels(Surface& surface, const PeakLabelLayout& layout);

enum class PlotMedium { screen, page };

// Where a 1D plot goes. Screen: pixels, y down, height positive. Page: 0.01 mm, y up, height
// negative (the plot options' length and height). factor maps screen pixels to surface units
// (1 on the screen; -plot height / (view height - 20) on the page).
struct PlotTarget {
  PlotMedium medium = PlotMedium::screen;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  double factor = 1.0;
};

// The title line of a plot: on the page the plot title (else the data set's title) at the top
// left of the plot area, on the screen the data set's title.
void draw_plot_title(const Workspace& ws, Surface& surface, const PlotTarget& target);

// Composes the 1D plot: experimental, stacked and simulated traces, the axis, integrals, peak
// labels, the parameter block (page only), the frame, the inset. With integrals shown the
// experimental and simulated offsets are raised by 20 pixels while drawing. Its traces keep
// up to four vertices per column of the plot width (never fewer than max_trace_vertices). A
// screen plot records its Hz per pixel for the pointer handling.
void draw_plot_1d(Workspace& ws, Surface& surface, const PlotTarget& target);

} // namespace vt
