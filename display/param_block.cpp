/*
 * Builds the text of the parameter block that goes with a printed plot: file and experiment,
 * frequencies, sizes, widths, scans, window function, and the Hz/cm and ppm/cm scale of the
 * plotted region. There are three layouts: 1D, 2D below the plot in two dimension columns, and 2D
 * as a single list to the right of the plot. The parameter_lines functions only compute positioned
 * BlockLine lists from ws.data and ws.display. draw_block_lines sets the font and top-left
 * alignment and draws the lines, and the print_parameters functions chain the two inside trace-log
 * messages. Every quotient goes through ratio, so a zero length or zero SF prints 0.
 */
#include "display/param_block.h"

#include "core/workspace.h"
#include "display/trace_log.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace vt {

namespace {

constexpr std::int32_t parameter_font_size = 250;

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The first vsnprintf call measures the text and the second writes it. The va_copy is needed
// because a va_list cannot be reused after the first pass. The extra byte holds the terminator,
// and the last resize drops it. A non-positive count (empty output or a format error) gives an
// empty string.
std::string format(const char* fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::string text;
  if (n > 0) {
    text.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), fmt, again);
    text.resize(static_cast<std::size_t>(n));
  }
  va_end(again);
  return text;
}

// A quotient that stays printable when its divisor is 0 (an empty record or a plot of no size).
double ratio(double a, double b)
{
  return b != 0.0 ? a / b : 0.0;
}

std::int32_t at(double v)
{
  return saturate_coordinate(v);
}

std::string file_line_1d(const DataSet& d)
{
  if (d.DataFormat == format_varian)
    return format("file: %s  block# %d expt: %s", d.DataFileName.c_str(), d.varian_block, d.PULPROG.c_str());
  return format("file: %s   expt: %s", d.DataFileName.c_str(), d.PULPROG.c_str());
}

// Codes 1, 2, 5 and 6 (Exponential, Lorentz to Gauss, TRAF, TRAFS in window_function_name) print
// LB and GB. Every other code prints the sine shift instead.
bool uses_lb_gb(std::int32_t wdw)
{
  return wdw == 1 || wdw == 2 || wdw == 5 || wdw == 6;
}

// Hz/cm and ppm/cm of a region printed over a length in page units.
std::string scale_line(double left_hz, double right_hz, double length, double sf)
{
  // The length is in 0.01 mm, so length x 0.001 gives centimetres. For example, 4000 Hz over 20000
  // units (20 cm) gives 200 Hz/cm, and at SF 400 that is 0.5 ppm/cm.
  const double hz_per_cm = ratio(left_hz - right_hz, length * 0.001);
  return format("Hz/cm: %8.3f    ppm/cm: %9.5f", hz_per_cm, ratio(hz_per_cm, sf));
}

// The five lines of one dimension's column: reference, size, window, LB/GB or shift, scale.
std::vector<std::string> dimension_lines(const ParamRecord& r, double sine_shift, double left_hz, double right_hz,
                                         double axis_length)
{
  // The order of these five texts matches the five drops in parameter_lines_2d, one drop per text.
  return {
    format("freq. of 0 ppm: %f MHz", r.SF),
    format("processed size: %d complex points", r.SI),
    window_function_name(r.WDW),
    uses_lb_gb(r.WDW) ? format("LB: %8.3f    GB: %6.4f", r.LB, r.GB) : format("shift: %5.1f degrees", sine_shift),
    scale_line(left_hz, right_hz, axis_length, r.SF),
  };
}

void print_block(Workspace& ws, Surface& page, const std::vector<BlockLine>& lines)
{
  // The log lines bracket the drawing and record how many lines were printed.
  TraceLog log(ws);
  log.write("*** entering print parameters\n");
  log.write("   graphics set-up\n");
  draw_block_lines(page, lines);
  log.write("   %zu lines printed\n", lines.size());
  log.write("***  exiting print_parameters()\n\n");
}

} // namespace

std::string window_function_name(std::int32_t wdw)
{
  switch (wdw) {
    case 1: return "window function: Exponential";
    case 2: return "window function: Lorentz to Gauss";
    case 3: return "window function: Sine";
    case 4: return "window function: Sine Squared";
    case 5: return "window function: TRAF";
    case 6: return "window function: TRAFS";
    default: return "window function: NONE";
  }
}

std::vector<BlockLine> parameter_lines_1d(const Workspace& ws, const BlockPlace& p)
{
  const auto& d = ws.data;
  const auto& r = d.F2Data;
  const auto& v = ws.display;
  // The page y axis points up and height is negative, so low is the lower edge of the plot. The
  // lines go further down from there, 400 units apart.
  const double low = static_cast<double>(p.y0) + p.height;
  const double x = static_cast<double>(p.x0) + 50;
  // The right column starts halfway along the plot.
  const double x_right = x + p.length / 2;
  const double hz = r.SW * r.SFO1;

  std::vector<BlockLine> lines;
  lines.push_back({at(x), at(low - 100), file_line_1d(d)});
  lines.push_back({at(x), at(low - 500), format("transmitter freq.: %f MHz", r.SFO1)});
  lines.push_back({at(x), at(low - 900), format("time domain size: %d points", r.TD)});
  lines.push_back({at(x), at(low - 1300),
                   r.TD != 0 ? format("width: %8.2f Hz = %f ppm = %f Hz/pt", hz, r.SW, hz / r.TD)
                             : format("width: %8.2f Hz = %f ppm", hz, r.SW)});
  lines.push_back({at(x), at(low - 1700), format("number of scans: %d", r.NS)});

  lines.push_back({at(x_right), at(low - 100), format("freq. of 0 ppm: %f MHz", r.SF)});
  lines.push_back({at(x_right), at(low - 500), format("processed size: %d complex points", r.SI)});
  // The 1D block prints LB and GB whatever the window function is, unlike the 2D columns.
  lines.push_back({at(x_right), at(low - 900), format("LB: %8.3f    GB: %6.4f", r.LB, r.GB)});
  lines.push_back({at(x_right), at(low - 1300), scale_line(v.PlotLeftHz, v.PlotRightHz, p.length, r.SF)});
  return lines;
}

