/*
 * Runs HOGWASH on integer and float spectrum lines. It builds a mask line shape, either synthetic
 * or cut from the spectrum near a chosen frequency. It then repeatedly finds the tallest point of
 * a range, records it, and subtracts the mask scaled to that height times the loop gain.
 * Afterwards it adds every recorded height back as a narrow line. The templates in the anonymous
 * namespace do the work for both element types, and the public overloads only fix the type.
 * hogwash() ties this to the workspace: it checks the scale, makes the mask, turns the plotted Hz
 * range into points, runs the passes, reports, and restores from the table the passes produced.
 */
#include "proc1d/hogwash.h"

#include "core/processing_settings.h"
#include "core/spectrum_ops.h"
#include "core/workspace.h"
#include "import/integral_file.h"
#include "import/processed_files.h"
#include "proc1d/kernels.h"
#include "proc1d/transform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vt {
namespace {

constexpr const char* edge_error = "HOGWASH Error, mask peak at edge of spectrum";
constexpr const char* saved_status = "Processed data saved to disk";
// Half height of the Gaussian mask lies at this fraction of its line width.
constexpr double gaussian_width_factor = 0.42372881355932207;
constexpr double ln2 = 0.693147;
constexpr double empty_range_height = -10'000'000.0;
constexpr long long extracted_search = 8;
// Mask reach in line widths: synthetic masks and restored lines.
constexpr double synthetic_reach = 40.0;
constexpr double restore_reach = 30.0;
constexpr double gaussian_restore_reach = 50.0;

// Points spanned by a width, truncated; 0 for anything that is not a positive number.
long long points_in(double width_points, long long limit)
{
  // The negated test catches NaN, zero and negatives at once; e.g. 12.7 points gives 12, and 5000
  // with a limit of 2000 gives 2000.
  if (!(width_points > 0.0)) return 0;
  return width_points >= static_cast<double>(limit) ? limit : static_cast<long long>(width_points);
}

// y + trunc(amount), saturating; a NaN amount leaves y as it is.
std::int32_t add_truncated(std::int32_t y, double amount)
{
  if (std::isnan(amount)) return y;
  // The amount is truncated before the sum is saturated; e.g. y = 10 and amount -3.9 give 10 - 3 =
  // 7.
  return truncate_to_int32(static_cast<double>(y) + std::trunc(amount));
}

// The restored Lorentzian at offset x (Hz) from its centre, relative to its height. The centre is
// the full height whatever the width, so a zero width still restores the point itself.
double restored_fraction(double x, double linewidth_hz)
{
  if (x == 0.0) return 1.0;
  // Example: x at half the line width gives 1 / (1 + 1) = 0.5, the half height.
  return 1.0 / (1.0 + 4.0 * x * x / (linewidth_hz * linewidth_hz));
}

double gaussian_fraction(double x, double linewidth_hz)
{
  if (x == 0.0) return 1.0;
  // At x = g the exponent is -ln2, so the value is about 0.5: g is the half-height offset.
  const double g = gaussian_width_factor * linewidth_hz;
  return std::exp(-ln2 * x * x / (g * g));
}

bool scale_usable(const DataSet& d)
{
  // hz_per_point divides every width and offset below, so it must be a positive finite number.
  return std::isfinite(d.F2LeftHz) && std::isfinite(d.F2HzPerPoint) && d.F2HzPerPoint > 0.0;
}

void show_count(Workspace& ws, Icon icon, const char* format, std::size_t passes)
{
  char text[128];
  // The count shown is one less than the table size; a table of 5 entries reports 4 iterations.
  std::snprintf(text, sizeof text, format, static_cast<int>(passes) - 1);
  ws.platform.message(icon, text);
}

} // namespace

HogwashMask synthetic_mask(std::int32_t shape, double linewidth_hz, double hz_per_point)
{
  HogwashMask mask;
  // Example: a 2 Hz line at 0.5 Hz per point reaches 2 * 40 / 0.5 = 160 points each side, so 321
  // values.
  mask.half_width = points_in(linewidth_hz * synthetic_reach / hz_per_point, hogwash_max_half_width);
  mask.maximum = hogwash_synthetic_height;
  mask.values.resize(static_cast<std::size_t>(2 * mask.half_width + 1));
  const double l2 = linewidth_hz * linewidth_hz;
  const double g = gaussian_width_factor * linewidth_hz;
  for (long long k = -mask.half_width; k <= mask.half_width; ++k) {
    const double x = static_cast<double>(k) * hz_per_point;
    double v = hogwash_synthetic_height;
    // The centre stays exactly at hogwash_synthetic_height, so the value at offset 0 equals
    // mask.maximum; every other value is truncated.
    if (k != 0) {
      v = shape == shape_gaussian ? std::trunc(hogwash_synthetic_height * std::exp(-ln2 * x * x / (g * g)))
                                  : std::trunc(hogwash_synthetic_height / (1.0 + 4.0 * x * x / l2));
    }
    mask.values[static_cast<std::size_t>(k + mask.half_width)] = v;
  }
  return mask;
}

