/*
 * Carries out the display commands: region changes (cursor zoom, full view, expand, shrink, fixed
 * limits and scales), scale and offset steps for the experimental, simulated, stacked and 2D
 * traces, copies into the stacked, inset and 2D reference traces, arithmetic between trace #2 and
 * a spectrum, and X,Y text dumps. Most commands change fields of ws.display or ws.traces, set
 * RedrawRescale when the region moves, and end with platform.redraw(). Refusals go out through
 * platform.message. Integer offsets and differences pass through saturate or add_saturated, so
 * they clamp at the int32 limits instead of wrapping. Both dump_xy overloads and dump_xy_trace
 * share write_xy_lines, which turns the displayed Hz limits into point indices.
 */
#include "display/display_ops.h"

#include "core/settings.h"
#include "core/spectrum_ops.h"
#include "core/text_file.h"
#include "core/workspace.h"
#include "display/plot_1d.h"
#include "import/processed_files.h"
#include "proc1d/kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace vt {
namespace {

constexpr std::int32_t int32_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int32_min = std::numeric_limits<std::int32_t>::min();

// Clamps a 64-bit value into int32 range. For example, 2147483647 + 5 computed in long long comes
// out as 2147483647, not as a wrapped negative number.
std::int32_t saturate(long long v)
{
  return static_cast<std::int32_t>(std::clamp<long long>(v, int32_min, int32_max));
}

// The sum is formed in long long, so it cannot overflow before the clamp. Every offset step in
// this file goes through here.
std::int32_t add_saturated(std::int32_t a, std::int32_t b)
{
  return saturate(static_cast<long long>(a) + b);
}

// Truncation toward zero into a point index; NaN gives 0, infinities saturate. A quotient a hair
// below a whole number is rounding noise of the frequency scale (the right end of the full
// spectrum comes out as SI - 1.0000000001 points) and counts as that number.
long long trunc_to_index(double v)
{
  if (std::isnan(v)) return 0;
  // These bounds lie just inside the long long range, so the cast below never overflows.
  if (v >= 9.0e18) return std::numeric_limits<long long>::max();
  if (v <= -9.0e18) return std::numeric_limits<long long>::min();
  // Examples: 511.9999999 is within 1e-6 of 512 and gives 512; 511.5 truncates to 511; -0.3
  // truncates to 0.
  const double whole = std::round(v);
  if (std::fabs(v - whole) < 1e-6) return static_cast<long long>(whole);
  return static_cast<long long>(v);
}

// Points of a buffer that lie on the F2 scale: SI of F2Data, never more than the buffer holds.
std::size_t points_on_scale(const DataSet& d, std::size_t held)
{
  // A non-positive SI means there are no points on the scale, whatever the buffer holds.
  if (d.F2Data.SI <= 0) return 0;
  return std::min(static_cast<std::size_t>(d.F2Data.SI), held);
}

// Maps trace number k (2 to 4) to slot k - 2 of the stacked list. Any other k gives nullptr, which
// every caller treats as "do nothing".
StackedTrace* stacked_trace(Workspace& ws, int k)
{
  if (k < 2 || k > 4) return nullptr;
  return &ws.traces.stacked[static_cast<std::size_t>(k - 2)];
}

// Trace k becomes a copy of source with the given scale, its base line k x ExptOffset.
void copy_to_trace(Workspace& ws, StackedTrace& trace, int k, const Buffer<std::int32_t>& source, double scale)
{
  // The old points are released before a fresh buffer of SI points is allocated. When the source
  // holds fewer points than that, only the points it has are copied.
  trace.points.release();
  allocate_checked(ws, trace.points, ws.data.F2Data.SI);
  const std::size_t n = std::min(trace.points.size(), source.size());
  std::copy_n(source.data(), n, trace.points.data());
  // Records the frequency axis the points were copied on. trace2_usable later hands this trace to
  // on_experimental_scale.
  trace.left_hz = ws.data.F2LeftHz;
  trace.hz_per_point = ws.data.F2HzPerPoint;
  trace.sf = ws.data.F2Data.SF;
  trace.scale = scale;
  // For example, k = 3 with ExptOffset 40 gives a base line of 120. The product is formed in long
  // long and then saturated.
  trace.offset = saturate(static_cast<long long>(k) * ws.display.ExptOffset);
  ws.platform.redraw();
}

// Checks run in this order: the other buffer is present, trace #2 is present, the sizes match, and
// trace #2 is on the experimental scale. The first check that fails shows its message and returns
// false. missing_other is the text for the first check. Because the sizes must match, loops over
// other.size() points stay inside trace #2 as well.
bool trace2_usable(Workspace& ws, const Buffer<std::int32_t>& other, const char* missing_other)
{
  const auto& trace2 = ws.traces.stacked[0].points;
  if (!other.present()) {
    ws.platform.message(Icon::error, missing_other);
    return false;
  }
  if (!trace2.present()) {
    ws.platform.message(Icon::error, "Trace #2 is empty: copy a spectrum to it first");
    return false;
  }
  // A trace copied before the spectrum size changed lies on another frequency grid.
  if (trace2.size() != other.size()) {
    ws.platform.message(Icon::error, "Trace #2 and the spectrum differ in size: copy the spectrum to #2 again");
    return false;
  }
  // Point by point is only right when the points are the same frequencies, as drawn.
  if (!on_experimental_scale(ws.traces.stacked[0], ws.data)) {
    ws.platform.message(Icon::error, "Trace #2 lies on another frequency scale: copy the spectrum to #2 again");
    return false;
  }
  return true;
}

void scale_stacked(Workspace& ws, double factor)
{
  // Every stacked slot is scaled, including empty ones, so a trace copied later keeps its own
  // scale from the copy.
  for (auto& t : ws.traces.stacked) t.scale *= factor;
}

} // namespace

