/*
 * Implements the peak and integral tools and the frequency calibration that operate on the
 * displayed real spectrum, whose point i lies at F2LeftHz - i * F2HzPerPoint. Picking appends
 * interpolated frequencies to the fixed slots of ws.peaks, then removes duplicates and sorts them,
 * so that count always ends up as the number of slots before the first deleted one. Integral
 * regions keep their start above their stop. Each region's raw value is recomputed from the
 * spectrum, and its scaled value is raw divided by the table factor, which a chosen reference
 * region sets. The list commands write text files into the scratch folder and then show them.
 * Calibration shifts one or both frequency axes, then saves the processed data.
 */
#include "proc1d/measure.h"

#include "core/measure_lists.h"
#include "core/settings.h"
#include "core/spectrum_ops.h"
#include "core/text_file.h"
#include "core/workspace.h"
#include "import/processed_files.h"
#include "proc1d/transform.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace vt {
namespace {

constexpr const char* too_many_peaks = "Too Many Peaks";
constexpr const char* peaks_file_error = "Error: list_peaks(): cannot open: peaks.lst \n";
constexpr const char* integrals_file_error = "Error:  cannot open: integ.lst \n";
constexpr const char* select_integral_first = "You must select an integral \n with cursor first";
constexpr const char* calibration_point_missing =
  "You must define calibration point with \none cursor or cross-hair first";

constexpr const char* calibration_label = "Enter freq in Hz or ppm:";

// Anything below this in a peak slot is deleted.
constexpr double peak_deleted_limit = -1e9;

// A zero or non-finite point spacing would turn every frequency into the same point.
bool scale_usable(const DataSet& d)
{
  return std::isfinite(d.F2LeftHz) && std::isfinite(d.F2HzPerPoint) && d.F2HzPerPoint != 0.0;
}

// Frequencies fall as the index grows. For example, with left 1000 Hz and 0.5 Hz per point, point
// 4 lies at 998 Hz.
double hz_at(double left_hz, double hz_per_point, long long i)
{
  return left_hz - static_cast<double>(i) * hz_per_point;
}

// NaN gives 0, values beyond the int32 range clamp to its ends, and everything else truncates
// toward zero (-2.7 becomes -2). The result is long long, so thresholds compare against
// differences of int32 samples without overflow.
long long trunc_to_int32(double v)
{
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<long long>(std::trunc(v));
}

// NaN becomes 0, and values too large for a float clamp to plus or minus the float maximum instead
// of turning infinite.
float to_float(double v)
{
  constexpr double top = std::numeric_limits<float>::max();
  if (std::isnan(v)) return 0.0f;
  return static_cast<float>(std::clamp(v, -top, top));
}

// Moves one frequency axis by `shift` Hz and shows it whole; the reference follows so that ppm
// values keep the new calibration.
void move_axis(ParamRecord& data, ParamRecord& proc, double& left_hz, double& plot_left, double& plot_right,
               double shift)
{
  left_hz += shift;
  plot_left = left_hz;
  // SW * SFO1 is the spectral width in Hz, so the right end lies one full width below the new left
  // end.
  plot_right = left_hz - data.SW * data.SFO1;
  // Divides by proc.SF before the lines below replace it, so the offset is the new left end in ppm
  // on the old frequency.
  const float offset = to_float(left_hz / proc.SF);
  proc.OFFSET = offset;
  data.OFFSET = offset;
  // Centred with SFO1, as the left end is rebuilt from SF when the data set is opened again:
  // with the old SF the axis would move by SW x (SFO1 - SF) / 2 on reopening.
  const double sf = data.SFO1 - (left_hz - data.SW * data.SFO1 * 0.5) * 1e-6;
  data.SF = sf;
  proc.SF = sf;
}

// "%<width>.<precision>f" as the C locale prints it: the lists must not change with the locale
// the desktop sets for the process.
std::string fixed(double v, int width, int precision)
{
  std::array<char, 512> buf{};
  // If to_chars fails (the buffer is too small), the text "0" is used. Width only pads on the
  // left: fixed(3.14159, 10, 3) gives "     3.142", and width 0 adds nothing.
  const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, precision);
  std::string s = ec == std::errc() ? std::string(buf.data(), end) : std::string("0");
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), ' ');
  return s;
}