std::optional<HogwashMask> extracted_mask(std::span<const std::int32_t> y, long long p, double width_hz,
                                          double hz_per_point)
{
  const auto n = static_cast<long long>(y.size());
  // A point from a wild frequency must not overflow the edge test.
  p = std::clamp(p, -n - hogwash_edge_margin, 2 * n + hogwash_edge_margin);
  const long long start = p - extracted_search;
  // With start between 50 and n - 50, the search window start .. start + 16 lies inside y.
  if (start < hogwash_edge_margin || start > n - hogwash_edge_margin) return std::nullopt;
  long long q = start;
  // Strict comparison keeps the first of equal maxima.
  for (long long i = start; i <= p + extracted_search; ++i)
    if (y[static_cast<std::size_t>(i)] > y[static_cast<std::size_t>(q)]) q = i;

  HogwashMask mask;
  mask.half_width = points_in(width_hz / hz_per_point, hogwash_max_half_width);
  // subtract_mask divides by this maximum, so the peak found here is the height the mask stands
  // for.
  mask.maximum = y[static_cast<std::size_t>(q)];
  // Zero-filled first, so offsets outside y or on its end points stay 0.
  mask.values.assign(static_cast<std::size_t>(2 * mask.half_width + 1), 0.0);
  for (long long k = -mask.half_width; k <= mask.half_width; ++k) {
    const long long i = q + k;
    // The end points of the spectrum never go into the mask.
    if (i >= 1 && i < n - 1) mask.values[static_cast<std::size_t>(k + mask.half_width)] = y[static_cast<std::size_t>(i)];
  }
  return mask;
}

namespace {

// y - amount: integer lines truncate the amount and saturate (NaN leaves y); float lines take it
// as it is.
std::int32_t lower_by(std::int32_t y, double amount)
{
  // The amount is negated after truncation; add_truncated's own truncation then changes nothing.
  return add_truncated(y, -std::trunc(amount));
}

double lower_by(double y, double amount)
{
  return y - amount;
}

std::int32_t raise_by(std::int32_t y, double amount)
{
  return add_truncated(y, amount);
}

double raise_by(double y, double amount)
{
  // Float restoration still truncates each addition and ignores a NaN amount.
  return std::isnan(amount) ? y : y + std::trunc(amount);
}

template <typename T>
HogwashPeak tallest_of(std::span<const T> y, long long first, long long last)
{
  first = std::max(first, 0LL);
  last = std::min(last, static_cast<long long>(y.size()) - 1);
  // This initial peak is what is returned when the range is empty (first > last after clipping).
  HogwashPeak peak{first, empty_range_height};
  for (long long i = first; i <= last; ++i) {
    const double v = static_cast<double>(y[static_cast<std::size_t>(i)]);
    // Seeding from the first point lets a range whose values all lie below -1e7 still report its
    // own maximum.
    if (i == first || v > peak.height) peak = {i, v};
  }
  return peak;
}

template <typename T>
void subtract_mask(std::span<T> y, const HogwashMask& mask, const HogwashPeak& peak, double gain)
{
  const auto n = static_cast<long long>(y.size());
  // Example: mask maximum 1e8, peak 5e5, gain 0.1: the centre is lowered by 1e8 * 0.005 * 0.1 =
  // 5e4.
  const double scale = peak.height / mask.maximum;
  // The mask's reach is clipped to the ends of y.
  const long long from = std::max(peak.position - mask.half_width, 0LL);
  const long long to = std::min(peak.position + mask.half_width, n - 1);
  for (long long i = from; i <= to; ++i) {
    auto& v = y[static_cast<std::size_t>(i)];
    v = lower_by(v, mask.at(i - peak.position) * scale * gain);
  }
}

template <typename T>
std::vector<HogwashPeak> passes_down_to(std::span<T> y, long long first, long long last, const HogwashMask& mask,
                                        double gain, double stop, std::size_t capacity)
{
  std::vector<HogwashPeak> table;
  first = std::max(first, 0LL);
  last = std::min(last, static_cast<long long>(y.size()) - 1);
  // An empty table tells the caller that the range holds no point of y.
  if (first > last || capacity == 0) return table;
  // do-while: the first pass runs even if the tallest point already lies at or below stop.
  do {
    const HogwashPeak peak = tallest_of<T>(y, first, last);
    table.push_back(peak);
    subtract_mask(y, mask, peak, gain);
    // The test comes after the subtraction, so the pass that reaches stop is itself recorded and
    // subtracted.
    if (peak.height <= stop) break;
  } while (table.size() < capacity);
  return table;
}

template <typename T>
void restore_lines(std::span<T> y, std::span<const HogwashPeak> table, double gain, double linewidth_hz,
                   double hz_per_point, std::int32_t shape)
{
  const auto n = static_cast<long long>(y.size());
  const bool gaussian = shape == shape_gaussian;
  const double reach_widths = gaussian ? gaussian_restore_reach : restore_reach;
  // The reach is capped at n points.
  const long long reach = points_in(linewidth_hz * reach_widths / hz_per_point, n);
  for (const auto& peak : table) {
    // Point 0 is never raised, while the last point n - 1 is included.
    const long long from = std::max(peak.position - reach, 1LL);
    const long long to = std::min(peak.position + reach, n - 1);
    for (long long i = from; i <= to; ++i) {
      const double x = static_cast<double>(i - peak.position) * hz_per_point;
      const double fraction = gaussian ? gaussian_fraction(x, linewidth_hz) : restored_fraction(x, linewidth_hz);
      auto& v = y[static_cast<std::size_t>(i)];
      v = raise_by(v, gain * peak.height * fraction);
    }
  }
}

} // namespace