bool zoom_cursor_region(Workspace& ws, bool f1_too)
{
  auto& v = ws.display;
  // Coinciding cursors would give a region without width, which nothing can draw.
  if (v.CursorCount != 2 || v.Cursor1Hz == v.Cursor2Hz || (f1_too && v.F1Cursor1Hz == v.F1Cursor2Hz)) return false;
  // The larger cursor value becomes the left limit, since frequency falls to the right. For
  // example, cursors at 100 and 350 Hz give left 350 and right 100.
  v.PlotLeftHz = std::max(v.Cursor1Hz, v.Cursor2Hz);
  v.PlotRightHz = std::min(v.Cursor1Hz, v.Cursor2Hz);
  if (f1_too) {
    v.PlotF1LeftHz = std::max(v.F1Cursor1Hz, v.F1Cursor2Hz);
    v.PlotF1RightHz = std::min(v.F1Cursor1Hz, v.F1Cursor2Hz);
  }
  v.RedrawRescale = 1;
  return true;
}

void zoom_to_cursors(Workspace& ws)
{
  const auto& d = ws.data;
  // A simulated spectrum alone is enough to allow the zoom. The F1 region follows only when the
  // map is shown (Display2D == 1) and phasing is not active.
  if (!d.SpecRe.present() && !d.SimSpec.present())
    ws.platform.message(Icon::error, "You must read a data set first!");
  else if (!zoom_cursor_region(ws, d.Display2D == 1 && !ws.phasing.active))
    ws.platform.message(Icon::none, "Please define zoom region first!");
  // The cursors are cleared whether or not the zoom took place.
  ws.display.CursorCount = 0;
  ws.platform.redraw();
}

void clear_cursors(Workspace& ws)
{
  ws.display.CursorCount = 0;
  ws.display.RedrawRescale = 1;
  ws.platform.redraw();
}

void show_full(Workspace& ws)
{
  auto& v = ws.display;
  const auto& d = ws.data;
  v.PlotLeftHz = d.F2LeftHz;
  // The right limit is the left limit minus the width in Hz, which is SW in ppm times SFO1 in MHz.
  // For example, left 4000 Hz, SW 10 and SFO1 400 give a right limit of 0 Hz.
  v.PlotRightHz = d.F2LeftHz - d.F2Data.SW * d.F2Data.SFO1;
  v.PlotF1LeftHz = d.F1LeftHz;
  v.PlotF1RightHz = d.F1LeftHz - d.F1Data.SW * d.F1Data.SFO1;
  v.CursorCount = 0;
  v.RedrawRescale = 1;
  ws.platform.redraw();
}

void expand(Workspace& ws)
{
  auto& v = ws.display;
  // Each limit moves in by an eighth of the width: a region 800 Hz wide becomes 600 Hz wide about
  // the same middle.
  const double w = v.PlotLeftHz - v.PlotRightHz;
  v.PlotLeftHz -= w / 8.0;
  v.PlotRightHz += w / 8.0;
  v.RedrawRescale = 1;
  ws.platform.redraw();
}

