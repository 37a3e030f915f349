#pragma once

#include "display/plot_1d.h"

#include <cstdint>
#include <array>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace vt {

struct Workspace;

// What the 1D view does with the pointer and the keys, kept free of Qt so that the frame, the
// tests and any other front end share it. Coordinates are view pixels, x from the left edge and
// y from the top edge; the view's size is ws.display.view_width and view_height.

// The strip at the bottom of the view that pans the displayed region.
inline constexpr std::int32_t pan_strip_height = 20;
// How close a press must come to a handle (inset corner, level handle) to grab it.
inline constexpr std::int32_t handle_reach = 10;
// Smallest inset box a corner drag leaves, pixels.
inline constexpr std::int32_t min_inset_box = 20;

// What the view draws on: the plot above the pan strip, one column less than the view so that
// the frame's right edge is on the screen.
PlotTarget view_plot_target(std::int32_t width, std::int32_t height);

// The 2D map under a view pixel: F2 and F1 in Hz and the nearest column and row of RR; nullopt
// off the map or without a map shown.
struct MapPoint {
  double f2_hz = 0.0;
  double f1_hz = 0.0;
  long long column = 0;
  long long row = 0;
};
std::optional<MapPoint> map_point_at(const Workspace& ws, std::int32_t x, std::int32_t y);
// The view pixel (x, y) of F2 and F1 positions on the shown map; nullopt without a map.
std::optional<std::pair<double, double>> map_pixel_of(const Workspace& ws, double f2_hz, double f1_hz);
// The map's rectangle in view pixels: left, top, width, depth.
std::optional<std::array<std::int32_t, 4>> map_rectangle(const Workspace& ws);

// Frequency under pixel column x of the last 1D drawing.
double frequency_at(const Workspace& ws, double x);
// Pixel column of a frequency in the last 1D drawing; nullopt before anything was drawn.
std::optional<double> column_of(const Workspace& ws, double hz);

// A text the view writes at a pixel position (its top left corner).
struct ViewText {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::string text;
};

// The cursor texts: "F1 =" for the first cursor, then "F2 =" and "delta =" once both are set.
std::vector<ViewText> cursor_texts(const Workspace& ws);

// Left button pressed: on the 2D map sets the F2/F1 cursors as the 1D view sets its cursors (a
// third click clears them) and picks the row (row mode) or column (column mode) under the
// pointer. Otherwise it grabs a handle, starts a pan in the bottom strip, or sets, clears and
// turns cursors into integral regions or baseline points. Returns true when the view must be
// redrawn.
bool left_button_down(Workspace& ws, std::int32_t x, std::int32_t y);

// Pointer moved with the left button held: pans, or drags the handle grabbed. True when the
// view must be redrawn.
bool left_button_drag(Workspace& ws, std::int32_t x, std::int32_t y);

// Left button released: ends a pan or a drag; a released inset corner sets the box's size.
// True when the view must be redrawn.
bool left_button_up(Workspace& ws);

// What the pointer read-out shows while no button is held: the frequency and intensity under
// the pointer ("Cursor Freq = ..."), and with one cursor set its distance ("Delta = ...").
// On the 2D map: column, row, F2, F1 and the intensity there. Both are empty outside the plot
// (the bottom strip, no spectrum, off the map).
struct PointerReadout {
  std::string readout;
  std::string delta;
};
PointerReadout pointer_readout(const Workspace& ws, std::int32_t x, std::int32_t y);

// The right button pressed at column x: the line under the transition cursor is assigned the
// frequency there (or, with "Interpolation" on, the peak near it); only in the 1D display with no
// cursor set and both spectra present. True when it was assigned.
bool right_button_down(Workspace& ws, std::int32_t x);

// The middle button released: zooms to the two cursors (the F1 region too on the 2D map).
void middle_button_up(Workspace& ws);

// A double click toggles the tracking cursor and clears the cursors.
void double_click(Workspace& ws);

// Wheel steps (positive: away from the user) at pointer height y: the simulated scale in the
// upper half of the view, the experimental one in the lower half (always the experimental one
// on the 2D map). Each step multiplies by 1.05 or divides by it.
void wheel_steps(Workspace& ws, int steps, std::int32_t y);

enum class ViewKey { left, right, up, down, t, r, a, d, other };
// A key pressed in the view; the step flag (Ctrl) is set and cleared by the caller. The arrows
// left and right move the transition cursor (and show its read-out), A assigns the nearest peak
// to the line under it and D clears its assignment. True when the view must be redrawn.
bool key_down(Workspace& ws, ViewKey key);

// The y of the peak-picking level handle for the current minimum intensity, and the minimum
// intensity for a handle at y.
std::int32_t level_handle_position(const Workspace& ws);
double level_for_handle(const Workspace& ws, std::int32_t y);

} // namespace vt
