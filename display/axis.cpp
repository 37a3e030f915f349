/*
 * Turns a frequency region into axis ticks and draws them as a printed or on-screen F2 axis, or as
 * a vertical F1 axis. compute_axis_ticks does all the arithmetic: it scales the region to a number
 * between 1 and 10, picks a tick spacing from it, and lists each tick's pixel offset, whether it
 * is long and its label. The print and screen drawers then only place lines and text with the
 * sizes of their medium, and return 1 when an axis was drawn and 0 when the region gives none.
 */
#include "display/axis.h"

#include "core/workspace.h"
#include "display/trace_log.h"

#include <cmath>
#include <cstdio>

namespace vt {

namespace {

// A runaway tick loop (an absurd range or magnification) stops here; a real axis has a few
// hundred ticks at most.
constexpr std::size_t max_axis_ticks = 2000;

// Page sizes of the printed axis, 0.01 mm.
constexpr std::int32_t axis_raise = 900;
constexpr std::int32_t short_tick = 150;
constexpr std::int32_t long_tick = 300;
constexpr std::int32_t label_drop = 400;
constexpr std::int32_t axis_font_size = 300;
const Pen axis_pen{20, PenStyle::solid, black};
const Pen grid_pen{1, PenStyle::dotted, black};

// Takes the normalised range, which lies in [1, 10) here, and keeps about 20 to 50 ticks in the
// fine case: 3.7 gives 0.1, so 37 ticks. Coarse, for labels of five or more digits, halves that or
// cuts it to two fifths.
double tick_norm_for(double r, bool coarse)
{
  if (r < 1.0) return coarse ? 0.05 : 0.02;
  if (r < 2.0) return coarse ? 0.1 : 0.05;
  if (r < 5.0) return coarse ? 0.2 : 0.1;
  return coarse ? 0.5 : 0.2;
}

// Exponents are clamped to -3 through 8.
double power_for(std::int32_t e)
{
  if (e <= -3) return 0.001;
  if (e >= 8) return 100'000'000.0;
  return std::pow(10.0, e);
}

// Returns empty for a string of spaces only.
std::string trimmed(std::string s)
{
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(' ');
  return s.substr(first, last - first + 1);
}

// The width is measured with a first snprintf, and the text is written into a buffer one byte
// longer for the terminating NUL, which is then cut off.
std::string format_label(double value, double spacing)
{
  const char* format = axis_label_format(spacing);
  const int n = std::snprintf(nullptr, 0, format, value);
  if (n <= 0) return {};
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, value);
  text.resize(static_cast<std::size_t>(n));
  return trimmed(std::move(text));
}

} // namespace

// The number of decimals follows the spacing so that neighbouring labels differ: 0.05 gives two.
// The returned formats are string literals.
const char* axis_label_format(double s)
{
  if (s < 0.001) return "%9.4f   ";
  if (s < 0.01) return "%9.3f   ";
  if (s < 0.1) return "%9.2f   ";
  if (s < 1.0) return "%9.1f   ";
  if (s < 100.0) return "%9.0f   ";
  if (s < 1000.0) return "%9.0f  ";
  if (s < 10000.0) return "%9.0f ";
  if (s < 100000.0) return "%10.0f ";
  return "%10.0f";
}