void shrink(Workspace& ws)
{
  auto& v = ws.display;
  // Each limit moves out by an eighth of the width: a region 800 Hz wide becomes 1000 Hz wide.
  const double w = v.PlotLeftHz - v.PlotRightHz;
  v.PlotLeftHz += w / 8.0;
  v.PlotRightHz -= w / 8.0;
  v.RedrawRescale = 1;
  ws.platform.redraw();
}

void set_fixed_limits(Workspace& ws, double left_ppm, double right_ppm)
{
  // ppm times SF in MHz gives Hz. For example, 9.5 ppm at SF 400 gives 3800 Hz.
  const double sf = ws.data.F2Data.SF;
  ws.display.PlotLeftHz = sf * left_ppm;
  ws.display.PlotRightHz = sf * right_ppm;
  ws.display.RedrawRescale = 1;
  ws.platform.redraw();
}

// For example, a plot length of 25000 units (25 cm) at 10 Hz/cm puts the right limit 250 Hz below
// the left limit.
void set_fixed_scale(Workspace& ws, double hz_per_cm)
{
  // Plot length is in 0.01 mm: 1000 units per centimetre.
  ws.display.PlotRightHz = ws.display.PlotLeftHz - static_cast<double>(ws.plot.length) * hz_per_cm / 1000.0;
  ws.display.RedrawRescale = 1;
  ws.platform.redraw();
}

void toggle_units(Workspace& ws)
{
  // Any positive value becomes 0 (Hz); zero or a negative value becomes 3 (ppm).
  ws.display.DisplayUnits = ws.display.DisplayUnits > 0 ? 0 : 3;
  ws.platform.redraw();
}

void toggle_simulated(Workspace& ws)
{
  ws.display.ShowSimulated = ws.display.ShowSimulated ? 0 : 1;
  ws.platform.redraw();
}

void toggle_inset(Workspace& ws)
{
  ws.display.ShowInset = ws.display.ShowInset ? 0 : 1;
  ws.platform.redraw();
}

void scale_expt(Workspace& ws, double factor)
{
  auto& v = ws.display;
  // For any other Display2D value, nothing is scaled and only the redraw happens.
  if (ws.data.Display2D <= 1) {
    v.ExptScale *= factor;
    scale_stacked(ws, factor);
    if (v.active_2d_trace()) v.traces_2d[static_cast<std::size_t>(v.active_trace)].scale *= factor;
  }
  ws.platform.redraw();
}

std::optional<double> fit_scale(std::span<const std::int32_t> values, double room, double fraction)
{
  if (!(room > 0.0) || !(fraction > 0.0)) return std::nullopt;
  std::int32_t tallest = 0;
  for (const auto v : values) tallest = std::max(tallest, v);
  if (tallest <= 0) return std::nullopt;
  return fraction * room / tallest;
}

void fit_vertical(Workspace& ws)
{
  const auto& d = ws.data;
  auto& v = ws.display;
  if (!d.SpecRe.present()) {
    ws.platform.message(Icon::error, "You must read a data set first!");
    return;
  }
  if (d.Display2D != 0) {
    ws.platform.message(Icon::information, "This feature is currently only available in 1D mode");
    return;
  }
  const auto values = d.SpecRe.span();
  // region_points gives inclusive first and last indices, hence the + 1 below. When first > last
  // nothing is displayed; the empty span then makes fit_scale return nullopt.
  const PointSpan shown = region_points(values.size(), experimental_grid(d), v.PlotLeftHz, v.PlotRightHz);
  const auto region = shown.first > shown.last
                        ? std::span<const std::int32_t>()
                        : values.subspan(static_cast<std::size_t>(shown.first),
                                         static_cast<std::size_t>(shown.last - shown.first + 1));
  // The plot height is used when it is positive; otherwise the view height is used.
  const double height = v.plot_height > 0.0 ? v.plot_height : v.view_height;
  const auto scale = fit_scale(region, expt_trace_room(ws, height));
  if (!scale) {
    ws.platform.status("Nothing above the base line to fit in the displayed region");
    return;
  }
  // One step of the "Expt +" kind keeps the stacked traces in proportion.
  if (v.ExptScale > 0.0 && std::isfinite(v.ExptScale) && std::isfinite(*scale / v.ExptScale)) {
    scale_expt(ws, *scale / v.ExptScale);
  } else {
    // This path is taken when ExptScale is not positive, or the ratio is not finite. The scale is
    // set directly and the stacked traces are left unscaled.
    v.ExptScale = *scale;
    ws.platform.redraw();
  }
}