std::vector<BlockLine> parameter_lines_2d(const Workspace& ws, const BlockPlace& p)
{
  const auto& d = ws.data;
  const auto& f2 = d.F2Data;
  const auto& f1 = d.F1Data;
  const auto& v = ws.display;
  const double low = static_cast<double>(p.y0) + p.height;
  const double x = static_cast<double>(p.x0) + 50;
  // The F2 column starts at half the plot length and the F1 column at three quarters. Each heading
  // sits 500 units left of its column.
  const double c = p.length / 4;
  const double hz = f2.SW * f2.SF;

  std::vector<BlockLine> lines;
  lines.push_back({at(x), at(low - 100),
                   format(d.DataFormat == format_varian ? "file: %s  expt: %s" : "file: %s   expt: %s",
                          d.DataFileName.c_str(), d.PULPROG.c_str())});
  lines.push_back({at(x), at(low - 500), format("transmitter freq.: %f MHz", f2.SFO1)});
  lines.push_back({at(x), at(low - 900), format("time domain size: %d by %d points", f2.TD, f1.TD)});
  lines.push_back({at(x), at(low - 1300),
                   f2.TD != 0 ? format("width (F2): %8.2f Hz = %f ppm = %f Hz/pt", hz, f2.SW, hz / f2.TD)
                              : format("width (F2): %8.2f Hz = %f ppm", hz, f2.SW)});
  lines.push_back({at(x), at(low - 1700), format("number of scans: %d", f2.NS)});

  // F1 runs along the plot's height, which is negative on the page; its negation gives a positive
  // length for the F1 Hz/cm.
  const double f1_axis_length = -static_cast<double>(p.height);
  const struct {
    const char* heading;
    double column;
    std::vector<std::string> texts;
  } columns[] = {
    {"F2:", x + 2 * c, dimension_lines(f2, d.F2SineShift, v.PlotLeftHz, v.PlotRightHz, p.length)},
    {"F1:", x + 3 * c, dimension_lines(f1, d.F1SineShift, v.PlotF1LeftHz, v.PlotF1RightHz, f1_axis_length)},
  };
  const double drops[] = {100, 400, 800, 1200, 1600};
  for (const auto& col : columns) {
    lines.push_back({at(col.column - 500), at(low - 100), col.heading});
    for (std::size_t k = 0; k < col.texts.size(); ++k) lines.push_back({at(col.column), at(low - drops[k]), col.texts[k]});
  }
  return lines;
}

std::vector<BlockLine> parameter_lines_2d_right(const Workspace& ws, const BlockPlace& p)
{
  const auto& d = ws.data;
  const auto& f2 = d.F2Data;
  const auto& f1 = d.F1Data;
  const auto& v = ws.display;
  const double f2_hz = f2.SW * f2.SF;
  const double f1_hz = f1.SW * f1.SF;

  std::vector<std::string> texts;
  texts.push_back(format("file: %s", d.DataFileName.c_str()));
  texts.push_back(format("expt: %s", d.PULPROG.c_str()));
  texts.push_back(format("transmitter freq.: %f MHz", f2.SFO1));
  texts.push_back(format("time domain size: %d by %d points", f2.TD, f1.TD));
  // Without a time-domain size there is no point spacing to print.
  texts.push_back(format("width (F2): %8.2f Hz = %f ppm", f2_hz, f2.SW));
  if (f2.TD != 0) texts.push_back(format("= %f Hz/pt", f2_hz / f2.TD));
  texts.push_back(format("width (F1): %8.2f Hz = %f ppm", f1_hz, f1.SW));
  if (f1.TD != 0) texts.push_back(format("= %f Hz/pt", f1_hz / f1.TD));
  texts.push_back(format("number of scans: %d", f2.NS));
  for (auto& t : dimension_lines(f2, d.F2SineShift, v.PlotLeftHz, v.PlotRightHz, p.length)) texts.push_back(std::move(t));
  for (auto& t : dimension_lines(f1, d.F1SineShift, v.PlotF1LeftHz, v.PlotF1RightHz, -static_cast<double>(p.height)))
    texts.push_back(std::move(t));

  std::vector<BlockLine> lines;
  // The list starts 500 units right of the plot and 100 below its top, then steps down 400 units
  // per text.
  const double x = static_cast<double>(p.x0) + p.length + 500;
  double y = static_cast<double>(p.y0) - 100;
  for (auto& t : texts) {
    lines.push_back({at(x), at(y), std::move(t)});
    y -= 400;
  }
  return lines;
}

void draw_block_lines(Surface& page, const std::vector<BlockLine>& lines)
{
  // With left/top alignment, each line's (x, y) is the top-left corner of its text.
  page.set_font(Font{parameter_font_size, 400, 0});
  page.set_text_align({HAlign::left, VAlign::top});
  for (const auto& line : lines) page.text({line.x, line.y}, line.text);
}

void print_parameters_1d(Workspace& ws, Surface& page, const BlockPlace& place)
{
  print_block(ws, page, parameter_lines_1d(ws, place));
}

void print_parameters_2d(Workspace& ws, Surface& page, const BlockPlace& place)
{
  print_block(ws, page, parameter_lines_2d(ws, place));
}

void print_parameters_2d_right(Workspace& ws, Surface& page, const BlockPlace& place)
{
  print_block(ws, page, parameter_lines_2d_right(ws, place));
}

} // namespace vt