// Units 3 means ppm: both ends are divided by the F2 reference frequency.
std::optional<AxisTicks> compute_axis_ticks(const AxisInput& in)
{
  AxisTicks a;
  a.ppm = in.units == 3;
  a.left = a.ppm ? in.left_hz / in.sf : in.left_hz;
  a.right = a.ppm ? in.right_hz / in.sf : in.right_hz;
  // The normalisation below never ends for a region of no width, and a reversed region has no
  // meaningful ticks.
  if (!std::isfinite(a.left) || !std::isfinite(a.right) || !(a.left > a.right) || in.width < 2) return std::nullopt;

  double r = a.left - a.right;
  if (!std::isfinite(r)) return std::nullopt;
  // Pixel size comes from the unmagnified range; magnification only scales the range used to
  // choose the spacing, so a narrow inset box gets proportionally fewer ticks.
  a.units_per_unit = r / (in.width - 1);
  if (std::isfinite(in.magnification) && in.magnification > 0.0) r *= in.magnification;
  if (!std::isfinite(r) || r <= 0.0) return std::nullopt;
  a.range = r;

  // Brings r into [1, 10), counting powers of ten in e: a range of 2500 Hz gives r = 2.5 and e =
  // 3.
  std::int32_t e = 0;
  if (r < 1.0) {
    while (r < 1.0) {
      r *= 10.0;
      --e;
    }
  } else {
    while (r >= 10.0) {
      r *= 0.1;
      ++e;
    }
  }
  a.normalised = r;
  a.exponent = e;
  a.tick_norm = tick_norm_for(r, std::fabs(a.left) >= 10000.0);
  a.power = power_for(e);
  // For 2500 Hz: tick_norm 0.1 and power 1000 give a spacing of 100 Hz and labels every 200 Hz.
  a.spacing = a.power * a.tick_norm;
  const double s = a.spacing;
  // The first tick is a multiple of the spacing at least one spacing inside the left end: left
  // 3050 Hz with spacing 100 gives trunc(29.5) * 100 = 2900.
  a.first = s * std::trunc((a.left - s) / s);

  // Labelled ticks fall on multiples of twice the spacing. The quotient is compared with a
  // tolerance on both sides: 0.8 / 0.1 comes out as 7.999…, and a negative first tick must
  // keep the same phase as a positive one.
  const double q = (a.first / a.power) / (2.0 * a.tick_norm);
  // For first 2900 with power 1000 and tick_norm 0.1, q is 14.5, so the first tick is short and
  // 2800 is the first long one.
  const double frac = q - std::floor(q);
  bool long_tick_next = frac <= 0.001 || frac >= 0.999;

  // Ticks step right from the left end; the loop ends once a tick falls more than width pixels
  // away, or when the offset is NaN.
  for (std::size_t k = 0; k < max_axis_ticks; ++k) {
    const double v = a.first - static_cast<double>(k) * s;
    const double offset = std::trunc((a.left - v) / a.units_per_unit);
    if (!(offset <= in.width)) break;
    AxisTick tick;
    tick.value = v;
    tick.offset = saturate_coordinate(offset);
    tick.long_tick = long_tick_next;
    // Labels go only on long ticks, and, unless label_all is set, only clear of the two margins.
    if (tick.long_tick &&
        (in.label_all || (tick.offset > in.label_left_margin && tick.offset < in.width - in.label_right_margin)))
      // Stepping leaves a zero tick a rounding error off zero, which would read "-0.0".
      tick.label = format_label(std::fabs(v) < s * 1e-6 ? 0.0 : v, s);
    a.ticks.push_back(std::move(tick));
    long_tick_next = !long_tick_next;
  }
  return a;
}

