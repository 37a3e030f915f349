/*
 * Pointer, button, wheel and key handling for the 1D and 2D spectrum view, working only on the
 * Workspace's display, data and proc state. Press, drag and release share the drag flags in
 * ws.display (panning, dragging_inset_corner, dragging_level_handle): a press sets one, a drag
 * acts on the one set, and a release clears them all. In 1D, pixels map to frequencies through
 * PlotLeftHz and hz_per_pixel from the last drawing. In 2D, shown_map recomputes the area and
 * scale the view draws at its stored size, and map_point_at and map_pixel_of convert between
 * pixels and F2/F1. CursorCount counts the cursors set, with Cursor2Hz filled first and Cursor1Hz
 * second.
 */
#include "shell/qt/view_input.h"

#include "core/workspace.h"
#include "display/display_ops.h"
#include "display/plot_2d.h"
#include "proc1d/baseline.h"
#include "proc1d/measure.h"
#include "shell/router.h"
#include "sim/line_list.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vt {

namespace {

// One step multiplies a scale by 1.05; wheel_inverse is its reciprocal (1/1.05), so a step up then
// a step down returns very nearly the old scale.
constexpr double wheel_factor = 1.05;
constexpr double wheel_inverse = 0.9523809523809523;

// Longer results are cut at the 128-byte buffer by snprintf.
std::string format(const char* fmt, double a, double b)
{
  char text[128];
  std::snprintf(text, sizeof text, fmt, a, b);
  return text;
}

std::string format(const char* fmt, double a)
{
  char text[128];
  std::snprintf(text, sizeof text, fmt, a);
  return text;
}

std::int32_t view_height(const Workspace& ws)
{
  return static_cast<std::int32_t>(ws.display.view_height);
}

// Strictly below the plot: at view height 400, rows 381 and down are the strip, and the plot
// target ends at 380.
bool in_pan_strip(const Workspace& ws, std::int32_t y)
{
  return y > view_height(ws) - pan_strip_height;
}

// Widened to long long so a difference of two extreme int32 values cannot overflow; the reach is
// inclusive, a 21-pixel window.
bool near(std::int32_t a, std::int32_t b)
{
  return std::abs(static_cast<long long>(a) - b) <= handle_reach;
}

// The inset corner under the pointer, while the box is shown.
std::optional<std::size_t> inset_corner_at(const Workspace& ws, std::int32_t x, std::int32_t y)
{
  const auto& v = ws.display;
  // With the inset hidden no corner can be grabbed; when corners overlap, the lower index wins.
  if (v.ShowInset == 0) return std::nullopt;
  for (std::size_t i = 0; i < v.inset_corners.size(); ++i)
    if (near(x, v.inset_corners[i].x) && near(y, v.inset_corners[i].y)) return i;
  return std::nullopt;
}

bool on_level_handle(const Workspace& ws, std::int32_t x, std::int32_t y)
{
  // Only with an experimental spectrum; the handle is grabbed within the leftmost handle_reach
  // columns.
  return ws.data.SpecRe.present() && x < handle_reach && near(y, ws.display.level_handle_y);
}

struct ShownMap {
  MapArea area;
  MapScale scale;
};

// The map as the view drew it at its size; nullopt without one.
std::optional<ShownMap> shown_map(const Workspace& ws)
{
  const auto& d = ws.data;
  // Recomputing the area from the stored view size keeps hit-testing in step with what paint drew
  // at that size.
  if (d.Display2D != 1 || !d.RR.present() || d.RR.rows() == 0 || d.RR.cols() == 0) return std::nullopt;
  const auto& v = ws.display;
  const PlotTarget target = view_plot_target(static_cast<std::int32_t>(v.view_width), view_height(ws));
  ShownMap m{map_area(ws, target), {}};
  if (m.area.empty()) return std::nullopt;
  m.scale = map_scale(ws, m.area);
  // A zero step or non-finite origin is rejected here, so the divisions in map_point_at always
  // have nonzero, finite terms.
  if (m.scale.x_per_column == 0.0 || m.scale.y_per_row == 0.0 || !std::isfinite(m.scale.x_at_column0) ||
      !std::isfinite(m.scale.y_at_row0))
    return std::nullopt;
  return m;
}

// Rounds to the nearest index and clamps it to [0, count-1]; at 3.6 with count 4 this gives 3.
// count is nonzero because shown_map rejects an empty RR.
long long nearest(double at, std::size_t count)
{
  return static_cast<long long>(std::clamp(std::round(at), 0.0, static_cast<double>(count) - 1.0));
}

} // namespace