void scale_sim(Workspace& ws, double factor)
{
  // Refused only while the 2D map is displayed; every other Display2D value scales SimScale.
  if (ws.data.Display2D != 1) ws.display.SimScale *= factor;
  ws.platform.redraw();
}

void shift_expt(Workspace& ws, std::int32_t step)
{
  auto& v = ws.display;
  const bool map_shown = ws.data.Display2D == 1;
  // In the map, a step moves the active trace to its neighbour while one exists. At either end of
  // the list, for a step of 0, or outside the map, the step goes to ExptOffset instead. The size
  // is compared as long long, so an empty list gives -1 rather than a wrapped maximum.
  if (map_shown && step < 0 && v.active_trace > 0) {
    --v.active_trace;
  } else if (map_shown && step > 0 && static_cast<long long>(v.active_trace) < static_cast<long long>(v.traces_2d.size()) - 1) {
    ++v.active_trace;
  } else {
    v.ExptOffset = add_saturated(v.ExptOffset, step);
  }
  ws.platform.redraw();
}

bool pick_2d_trace(Workspace& ws, std::int32_t index)
{
  auto& v = ws.display;
  auto& list = v.traces_2d;
  // A known index only becomes active, even when the list is full. A new index is appended with
  // the current ExptScale.
  const auto known = std::find_if(list.begin(), list.end(), [index](const auto& t) { return t.index == index; });
  if (known != list.end()) {
    v.active_trace = static_cast<std::int32_t>(known - list.begin());
  } else if (list.size() >= max_2d_traces) {
    ws.platform.status("The 2D display holds 32 traces: Clear before picking more");
    return false;
  } else {
    list.push_back({index, v.ExptScale});
    v.active_trace = static_cast<std::int32_t>(list.size() - 1);
  }
  ws.platform.redraw();
  return true;
}

void shift_sim(Workspace& ws, std::int32_t step)
{
  ws.display.SimOffset = add_saturated(ws.display.SimOffset, step);
  ws.platform.redraw();
}

void copy_expt_to_trace(Workspace& ws, int k)
{
  StackedTrace* trace = stacked_trace(ws, k);
  if (!trace) return;
  if (!ws.data.SpecRe.present()) {
    ws.platform.message(Icon::error, "No experimental data to copy");
    return;
  }
  // The stacked trace keeps ExptScale as it is at the moment of copying.
  copy_to_trace(ws, *trace, k, ws.data.SpecRe, ws.display.ExptScale);
}

void copy_sim_to_trace(Workspace& ws, int k)
{
  StackedTrace* trace = stacked_trace(ws, k);
  if (!trace) return;
  if (!ws.data.SimSpec.present()) {
    ws.platform.message(Icon::error, "No simulated spectrum to copy");
    return;
  }
  // The stacked trace keeps SimScale as it is at the moment of copying.
  copy_to_trace(ws, *trace, k, ws.data.SimSpec, ws.display.SimScale);
}

void add_sim_to_trace2(Workspace& ws)
{
  const auto& sim = ws.data.SimSpec;
  if (!trace2_usable(ws, sim, "No simulated spectrum to add")) return;
  auto& trace2 = ws.traces.stacked[0].points;
  const double factor = ws.display.AddFactor;
  const std::size_t n = points_on_scale(ws.data, sim.size());
  for (std::size_t i = 0; i < n; ++i)
    trace2[i] = truncate_to_int32(static_cast<double>(trace2[i]) + std::trunc(sim[i] * factor));
  ws.platform.redraw();
}

void delete_trace(Workspace& ws, int k)
{
  StackedTrace* trace = stacked_trace(ws, k);
  if (!trace) return;
  // Only the points are released; the trace's scale and offset are kept.
  trace->points.release();
  ws.platform.redraw();
}

void subtract_trace2(Workspace& ws)
{
  auto& re = ws.data.SpecRe;
  if (!trace2_usable(ws, re, "No experimental data to subtract from")) return;
  const auto& trace2 = ws.traces.stacked[0].points;
  const std::size_t n = points_on_scale(ws.data, re.size());
  // The difference is taken in long long and then clamped. For example, -2147483000 - 1000 becomes
  // the int32 minimum.
  for (std::size_t i = 0; i < n; ++i) re[i] = saturate(static_cast<long long>(re[i]) - trace2[i]);
  // The status text appears only when Auto Save is on and write_processed_1d returns a positive
  // value.
  if (ws.live.auto_save != 0 && write_processed_1d(ws) > 0) ws.platform.status("Processed data saved to disk");
  ws.platform.redraw();
}

