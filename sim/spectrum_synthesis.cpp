/*
 * Builds the calculated spectrum from the transition list and compares it with the experimental
 * one. read_synthesis_lines parses and sorts the list. synthesize_spectrum adds a Lorentzian or
 * Gaussian for each line into the integer SimSpec, over a window sized by synthesis_half_window
 * and scaled by synthesis_height_scale. show_calculated_spectrum chains these steps and sets the
 * display scale. The two comparison functions share prepare_comparison, which checks that both
 * spectra exist, fixes the point range and finds each spectrum's largest magnitude. point_index
 * puts point 0 at F2LeftHz, with indices rising as frequency falls.
 */
#include "sim/spectrum_synthesis.h"

#include "core/spectrum_ops.h"
#include "core/workspace.h"
#include "sim/text_input.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>

namespace vt {
namespace {

constexpr double int32_max = 2147483647.0;
constexpr double int32_min = -2147483648.0;

std::int32_t saturate(double v)
{
  // NaN maps to 0, and other values are clamped into the int32 range before the cast, so the
  // conversion is always defined.
  if (std::isnan(v)) return 0;
  return static_cast<std::int32_t>(std::clamp(v, int32_min, int32_max));
}

// trunc((F0 - f) / Δ), saturated to the long long range.
long long point_index(const DataSet& ds, double f)
{
  // For example, F2LeftHz 1000, 0.5 Hz per point and f 990 give 20; a frequency above the left
  // edge gives a negative index.
  const double p = std::trunc((ds.F2LeftHz - f) / ds.F2HzPerPoint);
  if (std::isnan(p)) return 0;
  // Saturating before the cast keeps ratios beyond the long long range, including infinity,
  // defined.
  if (p >= 9.0e18) return std::numeric_limits<long long>::max();
  if (p <= -9.0e18) return std::numeric_limits<long long>::min();
  return static_cast<long long>(p);
}

long long point_count(const DataSet& ds)
{
  // The usable length is the smaller of SI (a negative SI counts as 0) and the allocated size.
  return std::min<long long>(std::max(ds.F2Data.SI, 0), static_cast<long long>(ds.SimSpec.size()));
}

// Both spectra with the clamped range of the comparison; false after telling the user.
struct Comparison {
  long long first = 0;
  long long last = -1;
  double mexp = 0.0;
  double msim = 0.0;
};
bool prepare_comparison(Workspace& ws, double f1, double f2, Comparison& c)
{
  const DataSet& ds = ws.data;
  if (!ds.SpecRe.present() || !ds.SimSpec.present()) {
    ws.platform.message(Icon::warning, "You must have both experimental and simulated data\n available for this function");
    return false;
  }
  // n is the length common to SI and both arrays, so every index up to n - 1 is valid in each of
  // them.
  const long long n = std::min({static_cast<long long>(std::max(ds.F2Data.SI, 0)),
                                static_cast<long long>(ds.SpecRe.size()), static_cast<long long>(ds.SimSpec.size())});
  c.first = point_index(ds, f1);
  c.last = point_index(ds, f2);
  // A start outside the data resets to point 0 and an end outside it resets to n - 1, whichever
  // side they fell on; with n 0, last is -1 and the loops do nothing.
  if (c.first < 0 || c.first > n - 1) c.first = 0;
  if (c.last < 0 || c.last > n - 1) c.last = n - 1;
  c.mexp = max_abs_in_range(ds, f1, f2, 0);
  c.msim = max_abs_in_range(ds, f1, f2, 1);
  return true;
}

// A spectrum that is zero over the range contributes zeros rather than a division by zero.
double normalised(std::int32_t v, double largest) { return largest > 0.0 ? v / largest : 0.0; }

} // namespace

namespace {

// The four fields of a line as "%lf %lf %lf %d" reads them; the number saturates and values that
// are not finite are refused, so that sorting and synthesis stay defined.
// Longer than any line the transition file holds.
constexpr std::size_t synthesis_line_chars = 1024;

bool decode_line(const std::string& text, SynthesisLine& l)
{
  const char* p = text.c_str();
  double v[3] = {};
  for (double& x : v) {
    char* end = nullptr;
    x = std::strtod(p, &end);
    // Each field must consume characters and be finite. strtod skips leading whitespace, so fields
    // may be separated by any run of spaces.
    if (end == p || !std::isfinite(x)) return false;
    p = end;
  }
  char* end = nullptr;
  errno = 0;
  // Only the presence of the fourth field is checked; strtoll saturates an out-of-range value,
  // which is then clamped to int.
  const long long n = std::strtoll(p, &end, 10);
  if (end == p) return false;
  l.hz = v[0];
  l.intensity = v[1];
  l.shape = v[2];
  l.number = static_cast<int>(std::clamp<long long>(n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
  return true;
}

} // namespace

std::vector<SynthesisLine> read_synthesis_lines(const std::filesystem::path& path)
{
  std::vector<SynthesisLine> lines;
  // Lines are cut, not read whole: a damaged file (or a device in its place) cannot grow one
  // without bound.
  CutLineReader in(path, synthesis_line_chars);
  std::string text;
  // Undecodable lines are skipped and do not count toward the 30000.
  while (lines.size() < static_cast<std::size_t>(max_synthesis_lines) && in.next(text)) {
    SynthesisLine l;
    if (decode_line(text, l)) lines.push_back(l);
  }
  // stable_sort keeps the file order among lines of equal frequency.
  std::stable_sort(lines.begin(), lines.end(), [](const SynthesisLine& a, const SynthesisLine& b) { return a.hz < b.hz; });
  return lines;
}

std::size_t first_line_in_region(std::span<const SynthesisLine> lines, double low_hz, double high_hz)
{
  // In a list sorted by read_synthesis_lines, the first match is the lowest-frequency line in the
  // region.
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].hz >= low_hz && lines[i].hz <= high_hz) return i;
  return lines.size();
}

double synthesis_height_scale(std::size_t lines)
{
  // For example, 1999 lines use 1600000, while 2000 use 106000.
  if (lines < 2000) return 1600000.0;
  if (lines < 20000) return 106000.0;
  return 16000.0;
}

long long synthesis_half_window(double width_hz, double hz_per_point, LineShape shape)
{
  // For example, a 1 Hz width at 0.25 Hz per point is 4 points, giving h = 80 for a Lorentzian and
  // 160 for a Gaussian.
  const double p = std::trunc(width_hz / hz_per_point);
  // A window wider than any spectrum is as good as an unbounded one.
  const double points = std::isfinite(p) ? std::clamp(p, 0.0, 1.0e12) : 0.0;
  return static_cast<long long>(points) * (shape == LineShape::gaussian ? 40 : 20);
}

bool synthesize_spectrum(DataSet& ds, std::span<const SynthesisLine> lines, double width_hz, LineShape shape)
{
  if (!ds.SimSpec.present() || ds.SimMode != 0) return true;
  const double delta = ds.F2HzPerPoint;
  // The negated comparisons also reject NaN, and this check runs before the zero fill, so a bad
  // width leaves the old spectrum in place.
  if (!(width_hz > 0.0) || !std::isfinite(width_hz) || !(std::fabs(delta) > 0.0) || !std::isfinite(delta)) return false;
  const long long n = point_count(ds);
  std::fill(ds.SimSpec.data(), ds.SimSpec.data() + ds.SimSpec.size(), 0);
  if (n <= 0) return true;
  const long long h = synthesis_half_window(width_hz, delta, shape);
  const double w = shape == LineShape::gaussian ? 0.42372881355932207 * width_hz : width_hz;
  const double scale = synthesis_height_scale(lines.size());
  for (const SynthesisLine& line : lines) {
    if (!(line.shape > 0.0)) continue;
    // a combines width and shape factor. For a Lorentzian with w 2 Hz and shape 1, a is 0.25, and
    // a point 1 Hz from the centre gets height / (1 + 4 * 0.25), which is height / 2.
    const double a = 1.0 / (w * w * line.shape);
    const long long c = point_index(ds, line.hz);
    // Subtracting h from a centre near the long long minimum would overflow, so such centres start
    // at 0; any other start is raised to at least 0.
    const long long start = c <= std::numeric_limits<long long>::min() + h ? 0 : std::max(c - h, 0LL);
    // A window that begins past the last point adds nothing, and the stop is capped at n - 1.
    if (start > n - 1) continue;
    const long long stop = std::min(start + 2 * h, n - 1);
    const double height = scale * line.intensity;
    for (long long i = start; i <= stop; ++i) {
      const double d = (ds.F2LeftHz - static_cast<double>(i) * delta) - line.hz;
      const double value = shape == LineShape::gaussian ? height * std::exp(-0.693147 * d * d * a)
                                                          : height / (1.0 + 4.0 * d * d * a);
      std::int32_t& cell = ds.SimSpec[static_cast<std::size_t>(i)];
      // Each contribution is saturated and truncated toward zero, then the sum saturates again, so
      // overlapping strong lines stop at the int32 limit instead of wrapping.
      cell = saturate(static_cast<double>(cell) + std::trunc(static_cast<double>(saturate(value))));
    }
  }
  return true;
}

std::size_t show_calculated_spectrum(Workspace& ws, double width_hz, LineShape shape)
{
  DataSet& ds = ws.data;
  const std::vector<SynthesisLine> lines = read_synthesis_lines(ws.work_dir / ws.trans_file);
  // An empty or unreadable list releases SimSpec and leaves SimScale unchanged.
  if (lines.empty()) {
    ds.SimSpec.release();
    return 0;
  }
  // SimSpec is reallocated only when it is missing or its length differs from SI.
  if (!ds.SimSpec.present() || ds.SimSpec.size() != static_cast<std::size_t>(std::max(ds.F2Data.SI, 0)))
    allocate_checked(ws, ds.SimSpec, ds.F2Data.SI);
  // The false result for a bad width or grid is not checked, so the scale is then taken from
  // whatever SimSpec holds.
  synthesize_spectrum(ds, lines, width_hz, shape);
  // The range runs from the left edge down by SW times SFO1 Hz, which is the full spectral width.
  double largest = max_abs_in_range(ds, ds.F2LeftHz, ds.F2LeftHz - ds.F2Data.SW * ds.F2Data.SFO1, 1);
  // An all-zero calculated spectrum must not give an infinite scale.
  if (largest < 1.0) largest = 10'000'000.0;
  // The largest value is drawn at 0.28 of the view height; for example, largest 1000000 with
  // view_height 500 gives 0.00014.
  ws.display.SimScale = 0.28 * ws.display.view_height / largest;
  return lines.size();
}

double weighted_square_difference(Workspace& ws, double f1, double f2)
{
  Comparison c;
  if (!prepare_comparison(ws, f1, f2, c)) return 0.0;
  double sum = 0.0;
  for (long long i = c.first; i <= c.last; ++i) {
    const std::int32_t sim = ws.data.SimSpec[static_cast<std::size_t>(i)];
    // Zero points are skipped because cs divides the squared difference below.
    if (sim == 0) continue;
    const double cs = normalised(sim, c.msim);
    if (cs == 0.0) continue;
    const double diff = normalised(ws.data.SpecRe[static_cast<std::size_t>(i)], c.mexp) - cs;
    // Each squared difference is weighted by 1 / cs, so a negative cs gives a negative term.
    sum += diff * diff / cs;
  }
  return sum;
}

double rms_difference(Workspace& ws, double f1, double f2)
{
  Comparison c;
  if (!prepare_comparison(ws, f1, f2, c)) return 0.0;
  // A range of a single point has no spread to report.
  if (c.last - c.first <= 0) return 0.0;
  double sum = 0.0;
  for (long long i = c.first; i <= c.last; ++i) {
    const double diff = normalised(ws.data.SpecRe[static_cast<std::size_t>(i)], c.mexp) -
                        normalised(ws.data.SimSpec[static_cast<std::size_t>(i)], c.msim);
    sum += diff * diff;
  }
  return std::sqrt(sum / static_cast<double>(c.last - c.first));
}

} // namespace vt