PlotTarget view_plot_target(std::int32_t width, std::int32_t height)
{
  // An 800 x 400 view gives a 799 x 380 plot target.
  return PlotTarget{PlotMedium::screen, width - 1, height - pan_strip_height, 0, 0, 1.0};
}

std::optional<MapPoint> map_point_at(const Workspace& ws, std::int32_t x, std::int32_t y)
{
  const auto m = shown_map(ws);
  // The map area is half-open: x == area.x + width is already outside.
  if (!m || x < m->area.x || x >= m->area.x + m->area.width || y < m->area.y || y >= m->area.y + m->area.depth)
    return std::nullopt;
  const auto& d = ws.data;
  // The fractional column and row give the frequencies, which fall as index grows; only the
  // indices are rounded.
  const double column = (x - m->scale.x_at_column0) / m->scale.x_per_column;
  const double row = (y - m->scale.y_at_row0) / m->scale.y_per_row;
  return MapPoint{d.F2LeftHz - column * d.F2HzPerPoint, d.F1LeftHz - row * d.F1HzPerPoint, nearest(column, d.RR.cols()),
                  nearest(row, d.RR.rows())};
}

std::optional<std::pair<double, double>> map_pixel_of(const Workspace& ws, double f2_hz, double f1_hz)
{
  const auto m = shown_map(ws);
  const auto& d = ws.data;
  if (!m || d.F2HzPerPoint == 0.0 || d.F1HzPerPoint == 0.0) return std::nullopt;
  // Inverts map_point_at: Hz to fractional point index, then through the map scale to pixels.
  return std::pair{m->scale.x((d.F2LeftHz - f2_hz) / d.F2HzPerPoint), m->scale.y((d.F1LeftHz - f1_hz) / d.F1HzPerPoint)};
}

std::optional<std::array<std::int32_t, 4>> map_rectangle(const Workspace& ws)
{
  const auto m = shown_map(ws);
  if (!m) return std::nullopt;
  return std::array{m->area.x, m->area.y, m->area.width, m->area.depth};
}

double frequency_at(const Workspace& ws, double x)
{
  // With PlotLeftHz 1000 and 2 Hz per pixel, x = 50 gives 900 Hz.
  return ws.display.PlotLeftHz - x * ws.display.hz_per_pixel;
}

std::optional<double> column_of(const Workspace& ws, double hz)
{
  const double hpp = ws.display.hz_per_pixel;
  // A non-positive or NaN scale means nothing was drawn yet.
  if (!(hpp > 0.0) || !std::isfinite(hz)) return std::nullopt;
  return (ws.display.PlotLeftHz - hz) / hpp;
}

std::vector<ViewText> cursor_texts(const Workspace& ws)
{
  const auto& v = ws.display;
  std::vector<ViewText> out;
  // The labels run opposite to the fields: "F1" shows Cursor2Hz (set first) and "F2" Cursor1Hz;
  // delta is second minus first.
  if (v.CursorCount >= 1) out.push_back({10, 20, format("F1 =%10.3f Hz", v.Cursor2Hz)});
  if (v.CursorCount >= 2) {
    out.push_back({10, 40, format("F2 =%10.3f Hz", v.Cursor1Hz)});
    out.push_back({10, 60, format("delta =%10.3f Hz", v.Cursor1Hz - v.Cursor2Hz)});
  }
  return out;
}