bool set_add_factor(Workspace& ws, double factor)
{
  // NaN and infinities are rejected, and AddFactor keeps its old value.
  if (!std::isfinite(factor)) return false;
  ws.display.AddFactor = factor;
  return true;
}

bool copy_to_inset(Workspace& ws)
{
  auto& v = ws.display;
  if (!ws.data.SpecRe.present()) {
    ws.platform.message(Icon::error, "No data!");
    return false;
  }
  if (v.CursorCount != 2) {
    ws.platform.message(Icon::error, "Please define region with cursors first");
    return false;
  }
  if (ws.data.Display2D == 1) {
    ws.platform.message(Icon::information, "This feature is currently only available in 1D mode");
    return false;
  }
  auto& inset = ws.traces.inset;
  // Kept in the order the cursors were set: the first click is Cursor2Hz.
  inset.InsetLeftHz = v.Cursor2Hz;
  inset.InsetRightHz = v.Cursor1Hz;
  // The inset starts at the current ExptScale; stack_inset_reset restores the inset to this value.
  inset.scale = v.ExptScale;
  inset.present = true;
  v.CursorCount = 0;
  v.ShowInset = 1;
  ws.platform.redraw();
  return true;
}

void copy_expt_to_2d_ref(Workspace& ws, RefAxis axis)
{
  const auto& d = ws.data;
  if (!d.SpecRe.present()) {
    ws.platform.message(Icon::error, "No experimental data to copy");
    return;
  }
  // Both the F1 and the F2 reference are filled from the 1D real spectrum on the F2 scale, at half
  // the experimental scale. count is the number of points allocated.
  ReferenceTrace& ref = axis == RefAxis::f2 ? ws.traces.ref_f2 : ws.traces.ref_f1;
  ref.points.release();
  allocate_checked(ws, ref.points, d.F2Data.SI);
  std::copy_n(d.SpecRe.data(), std::min(ref.points.size(), d.SpecRe.size()), ref.points.data());
  ref.scale = ws.display.ExptScale * 0.5;
  ref.left_hz = d.F2LeftHz;
  ref.hz_per_point = d.F2HzPerPoint;
  ref.count = static_cast<std::int32_t>(ref.points.size());
  ws.platform.redraw();
}

void stack_panel_step(Workspace& ws, int code)
{
  if (code < stack_trace2_larger || code > stack_all_smaller) return;
  auto& stacked = ws.traces.stacked;
  auto& inset = ws.traces.inset;
  if (code <= stack_trace4_smaller) {
    // Codes 1 to 6 come in larger/smaller pairs for traces #2 to #4. The index is (code - 1) / 2;
    // an even remainder doubles the scale and an odd one halves it. For example, code 4 gives slot
    // 1 (trace #3) and halves its scale.
    const auto k = static_cast<std::size_t>((code - stack_trace2_larger) / 2);
    stacked[k].scale *= (code - stack_trace2_larger) % 2 == 0 ? 2.0 : 0.5;
  } else if (code <= stack_trace4_down) {
    // Codes 7 to 12 work the same way for moves. "Up" adds 5 and "down" subtracts 5. For example,
    // code 10 gives slot 1 and lowers its offset by 5.
    const auto k = static_cast<std::size_t>((code - stack_trace2_up) / 2);
    const bool up = (code - stack_trace2_up) % 2 == 0;
    stacked[k].offset = add_saturated(stacked[k].offset, up ? stack_shift_step : -stack_shift_step);
  } else {
    switch (code) {
      case stack_inset_times_2: inset.scale *= 2.0; break;
      case stack_inset_divide_2: inset.scale *= 0.5; break;
      case stack_inset_times_10: inset.scale *= 10.0; break;
      case stack_inset_divide_10: inset.scale *= 0.1; break;
      case stack_inset_reset: inset.scale = ws.display.ExptScale; break;
      case stack_all_larger: scale_stacked(ws, 2.0); break;
      case stack_all_smaller: scale_stacked(ws, 0.5); break;
      default: break;
    }
  }
  ws.platform.redraw();
}