std::string number4(long long n)
{
  char buf[32];
  // Right-aligned to four characters: 7 prints as "   7".
  std::snprintf(buf, sizeof buf, "%4lld", n);
  return buf;
}

bool empty_peak_slot(double v)
{
  // A zero slot is what pick_peaks stores when the interpolated frequency falls outside its
  // neighbours.
  return v == 0.0 || v <= peak_deleted_limit;
}

std::int32_t counted_peaks(const PeakList& list)
{
  // The count is clamped to the slot range, so every span built from it stays inside the array.
  return std::clamp<std::int32_t>(list.count, 0, static_cast<std::int32_t>(peak_slots));
}

// The region holding the frequency strictly inside it; nullptr when none does.
IntegralEntry* integral_holding(IntegralTable& table, double f)
{
  // The test is strict, so a frequency on a region's edge belongs to none. When regions overlap,
  // the first one in table order wins.
  for (auto& e : table.entries)
    if (e.stop_hz < f && f < e.start_hz) return &e;
  return nullptr;
}

// Where a list goes in the scratch folder, creating the folder when it is missing.
std::filesystem::path scratch_list_path(Workspace& ws, const char* name)
{
  // An empty setting leaves only the bare file name, which resolves against the current directory.
  // A folder that cannot be created is ignored here and shows up later as a write failure.
  const std::filesystem::path folder = get_setting_text(ws, "Scratch Folder");
  std::error_code ec;
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  return folder / name;
}

std::optional<double> parse_value(std::string_view text)
{
  const auto b = text.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return std::nullopt;
  const auto e = text.find_last_not_of(" \t\r\n");
  text = text.substr(b, e - b + 1);
  // from_chars rejects a leading '+', so one plus sign is dropped first. For example, "  +12.5 "
  // parses to 12.5.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double v = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole trimmed text must be consumed, so "12abc" is refused, as are infinities.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Kernels

double interpolate_peak(std::span<const std::int32_t> y, std::size_t i, double left_hz, double hz_per_point)
{
  const auto k = static_cast<long long>(i);
  const double f_left = hz_at(left_hz, hz_per_point, k - 1);
  const double f_mid = hz_at(left_hz, hz_per_point, k);
  const double f_right = hz_at(left_hz, hz_per_point, k + 1);
  const double y_left = y[i - 1];
  const double y_mid = y[i];
  const double y_right = y[i + 1];
  // d is the second difference, which is negative for a maximum. Worked example: left_hz 10, 1 Hz
  // per point, i = 1 and y = 1, 3, 1 give f = 10, 9, 8 and d = -4. The numerator is 17 + 19 - 108
  // = -72, so the vertex is 0.5 * -72 / -4 = 9 Hz, the middle point.
  const double d = y_right - 2.0 * y_mid + y_left;
  // -1e20 lies outside any neighbour bounds, so pick_peaks stores 0.0 for it and positive_peak_hz
  // rejects it.
  if (d > -1e-6 && d < 1e-6) return -1e20;
  return 0.5 * ((f_mid + f_right) * y_left + (f_left + f_mid) * y_right - 2.0 * (f_left + f_right) * y_mid) / d;
}

bool is_peak_abs(std::span<const std::int32_t> y, std::size_t i, const PeakCriteria& c)
{
  // llabs works on the value widened to long long, so the most negative int32 sample has a defined
  // absolute value.
  const long long v = std::llabs(y[i]);
  return v - std::llabs(y[i - 1]) > c.rise && v - std::llabs(y[i + 1]) > c.rise && v > c.minimum;
}

bool is_peak_positive(std::span<const std::int32_t> y, std::size_t i, const PeakCriteria& c)
{
  // The samples are widened before subtracting, so the differences of int32 samples cannot
  // overflow.
  const long long v = y[i];
  return v - y[i - 1] > c.rise && v - y[i + 1] > c.rise && v > c.minimum;
}

std::optional<double> positive_peak_hz(std::span<const std::int32_t> y, std::size_t i, double left_hz,
                                       double hz_per_point, const PeakCriteria& c)
{
  if (!is_peak_positive(y, i, c)) return std::nullopt;
  const double f = interpolate_peak(y, i, left_hz, hz_per_point);
  const auto k = static_cast<long long>(i);
  // Frequency k + 1 is the lower bound because frequency falls with index. Both bounds are
  // inclusive.
  if (hz_at(left_hz, hz_per_point, k + 1) <= f && f <= hz_at(left_hz, hz_per_point, k - 1)) return f;
  return std::nullopt;
}

void remove_duplicate_peaks(std::span<double> slots)
{
  // Each value is compared with every later one. The first occurrence is kept and later repeats
  // are marked, so several zero slots collapse into one.
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (slots[i] == peak_deleted_hz) continue;
    for (std::size_t j = i + 1; j < slots.size(); ++j)
      if (slots[j] == slots[i]) slots[j] = peak_deleted_hz;
  }
}