// y_level is height beyond y0, raised by axis_raise unless Display2D is 1. Ticks and labels are
// drawn at y_level minus their sizes.
int print_axis(Workspace& ws, Surface& page, double left_hz, double right_hz, std::int32_t width, std::int32_t height,
               std::int32_t x0, std::int32_t y0, int inset)
{
  const auto& v = ws.display;
  const double sf = ws.data.F2Data.SF;
  TraceLog log(ws);

  AxisInput in;
  in.left_hz = left_hz;
  in.right_hz = right_hz;
  in.sf = sf;
  in.units = v.DisplayUnits;
  in.width = width;
  in.label_all = inset != 0;
  // The inset axis spans the box, so its range is treated as view_width / inset_box_width times
  // wider: a box a quarter of the view chooses ticks as for four times the range.
  if (inset != 0 && v.inset_box_width > 0) in.magnification = v.view_width / static_cast<double>(v.inset_box_width);

  const bool ppm = v.DisplayUnits == 3;
  log.write("***  entering print_axis();\n");
  log.write("   f1 = %f  f2 = %f  SF = %f\n", ppm ? left_hz / sf : left_hz, ppm ? right_hz / sf : right_hz, sf);
  const auto axis = compute_axis_ticks(in);
  if (!axis) {
    log.write("   empty region: no axis drawn\n");
    log.write("***  exiting print_axis()\n\n");
    return 0;
  }
  // Only written to the trace log.
  const double plot_factor = -static_cast<double>(height) / (v.view_height - 20.0);
  log.write("   range = %f  plot_factor = %f unitperpix = %f\n", axis->range, plot_factor, axis->units_per_unit);
  log.write("   After scaling:\n       range = %f  iexp = %d\n", axis->normalised, axis->exponent);
  log.write("   tic_space = %f\n", axis->tick_norm);
  log.write("   pow10 = %f\n", axis->power);

  log.write("   setting font \n");
  page.set_font(Font{axis_font_size, 400, 0});
  log.write("   font selected\n");
  log.write("   colour set\n");
  page.set_pen(axis_pen);
  log.write("   pen set\n");
  page.set_text_align({HAlign::left, VAlign::top});
  log.write("   allignment set\n");

  const double y_level = static_cast<double>(y0) + height + (ws.data.Display2D != 1 ? axis_raise : 0);
  const std::int32_t y = saturate_coordinate(y_level);
  const auto below = [&](std::int32_t d) { return saturate_coordinate(y_level - d); };

  if (inset == 0) {
    page.text({saturate_coordinate(x0 + 30.0), below(label_drop)}, axis->ppm ? "PPM" : "Hz");
  } else {
    char text[64];
    // Shows how much the inset is magnified relative to the experimental trace.
    std::snprintf(text, sizeof text, "x %8.3f", ws.traces.inset.scale / v.ExptScale);
    page.text({saturate_coordinate(x0 + 30.0), saturate_coordinate(y_level + 450)}, text);
  }

  page.set_text_align({HAlign::centre, VAlign::top});
  // The axis line reaches the last tick; the frame continues it to the right end.
  if (!axis->ticks.empty())
    page.line({x0, y}, {saturate_coordinate(static_cast<double>(x0) + axis->ticks.back().offset), y});
  for (const auto& tick : axis->ticks) {
    const std::int32_t x = saturate_coordinate(static_cast<double>(x0) + tick.offset);
    if (!tick.long_tick) {
      page.line({x, y}, {x, below(short_tick)});
      continue;
    }
    // The grid runs only at long ticks and uses its own pen, so the axis pen must be restored for
    // the tick after it.
    if (ws.plot.grid != 0) {
      // Up to the top of the plot area, not beyond it into the margin.
      page.set_pen(grid_pen);
      page.line({x, y}, {x, y0});
      page.set_pen(axis_pen);
    }
    page.line({x, y}, {x, below(long_tick)});
    if (!tick.label.empty()) page.text({x, below(label_drop)}, tick.label);
  }
  log.write("   axis drawn\n");

  // The frame, on the main axis only, draws the whole axis line again and the plot rectangle.
  if (inset == 0 && ws.plot.frame != 0) {
    const std::int32_t right = saturate_coordinate(static_cast<double>(x0) + width);
    page.line({x0, y}, {right, y});
    page.rectangle({x0, y0}, {right, saturate_coordinate(static_cast<double>(y0) + height)});
  }
  log.write("   frame drawn\n");
  log.write("***  exiting print_axis()\n\n");
  return 1;
}

// y grows downward here: ticks of 8 or 4 pixels and labels 10 pixels below the axis line, which
// spans the full width.
int draw_screen_axis(const Workspace& ws, Surface& screen, double left_hz, double right_hz, std::int32_t width,
                     std::int32_t x0, std::int32_t y, int inset)
{
  constexpr std::int32_t font_size = 11;
  AxisInput in;
  in.left_hz = left_hz;
  in.right_hz = right_hz;
  in.sf = ws.data.F2Data.SF;
  in.units = ws.display.DisplayUnits;
  in.width = width;
  in.label_left_margin = 40;
  in.label_right_margin = 15;
  const auto& v = ws.display;
  if (inset != 0 && v.inset_box_width > 0) in.magnification = v.view_width / static_cast<double>(v.inset_box_width);
  const auto axis = compute_axis_ticks(in);
  if (!axis) return 0;

  screen.set_pen(Pen{1, PenStyle::solid, black});
  screen.set_font(Font{font_size, 400, 0});
  screen.line({x0, y}, {saturate_coordinate(static_cast<double>(x0) + width), y});
  screen.set_text_align({HAlign::centre, VAlign::top});
  // free_from is the first x not covered by text, starting after the unit label at the left end. A
  // label that would reach into it is skipped, and each drawn label moves it to half a font size
  // (5 pixels) past its right edge.
  double free_from = x0 + estimate_text_width("PPM", font_size) + 8;
  for (const auto& tick : axis->ticks) {
    const std::int32_t x = saturate_coordinate(static_cast<double>(x0) + tick.offset);
    screen.line({x, y}, {x, y + (tick.long_tick ? 8 : 4)});
    if (tick.label.empty()) continue;
    const double half = estimate_text_width(tick.label, font_size) / 2;
    if (x - half < free_from) continue;
    screen.text({x, y + 10}, tick.label);
    free_from = x + half + font_size / 2;
  }
  screen.set_text_align({HAlign::left, VAlign::top});
  screen.text({x0 + 4, y + 10}, axis->ppm ? "PPM" : "Hz");
  return 1;
}