int dump_xy(Workspace& ws)
{
  if (!ws.data.SpecRe.present()) {
    ws.platform.message(Icon::error, "No data!");
    return -1;
  }
  FileChoice choice;
  choice.title = "Dump X,Y Pairs As:";
  choice.filter = "Text files (*.txt)";
  choice.start_folder = get_setting_text(ws, "Default Folder");
  choice.save = true;
  const auto path = ws.platform.choose_file(choice);
  // A cancelled file choice returns -1 without any message.
  if (!path) return -1;
  return dump_xy(ws, *path);
}

namespace {

// The points of a trace on the axis (left_hz, hz_per_point) between the displayed limits, as X,Y
// lines (Hz, intensity / 1000); the end point of the region is not written. Lines written, or -1.
template <typename ValueAt>
int write_xy_lines(Workspace& ws, const std::filesystem::path& path, long long count, double left_hz,
                   double hz_per_point, double region_left, double region_right, ValueAt value_at)
{
  // Example: left_hz 4000, hz_per_point 2 and region 3000 to 1000 Hz give first 500 and end 1500.
  // Points 500 to 1499 are written, and the first line has X = 3000. end is capped at count - 1.
  // When first >= end, the file is still written, with no lines.
  const long long first = std::max(0LL, trunc_to_index((left_hz - region_left) / hz_per_point));
  long long end = trunc_to_index((left_hz - region_right) / hz_per_point);
  if (end >= count) end = count - 1;
  std::string text;
  int lines = 0;
  char line[512];  // room for any double in %f
  for (long long i = first; i < end; ++i) {
    const double x = left_hz - static_cast<double>(i) * hz_per_point;
    const double y = value_at(static_cast<std::size_t>(i)) * 0.001;
    const int len = std::snprintf(line, sizeof line, "%12.3f    %12.3f\n", x, y);
    // snprintf returns the length it wanted to write, so the append length is capped at what the
    // buffer actually holds.
    if (len > 0) text.append(line, std::min<std::size_t>(static_cast<std::size_t>(len), sizeof line - 1));
    ++lines;
  }
  if (!write_file_atomically(path, text)) {
    ws.platform.message(Icon::none, "Cannot open file for X,Y data points!");
    return -1;
  }
  ws.platform.redraw();
  return lines;
}

} // namespace

int dump_xy(Workspace& ws, const std::filesystem::path& path)
{
  const auto& d = ws.data;
  if (!d.SpecRe.present()) {
    ws.platform.message(Icon::error, "No data!");
    return -1;
  }
  // The point count is limited both by SI and by the real buffer.
  const long long si = static_cast<long long>(points_on_scale(d, d.SpecRe.size()));
  return write_xy_lines(ws, path, si, d.F2LeftHz, d.F2HzPerPoint, ws.display.PlotLeftHz, ws.display.PlotRightHz,
                        [&](std::size_t i) { return static_cast<double>(d.SpecRe[i]); });
}

// Along F1 the dump reads column index: element index of each row, on the F1 scale. Along F2 it
// reads row index, on the F2 scale. The index is checked against the column count for F1 and the
// row count for F2. For example, 256 columns and index 300 give "Column 300 is outside the matrix
// (0 to 255)".
int dump_xy_trace(Workspace& ws, const std::filesystem::path& path, RefAxis axis, long long index)
{
  const auto& d = ws.data;
  const auto& rr = d.RR;
  if (!rr.present()) {
    ws.platform.message(Icon::error, "There is no 2D processed data");
    return -1;
  }
  const bool column = axis == RefAxis::f1;
  const long long count = static_cast<long long>(column ? rr.cols() : rr.rows());
  const long long length = static_cast<long long>(column ? rr.rows() : rr.cols());
  if (index < 0 || index >= count) {
    ws.platform.message(Icon::error, std::string(column ? "Column " : "Row ") + std::to_string(index) +
                                         " is outside the matrix (0 to " + std::to_string(count - 1) + ")");
    return -1;
  }
  const auto at = static_cast<std::size_t>(index);
  const auto& v = ws.display;
  if (column)
    return write_xy_lines(ws, path, length, d.F1LeftHz, d.F1HzPerPoint, v.PlotF1LeftHz, v.PlotF1RightHz,
                          [&](std::size_t i) { return static_cast<double>(rr.row(i)[at]); });
  return write_xy_lines(ws, path, length, d.F2LeftHz, d.F2HzPerPoint, v.PlotLeftHz, v.PlotRightHz,
                        [&](std::size_t i) { return static_cast<double>(rr.row(at)[i]); });
}

} // namespace vt