std::int32_t sort_peaks(std::span<double> slots)
{
  // A NaN would break the ordering; it can only be garbage, so it goes with the deleted slots.
  for (auto& v : slots)
    if (std::isnan(v)) v = peak_deleted_hz;
  // Sorting descending puts the values below peak_deleted_limit at the end. For example, {500,
  // 300, 500} is deduplicated to {500, 300, deleted}, sorts to the same order, and gives a count
  // of 2.
  std::sort(slots.begin(), slots.end(), std::greater<double>());
  const auto first_deleted =
    std::find_if(slots.begin(), slots.end(), [](double v) { return v < peak_deleted_limit; });
  return static_cast<std::int32_t>(first_deleted - slots.begin());
}

void sort_integrals(IntegralTable& table)
{
  auto& e = table.entries;
  // This is an exchange sort on whole entries. It is not stable, so entries with equal starts may
  // change order.
  for (std::size_t i = 0; i < e.size(); ++i)
    for (std::size_t j = i + 1; j < e.size(); ++j)
      if (e[j].start_hz > e[i].start_hz) std::swap(e[i], e[j]);
}

// ---------------------------------------------------------------------------------------------
// Peak list

PeakCriteria peak_criteria(const Workspace& ws)
{
  PeakCriteria c;
  // For example, noise 100 and threshold 3 give a rise of 600. The products are truncated and
  // clamped into int32 range.
  c.rise = trunc_to_int32(2.0 * ws.data.noise_level * ws.proc.peak_noise_threshold);
  c.minimum = trunc_to_int32(ws.data.spectrum_max * ws.proc.peak_min_intensity);
  return c;
}

std::int32_t pick_peaks(Workspace& ws)
{
  auto& d = ws.data;
  auto& list = ws.peaks;
  // The count is clamped before it is used as the next slot index.
  list.count = counted_peaks(list);
  const auto y = real_spectrum(d);
  if (y.size() >= 3 && scale_usable(d)) {
    const double left = d.F2LeftHz;
    const double h = d.F2HzPerPoint;
    long long a = trunc_point(left, h, ws.display.PlotLeftHz);
    long long b = trunc_point(left, h, ws.display.PlotRightHz);
    if (a > b) std::swap(a, b);
    // The displayed range is clamped to the spectrum, so the loop starts at index 1 or later,
    // which keeps the left neighbour inside.
    a = std::max(a, 0LL);
    const auto n = static_cast<long long>(y.size());
    b = std::min(b, n);
    // Every candidate needs both neighbours inside the spectrum.
    const long long last = std::min(b - 1, n - 2);
    const auto c = peak_criteria(ws);
    for (long long i = a + 1; i <= last; ++i) {
      const auto k = static_cast<std::size_t>(i);
      if (!is_peak_abs(y, k, c)) continue;
      // A full list is checked before any write, so no slot beyond the array is touched.
      if (list.count >= static_cast<std::int32_t>(peak_slots)) {
        ws.platform.message(Icon::error, too_many_peaks);
        break;
      }
      const double f = interpolate_peak(y, k, left, h);
      const bool inside = hz_at(left, h, i + 1) <= f && f <= hz_at(left, h, i - 1);
      // A peak whose vertex falls outside its neighbours is still counted, but it is stored as
      // 0.0.
      list.hz[static_cast<std::size_t>(list.count)] = inside ? f : 0.0;
      ++list.count;
      // This stops as soon as the last slot is filled, so the message appears even when no further
      // peak would have followed.
      if (list.count == static_cast<std::int32_t>(peak_slots)) {
        ws.platform.message(Icon::error, too_many_peaks);
        break;
      }
    }
  }
  const auto counted = std::span<double>(list.hz.data(), static_cast<std::size_t>(list.count));
  // Deduplication and sorting run over all counted slots, including earlier picks, so picking the
  // same region twice adds no copies.
  remove_duplicate_peaks(counted);
  list.count = sort_peaks(counted);
  return list.count;
}