HogwashPeak tallest_point(std::span<const std::int32_t> y, long long first, long long last)
{
  return tallest_of(y, first, last);
}

HogwashPeak tallest_point(std::span<const double> y, long long first, long long last)
{
  return tallest_of(y, first, last);
}

void hogwash_subtract(std::span<std::int32_t> y, const HogwashMask& mask, const HogwashPeak& peak, double gain)
{
  subtract_mask(y, mask, peak, gain);
}

void hogwash_subtract(std::span<double> y, const HogwashMask& mask, const HogwashPeak& peak, double gain)
{
  subtract_mask(y, mask, peak, gain);
}

std::vector<HogwashPeak> hogwash_passes(std::span<std::int32_t> y, long long first, long long last,
                                        const HogwashMask& mask, double gain, double threshold, std::size_t capacity)
{
  // The stop level comes from the untouched line before any pass; e.g. tallest 80000 and threshold
  // 0.05 give 4000.
  const double stop = std::trunc(tallest_point(y, first, last).height * threshold);
  return passes_down_to(y, first, last, mask, gain, stop, capacity);
}

std::vector<HogwashPeak> hogwash_passes_to(std::span<double> y, const HogwashMask& mask, double gain, double stop,
                                           std::size_t capacity)
{
  return passes_down_to(y, 0, static_cast<long long>(y.size()) - 1, mask, gain, stop, capacity);
}

void hogwash_restore(std::span<std::int32_t> y, std::span<const HogwashPeak> table, double gain,
                     double linewidth_hz, double hz_per_point)
{
  restore_lines(y, table, gain, linewidth_hz, hz_per_point, shape_lorentzian);
}

void hogwash_restore(std::span<double> y, std::span<const HogwashPeak> table, double gain, double linewidth_hz,
                     double hz_per_point, std::int32_t shape)
{
  restore_lines(y, table, gain, linewidth_hz, hz_per_point, shape);
}

int hogwash(Workspace& ws)
{
  auto& d = ws.data;
  const auto& s = ws.proc.hogwash;
  const auto y = real_spectrum(d);
  if (y.empty()) return 0;
  if (!scale_usable(d)) {
    ws.platform.status("HOGWASH needs a frequency scale");
    return 0;
  }
  const double h = d.F2HzPerPoint;
  std::optional<HogwashMask> mask;
  if (s.mask == hogwash_mask_synthetic) {
    mask = synthetic_mask(s.synthetic_shape, s.synthetic_linewidth_hz, h);
  } else {
    // The peak frequency is turned into a point index and searched within 8 points of it.
    mask = extracted_mask(y, trunc_point(d.F2LeftHz, h, s.peak_hz), s.mask_width_hz, h);
    if (!mask) {
      ws.platform.message(Icon::error, edge_error);
      return 0;
    }
    // Each pass scales the mask by height / maximum: a line at or below zero is no mask.
    if (!(mask->maximum > 0.0)) {
      ws.platform.message(Icon::error, "HOGWASH Error, mask peak is not above zero");
      return 0;
    }
  }

  long long first = trunc_point(d.F2LeftHz, h, ws.display.PlotLeftHz);
  long long last = trunc_point(d.F2LeftHz, h, ws.display.PlotRightHz);
  // The swap keeps the range ascending when the plot's left edge maps to the higher point.
  if (first > last) std::swap(first, last);
  const auto table = hogwash_passes(y, first, last, *mask, s.loop_gain, s.threshold);
  if (table.empty()) {
    ws.platform.status("HOGWASH: the displayed region lies outside the spectrum");
    return 0;
  }
  show_count(ws, Icon::information, "Hogwash iteration finished after %d iterations", table.size());
  // A full table means the passes ended on capacity, whether or not the threshold was also
  // reached.
  if (table.size() >= hogwash_table_size)
    show_count(ws, Icon::error, "Hogwash: peak table exceeded\n stopped after %d iterations", table.size());
  // The restored lines use the same loop gain as the subtractions, with the reconstruction line
  // width.
  hogwash_restore(y, table, s.loop_gain, s.reconstruction_linewidth_hz, h);
  return 1;
}

void cmd_hogwash(Workspace& ws)
{
  if (!spectrum_held(ws)) return;
  // Stats refresh, status and saving happen only on success; the redraw below always happens.
  if (hogwash(ws) == 1) {
    refresh_spectrum_stats(ws);
    ws.platform.status("HOGWASH complete");
    // The saved message appears only when the write reports a positive result.
    if (ws.live.auto_save != 0 && write_processed_1d(ws) > 0) ws.platform.status(saved_status);
  }
  ws.platform.redraw();
}

} // namespace vt