namespace {

// Sizes of a vertical F1 axis on one medium; up is +1 on the page (y up), -1 on the screen.
struct VerticalAxisStyle {
  int up;
  std::int32_t short_tick, long_tick, label_gap, font_size, label_margin, end_margin;
  Pen pen;
};

// along(d) moves d along the axis from bottom in the direction of up, and right(d) moves d across
// it; tick offsets are measured from bottom.
int vertical_axis(const Workspace& ws, Surface& s, double left_hz, double right_hz, std::int32_t length,
                  std::int32_t x, std::int32_t bottom, std::int32_t grid_width, const VerticalAxisStyle& style)
{
  AxisInput in;
  in.left_hz = left_hz;
  in.right_hz = right_hz;
  // F1 ticks use the F1 reference frequency for ppm.
  in.sf = ws.data.F1Data.SF;
  in.units = ws.display.DisplayUnits;
  in.width = length;
  // The labels stand beside the axis: only the ends need room, for the F2 labels and the unit.
  in.label_left_margin = style.label_margin;
  in.label_right_margin = style.end_margin;
  const auto axis = compute_axis_ticks(in);
  if (!axis) return 0;
  const auto along = [&](double d) { return saturate_coordinate(bottom + style.up * d); };
  const auto right = [&](std::int32_t d) { return saturate_coordinate(static_cast<double>(x) + d); };
  s.set_font(Font{style.font_size, 400, 0});
  s.set_pen(style.pen);
  if (!axis->ticks.empty()) s.line({x, along(0)}, {x, along(axis->ticks.back().offset)});
  s.set_text_align({HAlign::left, VAlign::middle});
  for (const auto& tick : axis->ticks) {
    const std::int32_t y = along(tick.offset);
    if (!tick.long_tick) {
      s.line({x, y}, {right(style.short_tick), y});
      continue;
    }
    // Grid lines run from the axis away from the labels, across grid_width.
    if (ws.plot.grid != 0 && grid_width > 0) {
      s.set_pen(grid_pen);
      s.line({x, y}, {right(-grid_width), y});
      s.set_pen(style.pen);
    }
    s.line({x, y}, {right(style.long_tick), y});
    if (!tick.label.empty()) s.text({right(style.label_gap), y}, tick.label);
  }
  s.set_text_align({HAlign::left, style.up > 0 ? VAlign::bottom : VAlign::top});
  // The unit label stands end_margin beyond the far end, aligned so that it lies past that end.
  s.text({right(style.label_gap), along(length + style.end_margin)}, axis->ppm ? "PPM" : "Hz");
  return 1;
}

} // namespace

int print_axis_f1(Workspace& ws, Surface& page, double left_hz, double right_hz, std::int32_t height, std::int32_t x,
                  std::int32_t y0, std::int32_t grid_width)
{
  // The page style reuses the tick, label and font sizes of the F2 axis, in 0.01 mm.
  const VerticalAxisStyle style{1, short_tick, long_tick, label_drop, axis_font_size, 400, 100, axis_pen};
  return vertical_axis(ws, page, left_hz, right_hz, -height, x, saturate_coordinate(static_cast<double>(y0) + height),
                       grid_width, style);
}

int draw_screen_axis_f1(const Workspace& ws, Surface& screen, double left_hz, double right_hz, std::int32_t depth,
                        std::int32_t x, std::int32_t y_top)
{
  // On the screen bottom is y_top + depth, so the left end of the region is at the bottom and
  // offsets rise from it. A grid width of 0 draws no grid lines.
  const VerticalAxisStyle style{-1, 4, 8, 10, 11, 16, 4, Pen{1, PenStyle::solid, black}};
  return vertical_axis(ws, screen, left_hz, right_hz, depth, x, saturate_coordinate(static_cast<double>(y_top) + depth),
                       0, style);
}

} // namespace vt