namespace {

bool map_button_down(Workspace& ws, std::int32_t x, std::int32_t y)
{
  auto& v = ws.display;
  const auto at = map_point_at(ws, x, y);
  if (!at) return false;
  // A third click only clears the cursors; no trace is picked.
  if (v.CursorCount >= 2) {
    v.CursorCount = 0;
    ws.platform.redraw();
    return true;
  }
  const bool first = v.CursorCount == 0;
  (first ? v.Cursor2Hz : v.Cursor1Hz) = at->f2_hz;
  (first ? v.F1Cursor2Hz : v.F1Cursor1Hz) = at->f1_hz;
  v.CursorCount = first ? 1 : 2;
  // Column mode picks the column under the pointer, any other mode the row.
  pick_2d_trace(ws, static_cast<std::int32_t>(v.selection_mode == select_columns ? at->column : at->row));
  return true;
}

} // namespace

bool left_button_down(Workspace& ws, std::int32_t x, std::int32_t y)
{
  auto& v = ws.display;
  // On the 2D map everything above the strip is map input; an off-map press returns false and
  // changes nothing.
  if (ws.data.Display2D == 1 && !in_pan_strip(ws, y)) return map_button_down(ws, x, y);
  if (in_pan_strip(ws, y)) {
    v.panning = true;
    return false;
  }
  // Handle grabs return false because nothing has moved yet; the drag redraws.
  if (const auto corner = inset_corner_at(ws, x, y)) {
    v.dragging_inset_corner[*corner] = true;
    return false;
  }
  if (on_level_handle(ws, x, y)) {
    v.dragging_level_handle = true;
    return false;
  }
  const double fx = frequency_at(ws, x);
  switch (v.CursorCount) {
    case 0:
      // In baseline mode a first click adds a baseline point instead of a cursor, so CursorCount
      // stays 0 and every click adds another point.
      if (v.baseline_mode != 0) {
        add_baseline_point(ws, fx);
        return true;
      }
      v.Cursor2Hz = fx;
      v.CursorCount = 1;
      return true;
    case 1:
      v.Cursor1Hz = fx;
      if (v.integral_mode != 0) {
        // Orders the pair so Cursor2Hz is the higher frequency: clicks at 500 then 700 Hz leave
        // Cursor2Hz 700, Cursor1Hz 500.
        if (v.Cursor2Hz < v.Cursor1Hz) std::swap(v.Cursor1Hz, v.Cursor2Hz);
        append_integral(ws, v.Cursor2Hz, v.Cursor1Hz);
        keep_integrals(ws);
        v.CursorCount = 0;
        ws.platform.redraw();
        return true;
      }
      v.CursorCount = 2;
      return true;
    default:
      v.CursorCount = 0;
      ws.platform.redraw();
      return true;
  }
}

bool left_button_drag(Workspace& ws, std::int32_t x, std::int32_t y)
{
  auto& v = ws.display;
  const auto& d = ws.data;
  // A grabbed handle takes precedence over an inset corner, and both over panning.
  if (v.dragging_level_handle) {
    v.level_handle_y = y;
    ws.proc.peak_min_intensity = level_for_handle(ws, y);
    return true;
  }
  for (std::size_t i = 0; i < v.dragging_inset_corner.size(); ++i) {
    if (v.dragging_inset_corner[i]) {
      v.inset_corners[i] = {x, y};
      return true;
    }
  }
  // A drag that enters the strip starts a pan even when the press began above it.
  if (!v.panning && !in_pan_strip(ws, y)) return false;
  v.panning = true;
  const double w = v.PlotLeftHz - v.PlotRightHz;
  const double view_width = v.view_width > 0.0 ? v.view_width : 1.0;
  // The strip spans the whole spectrum.
  const double c = d.F2LeftHz - d.F2Data.SW * d.F2Data.SF * x / view_width;
  v.PlotLeftHz = c + w / 2;
  v.PlotRightHz = c - w / 2;
  v.CursorCount = 0;
  v.RedrawRescale = 1;
  ws.platform.redraw();
  return true;
}

bool left_button_up(Workspace& ws)
{
  auto& v = ws.display;
  bool changed = false;
  if (v.dragging_inset_corner[0] || v.dragging_inset_corner[1]) {
    auto& a = v.inset_corners[0];
    auto& b = v.inset_corners[1];
    // The first corner stays the top left one, whichever was dragged past the other.
    if (a.x > b.x) std::swap(a.x, b.x);
    if (a.y > b.y) std::swap(a.y, b.y);
    // Enforces the minimum box: corners (100,200) and (300,210) end as (100,200) and (300,220).
    b.x = std::max(b.x, a.x + min_inset_box);
    b.y = std::max(b.y, a.y + min_inset_box);
    v.inset_box_width = b.x - a.x;
    v.inset_box_height = b.y - a.y;
    changed = true;
  }
  // A finished pan or level drag also needs a redraw, even though its state was already set during
  // the drag.
  changed |= v.dragging_level_handle || v.panning;
  v.dragging_inset_corner = {false, false};
  v.dragging_level_handle = false;
  v.panning = false;
  if (changed) ws.platform.redraw();
  return changed;
}

