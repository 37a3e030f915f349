/*
 * Manages the data set's spectrum buffers and converts between them and frequencies. Every
 * allocation goes through allocate_checked, which refuses sizes above max_buffer_elements, turns
 * heap exhaustion into a message box plus AllocationFailed, and so aborts the operation that
 * asked. Data moves from the FID work buffer or a 2D row into the 1D spectrum arrays and back; the
 * scale helpers then derive the maximum, the noise level and the display scale from that spectrum.
 * The remaining functions map between Hz and point indices, re-reference an axis and format status
 * texts.
 */
#include "core/spectrum_ops.h"

#include "core/workspace.h"
#include "numeric/message_sink.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <utility>

namespace vt {
namespace {

std::int32_t round_to_int(double v)
{
  // NaN becomes 0 and out-of-range values saturate, so a wild FID value cannot overflow the int32
  // cast.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(std::lround(v));
}

// Shows the text in the platform's error box, then throws; it never returns.
[[noreturn]] void vector_failed(Workspace& ws, const char* kind)
{
  char text[128];
  std::snprintf(text, sizeof text, "cannot allocate %d  to  &d %s vector", 0, kind);
  ws.platform.error_box(text);
  throw AllocationFailed(text);
}

template <typename T>
void allocate_vector(Workspace& ws, Buffer<T>& buffer, long long n, const char* kind)
{
  // A negative count allocates an empty buffer rather than failing.
  if (n < 0) n = 0;
  // Checked before allocating, so a garbage SI or TD is refused instead of being attempted.
  if (static_cast<unsigned long long>(n) > max_buffer_elements) vector_failed(ws, kind);
  try {
    buffer.allocate(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    vector_failed(ws, kind);
  }
}

// Non-positive counts give 0; others are capped at limit.
std::size_t clamp_count(long long n, std::size_t limit)
{
  if (n <= 0) return 0;
  return std::min(static_cast<std::size_t>(n), limit);
}

} // namespace

void allocate_checked(Workspace& ws, Buffer<std::int32_t>& buffer, long long n)
{
  allocate_vector(ws, buffer, n, "integer");
}

void allocate_checked(Workspace& ws, Buffer<double>& buffer, long long n)
{
  allocate_vector(ws, buffer, n, "double");
}

void allocate_checked(Workspace& ws, Grid<std::int32_t>& grid, long long rows, long long cols)
{
  rows = std::max(rows, 0LL);
  cols = std::max(cols, 0LL);
  // Dividing instead of multiplying avoids overflow: rows 2^15 and cols 2^14 give 2^29 cells, and
  // max / cols = 2^14 < rows marks it too large. A zero column count needs no check.
  const bool too_large = cols != 0 && static_cast<unsigned long long>(rows) > max_buffer_elements / cols;
  try {
    if (!too_large) {
      grid.allocate(static_cast<std::size_t>(rows), static_cast<std::size_t>(cols));
      return;
    }
  } catch (const std::bad_alloc&) {
  }
  ws.platform.report_error("imatrix(): cannot allocate row");
  char text[128];
  std::snprintf(text, sizeof text, "cannot allocate %lld  by  &d integer matrix", rows);
  ws.platform.error_box(text);
  throw AllocationFailed(text);
}

void free_spectrum(DataSet& ds)
{
  if (ds.SpecRe.present()) {
    ds.SpecRe.release();
    ds.SpecIm.release();
  }
  ds.SimSpec.release();
  ds.SpecIm.release();
}

void free_spectrum_arrays(DataSet& ds)
{
  ds.SpecIm.release();
  ds.SpecRe.release();
}

void alloc_spectrum_arrays(Workspace& ws)
{
  allocate_checked(ws, ws.data.SpecRe, ws.data.F2Data.SI);
  allocate_checked(ws, ws.data.SpecIm, ws.data.F2Data.SI);
}

void free_raw_fid(DataSet& ds)
{
  auto& f = ds.raw_fid;
  // Only the first present buffer in the order i32, i16, f64, f32 is released.
  if (f.i32.present()) f.i32.release();
  else if (f.i16.present()) f.i16.release();
  else if (f.f64.present()) f.f64.release();
  else if (f.f32.present()) f.f32.release();
}

void free_raw_2d(DataSet& ds)
{
  auto& r = ds.raw_2d;
  // Same order and single release as free_raw_fid.
  if (r.i32.present()) r.i32.release();
  else if (r.i16.present()) r.i16.release();
  else if (r.f64.present()) r.f64.release();
  else if (r.f32.present()) r.f32.release();
}

void alloc_fid_work(Workspace& ws, long long n)
{
  allocate_checked(ws, ws.data.FidWork, n);
}

void free_fid_work(DataSet& ds)
{
  ds.FidWork.release();
}

void clear_fid_work(DataSet& ds)
{
  std::fill(ds.FidWork.span().begin(), ds.FidWork.span().end(), 0.0);
}

void fid_to_spectrum(DataSet& ds)
{
  // Copies min(TD, SI) values, capped by the work buffer's size; a negative TD or SI copies
  // nothing.
  fid_to_spectrum(ds, clamp_count(std::min<long long>(ds.F2Data.TD, ds.F2Data.SI), ds.FidWork.size()));
}

void fid_to_spectrum(DataSet& ds, std::size_t values)
{
  // Without a real spectrum array there is nothing to fill, and the call does nothing.
  if (!ds.SpecRe.present()) return;
  auto re = ds.SpecRe.span();
  // The whole array is cleared first, so points past n are zero rather than left from an earlier
  // spectrum.
  std::fill(re.begin(), re.end(), 0);
  const std::size_t n = std::min({values, re.size(), ds.FidWork.size()});
  for (std::size_t k = 0; k < n; ++k) re[k] = round_to_int(ds.FidWork[k]);
}

void alloc_2d(Workspace& ws, long long rows, long long cols)
{
  auto& d = ws.data;
  // The four quadrants get the same size; a failure on a later one throws with the earlier ones
  // already allocated.
  for (auto* m : {&d.RR, &d.RI, &d.IR, &d.II}) allocate_checked(ws, *m, rows, cols);
}

void free_2d(DataSet& ds, bool rr, bool ri, bool ir, bool ii)
{
  if (rr) ds.RR.release();
  if (ri) ds.RI.release();
  if (ir) ds.IR.release();
  if (ii) ds.II.release();
}

void free_all_2d(DataSet& ds)
{
  free_2d(ds, true, true, true, true);
}

void row_to_spectrum(Workspace& ws, long long r)
{
  auto& d = ws.data;
  // The arrays are rebuilt at the current SI before the row is copied, so a row of another length
  // is cut to fit.
  free_spectrum_arrays(d);
  alloc_spectrum_arrays(ws);
  auto copy_row = [r](const Grid<std::int32_t>& m, Buffer<std::int32_t>& out) {
    // An absent grid or a row outside it leaves the freshly allocated array unfilled.
    if (!m.present() || r < 0 || static_cast<std::size_t>(r) >= m.rows()) return;
    const auto row = m.row(static_cast<std::size_t>(r));
    std::copy_n(row.begin(), std::min(row.size(), out.size()), out.data());
  };
  copy_row(d.RR, d.SpecRe);
  copy_row(d.RI, d.SpecIm);
}

void spectrum_to_row(Workspace& ws, long long r)
{
  auto& d = ws.data;
  auto copy_back = [r](Grid<std::int32_t>& m, const Buffer<std::int32_t>& in) {
    if (!m.present() || !in.present() || r < 0 || static_cast<std::size_t>(r) >= m.rows()) return;
    auto row = m.row(static_cast<std::size_t>(r));
    std::copy_n(in.data(), std::min(row.size(), in.size()), row.begin());
  };
  copy_back(d.RR, d.SpecRe);
  copy_back(d.RI, d.SpecIm);
  // After the copy back the spectrum arrays are replaced by new ones, so their old contents are
  // not kept.
  free_spectrum_arrays(d);
  alloc_spectrum_arrays(ws);
}

void raw_row_to_spectrum(DataSet& ds, long long r)
{
  const auto& raw = ds.raw_2d;
  // Only the real array is filled, and only when both it and the raw 2D data exist and r is a
  // valid row.
  if (!ds.SpecRe.present() || !raw.present() || r < 0 || static_cast<std::size_t>(r) >= raw.rows()) return;
  const long long wanted = std::min<long long>(ds.F2Data.SI, ds.F2Data.TD);
  // Copies min(SI, TD) points, bounded by both the spectrum array and the raw row length.
  const std::size_t n = clamp_count(wanted, std::min(ds.SpecRe.size(), raw.cols()));
  for (std::size_t k = 0; k < n; ++k) ds.SpecRe[k] = raw.as_int(static_cast<std::size_t>(r), k);
}

std::span<const std::int32_t> real_spectrum(const DataSet& ds)
{
  if (!ds.SpecRe.present() || ds.F2Data.SI <= 0) return {};
  // Cut to SI when the array is longer, and to the array when SI is larger.
  return ds.SpecRe.span().first(std::min(ds.SpecRe.size(), static_cast<std::size_t>(ds.F2Data.SI)));
}

std::span<std::int32_t> real_spectrum(DataSet& ds)
{
  // Shares the length rule of the const overload and returns the same points writable.
  const std::size_t n = real_spectrum(std::as_const(ds)).size();
  if (n == 0) return {};
  return ds.SpecRe.span().first(n);
}

long long point_of_hz(const DataSet& ds, double f)
{
  // Point 0 is F2LeftHz and indices grow as frequency falls: left 1000 Hz, 2 Hz per point and f =
  // 990 give point 5.
  const double p = std::round((ds.F2LeftHz - f) / ds.F2HzPerPoint);
  // A zero Hz-per-point step gives NaN (0) or an infinity, which saturates below.
  if (std::isnan(p)) return 0;
  if (p >= 9.0e18) return std::numeric_limits<long long>::max();
  if (p <= -9.0e18) return std::numeric_limits<long long>::min();
  return static_cast<long long>(p);
}

double hz_of_point(const DataSet& ds, long long i)
{
  return ds.F2LeftHz - static_cast<double>(i) * ds.F2HzPerPoint;
}

double max_abs_in_range(const DataSet& ds, double f1, double f2, int which)
{
  const auto& buffer = which == 0 ? ds.SpecRe : ds.SimSpec;
  // Returned when the spectrum is absent so that scales divided by it stay finite.
  if (!buffer.present()) return 1'000'000.0;
  const long long si = std::min<long long>(ds.F2Data.SI, static_cast<long long>(buffer.size()));
  long long first = point_of_hz(ds, f1);
  long long last = point_of_hz(ds, f2);
  // An end outside the spectrum is replaced by the spectrum's own first or last point; with SI of
  // 0 or less, last becomes -1 and the result is 0.
  if (first < 0 || first > si - 1) first = 0;
  if (last < 0 || last > si - 1) last = si - 1;
  if (first > last) return 0.0;
  double largest = 0.0;
  for (long long i = first; i <= last; ++i)
    largest = std::max(largest, std::fabs(static_cast<double>(buffer[static_cast<std::size_t>(i)])));
  return largest;
}

std::int32_t noise_estimate(std::span<const std::int32_t> y)
{
  // Short spectra use what they have rather than reading outside the array.
  const std::size_t count = std::min<std::size_t>(40, y.size());
  if (count == 0) return 0;
  // Each window is averaged over its own count; 0.025 equals 1/40 for the full 40.
  const double factor = count == 40 ? 0.025 : 1.0 / static_cast<double>(count);
  auto spread = [&](std::span<const std::int32_t> part) {
    double sum = 0.0;
    for (auto v : part) sum += v;
    const double mean = sum * factor;
    double squares = 0.0;
    for (auto v : part) squares += (mean - v) * (mean - v);
    // The root of the sum of squared deviations divided by the count; this is not the usual
    // standard deviation.
    return std::sqrt(squares) * factor;
  };
  // The noise is the mean of the first and last windows; with fewer than 40 points both windows
  // are the same, and between 40 and 79 points they overlap.
  const double noise = (spread(y.first(count)) + spread(y.last(count))) / 2.0;
  return noise >= 2147483647.0 ? std::numeric_limits<std::int32_t>::max() : static_cast<std::int32_t>(noise);
}

std::int32_t noise_estimate(const DataSet& ds)
{
  if (!ds.SpecRe.present()) return 0;
  const std::size_t n = clamp_count(ds.F2Data.SI, ds.SpecRe.size());
  return noise_estimate(ds.SpecRe.span().first(n));
}

void refresh_spectrum_stats(Workspace& ws)
{
  auto& d = ws.data;
  // The range runs from the left end over the full width SW × SFO1 Hz, so it covers the whole
  // spectrum.
  double largest = max_abs_in_range(d, d.F2LeftHz, d.F2LeftHz - d.F2Data.SW * d.F2Data.SFO1, 0);
  // A spectrum whose largest value is below 1, such as all zeros, gets 1e7 so that the scale stays
  // finite.
  if (largest < 1.0) largest = 10'000'000.0;
  d.spectrum_max = largest;
  d.noise_level = noise_estimate(d);
}

void update_scale(Workspace& ws)
{
  refresh_spectrum_stats(ws);
  // Puts the largest value at 28% of the view height: height 500 and maximum 1e6 give 1.4e-4.
  ws.display.ExptScale = ws.display.view_height * 0.28 / ws.data.spectrum_max;
}

double reference_left_hz(const ParamRecord& data, double sf)
{
  // With SW 10, SFO1 400 and sf 399.999, this gives 2000 + 1000 = 3000 Hz.
  return data.SW * data.SFO1 / 2.0 + (data.SFO1 - sf) * 1'000'000.0;
}

bool set_reference_frequency(Workspace& ws, Dimension dim, double sf)
{
  if (!std::isfinite(sf) || sf <= 0.0) return false;
  auto& d = ws.data;
  auto& v = ws.display;
  const bool f1 = dim == Dimension::f1;
  ParamRecord& data = f1 ? d.F1Data : d.F2Data;
  ParamRecord& proc = f1 ? d.F1Proc : d.F2Proc;
  double& left = f1 ? d.F1LeftHz : d.F2LeftHz;
  const double new_left = reference_left_hz(data, sf);
  // The shift of the left end, applied to the plotted region below so the same points stay in
  // view.
  const double moved = new_left - left;
  data.SF = sf;
  proc.SF = sf;
  left = new_left;
  // The ppm of the first point, left Hz divided by sf in MHz; 3000 / 399.999 is about 7.5.
  const float offset = static_cast<float>(left / sf);
  data.OFFSET = offset;
  proc.OFFSET = offset;
  (f1 ? v.PlotF1LeftHz : v.PlotLeftHz) += moved;
  (f1 ? v.PlotF1RightHz : v.PlotRightHz) += moved;
  // Asks for a redraw with a new scale, since the axis has moved.
  v.RedrawRescale = 1;
  return true;
}

double sine_shift_degrees(double ssb)
{
  // ssb 2 gives 90 degrees; values below 1, including 0, give no shift.
  return ssb >= 1.0 ? 180.0 / ssb : 0.0;
}

const char* format_text(std::uint16_t data_format)
{
  switch (data_format) {
    case format_bruker: return "XwinNMR";
    case format_disnmr: return "DISNMR";
    case format_dismsl: return "DISMSL";
    case format_varian: return "VARIAN";
    case format_jeol: return "JEOL";
    case format_tecmag: return "TECMAG";
    case format_jcamp: return "JCAMP DX";
    case format_jeol_delta: return "JEOL Delta";
    default: return "UNKNOWN";
  }
}

std::string data_type_status(const DataSet& ds)
{
  char text[128];
  // ProgramMode 1 is shown as 2D, every other mode as 1D; SimMode 0 is shown as NUMMRIT/DOR, every
  // other value as DNMR/MEXICO.
  std::snprintf(text, sizeof text, ds.ProgramMode == 1 ? "Data Type: %s 2D,   Sim Type: %s" : "Data Type: %s 1D,   Sim Type: %s",
                format_text(ds.DataFormat), ds.SimMode == 0 ? "NUMMRIT/DOR" : "DNMR/MEXICO");
  return text;
}

} // namespace vt