void cmd_pick_peaks(Workspace& ws)
{
  const auto count = pick_peaks(ws);
  char text[64];
  std::snprintf(text, sizeof text, "total picked peaks = %d", count);
  ws.platform.message(Icon::information, text);
  // The view is redrawn only when peaks are drawn on the plot.
  if (ws.display.peaks_and_match) ws.platform.redraw();
}

void clear_peak_list(Workspace& ws)
{
  ws.peaks.clear();
  ws.platform.redraw();
}

void clear_peaks_in_region(Workspace& ws)
{
  auto& list = ws.peaks;
  list.count = counted_peaks(list);
  const double left = ws.display.PlotLeftHz;
  const double right = ws.display.PlotRightHz;
  const auto counted = std::span<double>(list.hz.data(), static_cast<std::size_t>(list.count));
  // The test uses the displayed ends directly and strictly, so a peak on an edge survives. Deleted
  // peaks then sort out of the count.
  for (auto& f : counted)
    if (right < f && f < left) f = peak_deleted_hz;
  list.count = sort_peaks(counted);
  ws.platform.redraw();
}

double find_peak_near(const Workspace& ws, double f)
{
  const auto& d = ws.data;
  const auto y = real_spectrum(d);
  if (y.size() < 3 || !scale_usable(d)) return f;
  const auto c = peak_criteria(ws);
  const double w = ws.proc.peak_search_width_hz;
  const auto n = static_cast<long long>(y.size());
  // The half-widths are a quarter, a half, one and two search widths. For example, w = 8 Hz tries
  // ±2, ±4, ±8 and ±16 Hz. The result is the first peak found scanning from the high-frequency end
  // of the smallest window that holds one, which is not necessarily the nearest.
  for (const double half : {w / 4.0, w / 2.0, w, 2.0 * w}) {
    long long lo = trunc_point(d.F2LeftHz, d.F2HzPerPoint, f + half);
    long long hi = trunc_point(d.F2LeftHz, d.F2HzPerPoint, f - half);
    if (lo > hi) std::swap(lo, hi);
    // lo and hi keep both neighbours of every candidate inside the spectrum.
    lo = std::max(lo, 1LL);
    hi = std::min(hi, n - 2);
    for (long long i = lo; i <= hi; ++i)
      if (auto p = positive_peak_hz(y, static_cast<std::size_t>(i), d.F2LeftHz, d.F2HzPerPoint, c)) return *p;
  }
  return f;
}

double find_nearest_peak(const Workspace& ws, double f)
{
  const auto& d = ws.data;
  const auto y = real_spectrum(d);
  if (y.size() < 3 || !scale_usable(d)) return 0.0;
  const auto c = peak_criteria(ws);
  // The window is ±5 search widths. Unlike find_peak_near it returns 0.0, not f, when nothing is
  // found.
  const double w = 5.0 * ws.proc.peak_search_width_hz;
  const auto n = static_cast<long long>(y.size());
  long long lo = trunc_point(d.F2LeftHz, d.F2HzPerPoint, f + w);
  long long hi = trunc_point(d.F2LeftHz, d.F2HzPerPoint, f - w);
  if (lo > hi) std::swap(lo, hi);
  // The middle of the whole window (near the point of f), even when the window is clipped.
  long long mid = lo / 2 + hi / 2;
  lo = std::max(lo, 1LL);
  hi = std::min(hi, n - 2);
  if (lo > hi) return 0.0;
  mid = std::clamp(mid, lo, hi);

  auto at = [&](long long i) { return positive_peak_hz(y, static_cast<std::size_t>(i), d.F2LeftHz, d.F2HzPerPoint, c); };
  std::optional<double> lower_freq;  // towards higher indices
  // Each scan stops at its first peak, so only the nearest peak on each side of mid is compared.
  for (long long i = mid; i <= hi && !lower_freq; ++i) lower_freq = at(i);
  std::optional<double> higher_freq;  // towards lower indices
  for (long long i = mid; i >= lo && !higher_freq; --i) higher_freq = at(i);

  if (lower_freq && higher_freq)
    return std::fabs(*lower_freq - f) <= std::fabs(*higher_freq - f) ? *lower_freq : *higher_freq;
  if (lower_freq) return *lower_freq;
  if (higher_freq) return *higher_freq;
  return 0.0;
}