PointerReadout pointer_readout(const Workspace& ws, std::int32_t x, std::int32_t y)
{
  PointerReadout out;
  const auto& d = ws.data;
  const auto& v = ws.display;
  const bool real = d.SpecRe.present();
  const bool sim = d.SimSpec.present();
  if (d.Display2D == 1) {
    const auto at = map_point_at(ws, x, y);
    if (!at) return out;
    const double value =
      d.RR.row(static_cast<std::size_t>(at->row))[static_cast<std::size_t>(at->column)] * 0.001 * ws.proc.transform_divisor;
    char text[192];
    // PPM only when asked and both spectrometer frequencies are nonzero; otherwise Hz, so no
    // division by zero occurs.
    if (v.DisplayUnits == 0 || d.F2Data.SF == 0.0 || d.F1Data.SF == 0.0)
      std::snprintf(text, sizeof text, "%lld   %lld     F2 = %9.3f Hz      F1 = %9.3f Hz     Int. = %12.3f", at->column,
                    at->row, at->f2_hz, at->f1_hz, value);
    else
      std::snprintf(text, sizeof text, "%lld   %lld     F2 = %9.4f PPM     F1 = %9.4f PPM    Int. = %12.3f", at->column,
                    at->row, at->f2_hz / d.F2Data.SF, at->f1_hz / d.F1Data.SF, value);
    out.readout = text;
    return out;
  }
  if ((!real && !sim) || in_pan_strip(ws, y)) return out;
  const double fx = frequency_at(ws, x);
  // The experimental spectrum wins when both are present.
  const auto& values = real ? d.SpecRe : d.SimSpec;
  const long long n = std::min(static_cast<long long>(d.F2Data.SI), static_cast<long long>(values.span().size()));
  double intensity = 0.0;
  if (n > 0 && d.F2HzPerPoint > 0.0) {
    // Truncated, not rounded: 12.9 points in gives point 12, then clamped to the shorter of SI and
    // the stored data.
    const double at = std::trunc((d.F2LeftHz - fx) / d.F2HzPerPoint);
    const long long p = std::isfinite(at) ? static_cast<long long>(std::clamp(at, 0.0, static_cast<double>(n - 1))) : 0;
    intensity = values.span()[static_cast<std::size_t>(p)] * 0.001 * ws.proc.transform_divisor;
  }
  if (v.DisplayUnits == 0)
    out.readout = format(real ? "Cursor Freq = %10.3f Hz    Spect. Int. = %12.3f" : "Cursor Freq = %10.3f Hz    Calc. Int. = %12.3f",
                         fx, intensity);
  else
    out.readout = format(real ? "Cursor Freq = %10.5f PPM   Spect. Int. = %12.3f" : "Cursor Freq = %10.5f PPM   Calc. Int. = %12.3f",
                         d.F2Data.SF != 0.0 ? fx / d.F2Data.SF : 0.0, intensity);
  // The delta is pointer minus the first cursor, shown only while one cursor is set.
  if (v.CursorCount == 1) out.delta = format("Delta = %10.3f Hz", fx - v.Cursor2Hz);
  return out;
}

bool right_button_down(Workspace& ws, std::int32_t x)
{
  // Whether a line is assigned is decided entirely by assign_line_at; this passes only the
  // frequency under x.
  return assign_line_at(ws, frequency_at(ws, x));
}

void middle_button_up(Workspace& ws)
{
  const auto& d = ws.data;
  if (!d.SpecRe.present() && !d.SimSpec.present()) {
    ws.platform.message(Icon::error, "Assign Line: You must read or simulate a data set first!");
    return;
  }
  // Unlike the menu's zoom, invalid cursors are left as they are, without a message.
  if (!zoom_cursor_region(ws, d.Display2D == 1)) return;
  ws.display.CursorCount = 0;
  ws.platform.redraw();
}

