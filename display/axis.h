#pragma once

#include "display/surface.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vt {

struct Workspace;

// What the tick computation is given: the region in Hz, the units to label it in and the
// length of the axis in surface units.
struct AxisInput {
  double left_hz = 0.0;
  double right_hz = 0.0;
  double sf = 0.0;                 // MHz, for ppm
  std::uint16_t units = 3;         // 3 ppm, anything else Hz
  std::int32_t width = 0;
  // An inset's axis picks its spacing as if its region filled the whole view: the view width
  // over the inset box width.
  double magnification = 1.0;
  // Labels are left out this close to the left end (room for the unit) and the right end,
  // except on an inset's axis.
  bool label_all = false;
  std::int32_t label_left_margin = 1200;
  std::int32_t label_right_margin = 250;
};

struct AxisTick {
  double value = 0.0;          // in the axis units
  std::int32_t offset = 0;     // from the left end of the axis
  bool long_tick = false;
  std::string label;           // empty on short ticks and on long ticks whose label is left out
};

struct AxisTicks {
  bool ppm = false;
  double left = 0.0;             // region in the axis units
  double right = 0.0;
  double range = 0.0;            // left - right, times the magnification
  double units_per_unit = 0.0;   // axis units per surface unit
  double normalised = 0.0;       // range brought into [1, 10)
  std::int32_t exponent = 0;
  double tick_norm = 0.0;        // normalised spacing
  double power = 0.0;
  double spacing = 0.0;          // between neighbouring ticks, axis units
  double first = 0.0;            // value of the leftmost tick
  std::vector<AxisTick> ticks;   // left to right
};

// Tick positions, kinds and labels for a region; nullopt for a region of no or negative width,
// a width below 2 or values that are not finite.
std::optional<AxisTicks> compute_axis_ticks(const AxisInput& in);

// The printf format of tick labels for a tick spacing (labels are trimmed of blanks after).
const char* axis_label_format(double spacing);

// The printed frequency axis in page units (0.01 mm, y up; height negative) under the plot
// area whose top left corner is (x0, y0), or the axis of the inset box (inset non-zero).
// Appends its trace to swlog.txt. Returns 1 when drawn, 0 when the region has no width.
int print_axis(Workspace& ws, Surface& page, double left_hz, double right_hz, std::int32_t width, std::int32_t height,
               std::int32_t x0, std::int32_t y0, int inset);

// The printed F1 axis of a 2D plot (page units, y up): a vertical line at x from the lower edge
// of the plot area (y0 + height, where the region's left limit lies) up to y0, ticks and labels
// to its right, the unit at the top; ppm by the F1 reference frequency. With the Grid option,
// dotted lines run grid_width to the left at the labelled ticks. Returns 1 when drawn, 0 when the
// region has no width.
int print_axis_f1(Workspace& ws, Surface& page, double left_hz, double right_hz, std::int32_t height, std::int32_t x,
                  std::int32_t y0, std::int32_t grid_width);

// The F1 axis of a 2D screen plot, in pixels (y down): a vertical line at x over the map's depth
// from y_top, the region's left limit at the bottom, ticks and labels to its right.
int draw_screen_axis_f1(const Workspace& ws, Surface& screen, double left_hz, double right_hz, std::int32_t depth,
                        std::int32_t x, std::int32_t y_top);

// The axis of the screen view, in pixels (y down): the line at y from x0 over width, ticks and
// labels below it, the unit at the left end. Returns 1 when drawn, 0 when the region has no width.
// An inset's axis (inset non-zero) picks its spacing as the printed one does. Labels that would
// run into their left neighbour are left out.
int draw_screen_axis(const Workspace& ws, Surface& screen, double left_hz, double right_hz, std::int32_t width,
                     std::int32_t x0, std::int32_t y, int inset = 0);

} // namespace vt