int list_peaks(Workspace& ws)
{
  const auto path = scratch_list_path(ws, "peaks.lst");
  const int listed = write_peak_list(ws, path);
  // The file is shown only when it was written.
  if (listed >= 0) ws.platform.show_text_file(path);
  return listed;
}

int write_peak_list(Workspace& ws, const std::filesystem::path& path)
{
  const auto& d = ws.data;
  const auto& list = ws.peaks;
  const auto y = real_spectrum(d);
  const auto n = static_cast<long long>(y.size());
  std::string text = "Veltrosan peak list for: \n " + d.DataFileName + " \n\n";
  text += "peak #   freq. (Hz)    freq. (ppm)  intensity  intensity(absolute)\n";
  int listed = 0;
  const auto count = counted_peaks(list);
  for (std::int32_t k = 0; k < count; ++k) {
    const double f = list.hz[static_cast<std::size_t>(k)];
    // Empty slots are skipped, but rows still use slot numbers k + 1, so slots {500, 0, 300} list
    // as peaks 1 and 3.
    if (empty_peak_slot(f)) continue;
    double value = 0.0;
    if (n > 0) {
      // The intensity is the sample at the peak's point, clamped into the spectrum.
      const long long p = std::clamp(trunc_point(d.F2LeftHz, d.F2HzPerPoint, f), 0LL, n - 1);
      value = y[static_cast<std::size_t>(p)];
    }
    // The relative column is taken against the spectrum maximum, and is 0 when that maximum is 0.
    const double relative = d.spectrum_max != 0.0 ? value / d.spectrum_max : 0.0;
    // Multiplying by 0.001 times the divisor stored by build_spectrum undoes the scaling applied
    // to the spectrum samples.
    const double absolute = value * 0.001 * ws.proc.transform_divisor;
    text += number4(k + 1) + "    " + fixed(f, 10, 3) + "    " + fixed(f / d.F2Data.SF, 9, 4) + "     " +
            fixed(relative, 0, 6) + "       " + fixed(absolute, 0, 6) + "\n";
    ++listed;
  }
  // On failure an error is shown and -1 is returned, and the count is discarded.
  if (!write_file_atomically(path, text)) {
    ws.platform.message(Icon::error, peaks_file_error);
    return -1;
  }
  return listed;
}

void set_peak_units(Workspace& ws, std::uint16_t units)
{
  // Any value other than units_hz selects ppm.
  ws.proc.peak_units = units == units_hz ? units_hz : units_ppm;
  ws.platform.redraw();
}