void double_click(Workspace& ws)
{
  auto& v = ws.display;
  // Clearing the cursors keeps cursor state from mixing with the changed tracking mode.
  v.tracking_cursor = v.tracking_cursor ? 0 : 1;
  v.CursorCount = 0;
  ws.platform.redraw();
}

void wheel_steps(Workspace& ws, int steps, std::int32_t y)
{
  if (steps == 0) return;
  auto& v = ws.display;
  // On the 2D map the lower-half choice is forced, so the experimental scale always changes.
  const bool sim = ws.data.Display2D != 1 && y <= view_height(ws) / 2;
  double& scale = sim ? v.SimScale : v.ExptScale;
  const double factor = steps > 0 ? wheel_factor : wheel_inverse;
  // Steps compound: three steps up multiply by 1.05^3, about 1.158.
  for (int i = 0; i < std::abs(steps); ++i) scale *= factor;
  ws.platform.redraw();
}

bool key_down(Workspace& ws, ViewKey key)
{
  auto& v = ws.display;
  const int step = v.step_flag ? 5 : 1;
  switch (key) {
    case ViewKey::left:
    case ViewKey::right: {
      // Left raises the index, right lowers it, by 5 with the step flag; the sum is taken in long
      // long and clamped to the int32 range.
      const long long moved = static_cast<long long>(v.transition_cursor) + (key == ViewKey::left ? step : -step);
      v.transition_cursor = static_cast<std::int32_t>(std::clamp<long long>(moved, INT32_MIN, INT32_MAX));
      const std::string readout = transition_cursor_status(ws, load_line_list(ws));
      if (!readout.empty()) ws.platform.status(readout);
      return true;
    }
    case ViewKey::a:
      assign_line_to_nearest_peak(ws);
      return true;
    case ViewKey::d:
      delete_line_assignment(ws);
      return true;
    case ViewKey::up:
      v.ExptScale *= wheel_factor;
      // With the step flag the simulated scale follows the experimental one.
      if (v.step_flag) v.SimScale *= wheel_factor;
      ws.platform.redraw();
      return true;
    case ViewKey::down:
      v.ExptScale *= wheel_inverse;
      if (v.step_flag) v.SimScale *= wheel_inverse;
      ws.platform.redraw();
      return true;
    case ViewKey::t:
      v.tracking_cursor = v.tracking_cursor ? 0 : 1;
      ws.platform.redraw();
      return true;
    case ViewKey::r:
      ws.platform.redraw();
      return true;
    // Unhandled keys return false so the caller can pass them on.
    case ViewKey::other: break;
  }
  return false;
}

std::int32_t level_handle_position(const Workspace& ws)
{
  const auto& v = ws.display;
  // Base is the plot bottom raised by ExptOffset: at view height 420 and offset 0 it is 400.
  const double base = view_height(ws) - pan_strip_height - v.ExptOffset;
  // Level 0.1, spectrum_max 1000 and ExptScale 0.5 put the handle 50 pixels up, at 350.
  const double y = base - ws.proc.peak_min_intensity * ws.data.spectrum_max * v.ExptScale;
  if (!std::isfinite(y)) return static_cast<std::int32_t>(base);
  // The clamp keeps the int32 conversion in range for huge scales.
  return static_cast<std::int32_t>(std::clamp(std::round(y), -1.0e9, 1.0e9));
}

double level_for_handle(const Workspace& ws, std::int32_t y)
{
  const auto& v = ws.display;
  const double per_unit = ws.data.spectrum_max * v.ExptScale;
  // Without a positive, finite scale the current level is kept unchanged.
  if (!(per_unit > 0.0) || !std::isfinite(per_unit)) return ws.proc.peak_min_intensity;
  // Inverse of level_handle_position: with the numbers above, y = 350 gives (400 - 350) / 500 =
  // 0.1.
  return ((view_height(ws) - pan_strip_height - v.ExptOffset) - static_cast<double>(y)) / per_unit;
}

} // namespace vt