void set_interpolation(Workspace& ws, bool on)
{
  ws.display.interpolation = on ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Integrals

void append_integral(Workspace& ws, double hz_a, double hz_b)
{
  IntegralEntry e;
  // Storing the larger value as start keeps start above stop, which integral_holding relies on.
  e.start_hz = std::max(hz_a, hz_b);
  e.stop_hz = std::min(hz_a, hz_b);
  ws.integrals.entries.push_back(e);
}

int define_integral(Workspace& ws)
{
  auto& v = ws.display;
  // Exactly two cursors are needed, and they are cleared once the region is added.
  if (v.CursorCount != 2) return 0;
  append_integral(ws, v.Cursor1Hz, v.Cursor2Hz);
  v.CursorCount = 0;
  ws.platform.redraw();
  return 1;
}

void compute_integrals(Workspace& ws)
{
  const auto& d = ws.data;
  auto& table = ws.integrals;
  const auto y = real_spectrum(d);
  for (auto& e : table.entries) {
    // Deleted regions keep their old values and are not recomputed.
    if (e.start_hz <= integral_deleted_limit) continue;
    e.raw = integrate_region(y, d.F2LeftHz, d.F2HzPerPoint, e.start_hz, e.stop_hz);
    // With a single region and no reference set, the factor becomes its own raw value. For
    // example, raw 5000 gives factor 5000 and scaled 1.
    if (table.entries.size() == 1 && !table.reference_set) table.factor = e.raw;
    // When the factor lies within ±1, the scaled value is left as it was.
    if (table.factor < -1.0 || table.factor > 1.0) e.scaled = e.raw / table.factor;
  }
}

int set_integral_reference(Workspace& ws)
{
  if (ws.display.CursorCount != 1) {
    ws.platform.message(Icon::error, select_integral_first);
    return 0;
  }
  auto& table = ws.integrals;
  // A zero reference would make every scaled value infinite or undefined.
  if (!std::isfinite(table.reference_value) || table.reference_value == 0.0) return 0;
  // raw is recomputed first so the factor uses current values. For example, raw 6000 with
  // reference 3 gives factor 2000, and the second pass rescales every region with it.
  compute_integrals(ws);
  // Cursor2Hz serves as the position of the single cursor.
  IntegralEntry* e = integral_holding(table, ws.display.Cursor2Hz);
  if (!e) return 0;
  table.factor = e->raw / table.reference_value;
  // reference_set stops compute_integrals from replacing the factor with a lone region's raw
  // value.
  table.reference_set = true;
  compute_integrals(ws);
  ws.platform.redraw();
  return 1;
}

int delete_current_integral(Workspace& ws)
{
  if (ws.display.CursorCount != 1) return 0;
  IntegralEntry* e = integral_holding(ws.integrals, ws.display.Cursor2Hz);
  if (!e) return 0;
  // The region stays in the table and is marked deleted. Computing and listing skip it.
  e->start_hz = integral_deleted_hz;
  ws.platform.redraw();
  return 1;
}

void delete_all_integrals(Workspace& ws)
{
  ws.integrals.clear();
  ws.platform.redraw();
}

void integral_curves_double(Workspace& ws)
{
  ws.integrals.curve_scale *= 2.0;
  ws.platform.redraw();
}

void integral_curves_half(Workspace& ws)
{
  ws.integrals.curve_scale *= 0.5;
  ws.platform.redraw();
}

int list_integrals(Workspace& ws)
{
  const auto path = scratch_list_path(ws, "integ.lst");
  const int listed = write_integral_list(ws, path);
  if (listed >= 0) ws.platform.show_text_file(path);
  return listed;
}

int write_integral_list(Workspace& ws, const std::filesystem::path& path)
{
  const auto& d = ws.data;
  auto& table = ws.integrals;
  // The regions are recomputed, and the sort reorders the table itself, not just the file.
  compute_integrals(ws);
  sort_integrals(table);
  std::string text = "Veltrosan integral list for: \n  " + d.DataFileName + " \n\n";
  text += "#        start(Hz)     start(ppm)  stop(Hz)  stop(ppm)  integral(scaled)  integral(raw)\n";
  int listed = 0;
  const double sf = d.F2Data.SF;
  for (const auto& e : table.entries) {
    // The negated test also skips a NaN start.
    if (!(e.start_hz > integral_deleted_limit)) continue;
    // Numbering counts only listed regions, unlike the peak list.
    ++listed;
    text += number4(listed) + "   " + fixed(e.start_hz, 10, 3) + "   " + fixed(e.start_hz / sf, 10, 3) + "  " +
            fixed(e.stop_hz, 10, 3) + "   " + fixed(e.stop_hz / sf, 10, 3) + "   " + fixed(e.scaled, 9, 4) + "   " +
            fixed(e.raw * 0.001 * ws.proc.transform_divisor, 9, 4) + "\n";
  }
  if (!write_file_atomically(path, text)) {
    ws.platform.message(Icon::error, integrals_file_error);
    return -1;
  }
  return listed;
}

int cmd_read_integrals(Workspace& ws)
{
  const int result = read_integrals(ws);
  // The view is redrawn whatever read_integrals returned.
  ws.platform.redraw();
  return result;
}

// ---------------------------------------------------------------------------------------------
// Calibration

int calibrate(Workspace& ws)
{
  if (ws.display.CursorCount != 1) {
    ws.platform.message(Icon::error, calibration_point_missing);
    return 0;
  }
  // On the 2D map a second prompt for F1 follows. Everywhere else only the F2 value is asked for.
  const bool map = ws.data.ProgramMode == 1 && ws.data.Display2D == 1;
  const auto answer = ws.platform.prompt_value(map ? "Calibrate F2" : "Calibrate", calibration_label, "");
  // Both a cancelled prompt and unparsable text leave the axes unchanged and return 0.
  if (!answer) return 0;
  const auto typed = parse_value(*answer);
  if (!typed) return 0;
  if (!map) return calibrate_to(ws, *typed);
  // Offered at the cross-hair's own F1 value, so that OK alone leaves the F1 axis where it is.
  const double f1_hz = ws.display.F1Cursor2Hz;
  // A ppm value is the Hz value divided by the F1 frequency SF.
  const auto shown = fixed(ws.proc.peak_units == units_hz ? f1_hz : f1_hz / ws.data.F1Data.SF, 0, 3);
  const auto answer_f1 = ws.platform.prompt_value("Calibrate F1", calibration_label, shown);
  if (!answer_f1) return 0;
  const auto typed_f1 = parse_value(*answer_f1);
  if (!typed_f1) return 0;
  return calibrate_to(ws, *typed, *typed_f1);
}

int calibrate_to(Workspace& ws, double typed, std::optional<double> typed_f1)
{
  auto& v = ws.display;
  if (v.CursorCount != 1) {
    ws.platform.message(Icon::error, calibration_point_missing);
    return 0;
  }
  auto& d = ws.data;
  const bool map = d.ProgramMode == 1 && d.Display2D == 1;
  // typed_f1 is checked only on the map, where it is used.
  if (!std::isfinite(typed) || (map && typed_f1 && !std::isfinite(*typed_f1))) return 0;
  // Calibrating a FID on show would save it as the processed spectrum.
  if (d.ProgramMode == 0 && !spectrum_held(ws)) return 0;
  const bool hz = ws.proc.peak_units == units_hz;
  // With interpolation on and no 2D RR data, the measured point snaps to a nearby peak, or stays
  // at the cursor when none is found. For example, typing 7.26 ppm at SF 400 asks for 2904 Hz; if
  // the measured point is 2900 Hz, the shift is +4 Hz.
  const double measured = v.interpolation && !d.RR.present() ? find_peak_near(ws, v.Cursor2Hz) : v.Cursor2Hz;
  const double shift_f2 = (hz ? typed : typed * d.F2Data.SF) - measured;
  move_axis(d.F2Data, d.F2Proc, d.F2LeftHz, v.PlotLeftHz, v.PlotRightHz, shift_f2);
  if (map && typed_f1) {
    // Both F2 cursors move with the axis, so they keep pointing at the same data point.
    v.Cursor2Hz += shift_f2;
    v.Cursor1Hz += shift_f2;
    const double wanted_f1 = hz ? *typed_f1 : *typed_f1 * d.F1Data.SF;
    const double shift = wanted_f1 - v.F1Cursor2Hz;
    move_axis(d.F1Data, d.F1Proc, d.F1LeftHz, v.PlotF1LeftHz, v.PlotF1RightHz, shift);
    // The cross-hair stays on the same point, which now reads the typed values.
    v.F1Cursor2Hz += shift;
    v.F1Cursor1Hz += shift;
  }
  // RedrawRescale is set so the next redraw rescales the view to the moved axes.
  v.RedrawRescale = 1;

  if (d.ProgramMode == 1) {
    // A 2D data set is saved only with auto-save on. A 1D spectrum is always written back.
    if (ws.live.auto_save) write_processed_2d(ws);
  } else {
    write_processed_1d(ws);
  }
  ws.platform.redraw();
  return 1;
}

} // namespace vt
