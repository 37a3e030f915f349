/*
 * Corrects the baseline of integer spectra in one of two ways: by fitting a polynomial in the
 * point index through baseline points and subtracting it, or by removing a straight-line drift.
 * Baseline points come from user clicks, each stored with the mean of up to seventeen values
 * around the clicked index, or from choose_baseline_points. fit_baseline turns the points into
 * coefficients with a least-squares or SVD solver, and subtract_baseline removes the polynomial
 * with saturating arithmetic. The workspace point table is shared state: clicks append to it, and
 * a successful fit and subtraction empties it. The menu commands then pass the result to
 * finish_correction.
 */
#include "proc1d/baseline.h"

#include "core/spectrum_ops.h"
#include "core/workspace.h"
#include "import/processed_files.h"
#include "numeric/arrays.h"
#include "numeric/fitting.h"
#include "proc1d/transform.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vt {
namespace {

constexpr const char* complete_status = "Baseline correction complete";
constexpr const char* saved_status = "Processed data saved to disk";
// Number of equal-width segments the automatic choice splits y into; it also sizes the per-segment
// arrays.
constexpr int auto_segments = 16;
// The automatic correction aborts below this many points, although abs_correct accepts three user
// points.
constexpr std::size_t min_auto_points = 5;

// Clamps before the cast, because converting an out-of-range double to int32 is undefined.
// In-range values truncate toward zero, so -2.9 gives -2. The only caller, reduce_by, never passes
// NaN.
std::int32_t saturate(double v)
{
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// Used for the 64-bit weighted level in choose_baseline_points. A level of 3e9 becomes 2147483647.
std::int32_t saturate(std::int64_t v)
{
  return static_cast<std::int32_t>(
    std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// y - trunc(amount), saturating; a NaN amount leaves y as it is.
std::int32_t reduce_by(std::int32_t y, double amount)
{
  if (std::isnan(amount)) return y;
  // For example, y = 100 and amount = 12.7 give 88. An infinite amount makes r infinite, which
  // saturate clamps: +inf gives INT32_MIN.
  const double r = static_cast<double>(y) - std::trunc(amount);
  return std::isnan(r) ? y : saturate(r);
}

// Truncation toward zero of a point position that may be anything a frequency turns into.
long long truncate_index(double v)
{
  // NaN maps to index 0. The ±9e18 cut-offs lie inside the long long range (about ±9.22e18), so
  // the final cast is always defined.
  if (std::isnan(v)) return 0;
  if (v >= 9.0e18) return std::numeric_limits<long long>::max();
  if (v <= -9.0e18) return std::numeric_limits<long long>::min();
  return static_cast<long long>(v);
}

int effective_terms(const Workspace& ws)
{
  // A stored 0 fits a constant, and a stored 10 fits six terms.
  return std::clamp(ws.proc.abs_terms, 1, max_abs_terms);
}

bool column_exists(const Workspace& ws, long long column)
{
  const auto& rr = ws.data.RR;
  // The sign is checked before the unsigned comparison, so a negative column cannot wrap to a
  // large one.
  return rr.present() && column >= 0 && static_cast<unsigned long long>(column) < rr.cols() && rr.rows() > 0;
}

// Copies a column out of the grid so the span-based kernels can work on it; write_column puts the
// result back.
std::vector<std::int32_t> read_column(const Grid<std::int32_t>& m, std::size_t column)
{
  std::vector<std::int32_t> values(m.rows());
  for (std::size_t r = 0; r < m.rows(); ++r) values[r] = m.row(r)[column];
  return values;
}

// values must hold at least m.rows() entries, as read_column produces.
void write_column(Grid<std::int32_t>& m, std::size_t column, const std::vector<std::int32_t>& values)
{
  for (std::size_t r = 0; r < m.rows(); ++r) m.row(r)[column] = values[r];
}

void set_points(BaselinePointTable& table, const std::vector<BaselinePoint>& points)
{
  // A list longer than the fixed table is cut to fit, and count records only what was copied.
  const std::size_t count = std::min(points.size(), table.points.size());
  std::copy_n(points.begin(), count, table.points.begin());
  table.count = static_cast<std::int32_t>(count);
}

// Automatic points, fit and subtraction over the whole of y. 1 when y was corrected.
int auto_correct(Workspace& ws, std::span<std::int32_t> y, MessageSink& sink)
{
  auto& table = ws.proc.baseline;
  const auto points = choose_baseline_points(y);
  // The chosen points are stored before any check, so they stay in the table after an abort or a
  // failed fit.
  set_points(table, points);
  if (points.size() < min_auto_points) {
    sink.error_box("Too few points (<5), auto ABS aborted");
    return 0;
  }
  const auto coefficients = fit_baseline(points, effective_terms(ws), BaselineSolver::least_squares, sink);
  if (!coefficients) return 0;
  subtract_baseline(y, *coefficients, 0, y.size());
  // The count is reset only after a successful subtraction.
  table.count = 0;
  return 1;
}

void finish_correction(Workspace& ws, int result)
{
  // Only result 1 refreshes statistics, reports status and may save. Every path redraws, including
  // failures.
  if (result == 1) {
    refresh_spectrum_stats(ws);
    ws.platform.status(complete_status);
    if (ws.live.auto_save != 0 && write_processed_1d(ws) > 0) ws.platform.status(saved_status);
  }
  ws.platform.redraw();
}

} // namespace

std::optional<double> baseline_level(std::span<const std::int32_t> y, long long p)
{
  if (y.empty()) return std::nullopt;
  const long long last = static_cast<long long>(y.size()) - 1;
  // Keep p - 8 and p + 8 from wrapping at the ends of the range.
  p = std::clamp(p, -last - 16, 2 * last + 16);
  // With 100 values: p = 3 averages y[0..11], p = 95 averages y[87..99], p = 107 averages y[99]
  // alone, and p = 108 gives lo 100 > hi 99 and so nullopt.
  const long long lo = std::max(p - 8, 0LL);
  const long long hi = std::min(p + 8, last);
  if (lo > hi) return std::nullopt;
  double sum = 0.0;
  for (long long i = lo; i <= hi; ++i) sum += y[static_cast<std::size_t>(i)];
  return sum / static_cast<double>(hi - lo + 1);
}

std::vector<BaselinePoint> choose_baseline_points(std::span<const std::int32_t> y)
{
  const long long n = static_cast<long long>(y.size());
  // Segments start at offset 4. For n = 1024, width is 64 and segment s spans [4+64s, 68+64s); the
  // last one is cut at n-4 = 1020.
  const long long width = n / auto_segments;
  std::array<long long, auto_segments> where{};
  std::array<std::int64_t, auto_segments> level{};
  std::array<bool, auto_segments> usable{};
  std::int64_t total = 0;
  for (int s = 0; s < auto_segments; ++s) {
    const long long start = 4 + s * width;
    const long long end = std::min(4 + (s + 1) * width, n - 4);
    // p starts at the segment's first index, so an empty segment keeps that index. Ties keep the
    // earliest smallest |y|.
    long long p = start;
    for (long long i = start + 1; i < end; ++i)
      if (std::llabs(y[static_cast<std::size_t>(i)]) < std::llabs(y[static_cast<std::size_t>(p)])) p = i;
    where[s] = p;
    // Short spectra leave segments whose neighbourhood runs past the end; they give no level.
    if (p + 2 > n - 1) continue;
    auto at = [&](long long i) { return static_cast<std::int64_t>(y[static_cast<std::size_t>(i)]); };
    // Weights add up to 6 while the divisor is 5: a flat baseline comes out 6/5 high.
    const std::int64_t v = (at(p - 2) + at(p - 1) + 2 * at(p) + at(p + 1) + at(p + 2)) / 5;
    level[s] = saturate(v);
    usable[s] = true;
    total += std::llabs(level[s]);
  }
  // The sum of usable levels is divided by all sixteen segments. Levels summing to 1600 give
  // threshold 300. If every level is 0, the threshold is 0 and the strict test keeps no point.
  const std::int64_t threshold = (total / auto_segments) * 3;
  std::vector<BaselinePoint> points;
  for (int s = 0; s < auto_segments; ++s)
    if (usable[s] && std::llabs(level[s]) < threshold)
      points.push_back({static_cast<double>(where[s]), static_cast<double>(level[s]), 1.0});
  return points;
}

std::optional<std::vector<double>> fit_baseline(std::span<const BaselinePoint> points, int ma,
                                                BaselineSolver solver, MessageSink& sink)
{
  // At most baseline_point_slots points are used. The solver vectors are 1-based, so element i
  // holds points[i-1].
  const int n = static_cast<int>(std::min<std::size_t>(points.size(), baseline_point_slots));
  if (n < 1 || ma < 1) return std::nullopt;
  DoubleVector x = dvector(sink, 1, n), y = dvector(sink, 1, n), sig = dvector(sink, 1, n);
  for (int i = 1; i <= n; ++i) {
    x[i] = points[static_cast<std::size_t>(i - 1)].x;
    y[i] = points[static_cast<std::size_t>(i - 1)].y;
    sig[i] = points[static_cast<std::size_t>(i - 1)].sigma;
  }
  DoubleVector a = dvector(sink, 1, ma);
  double chisq = 0.0;
  int status = fit_ok;
  if (solver == BaselineSolver::least_squares) {
    IntVector lista = ivector(sink, 1, ma);
    // Listing every index 1..ma leaves all coefficients free, with none held fixed.
    for (int j = 1; j <= ma; ++j) lista[j] = j;
    DoubleMatrix covar = matrix(sink, 1, ma, 1, ma);
    status = LFIT(x, y, sig, n, a, ma, lista, ma, covar, chisq, poly_basis, sink);
  } else {
    // In raw point indices the columns of the design differ by up to SI^(ma-1), and the relative
    // singular-value cut of the SVD fit then drops terms the points do determine. Fitting in
    // x / 2^k, with 2^k at least the largest |x|, keeps the columns comparable; the power of two
    // makes the scaling and its undoing exact.
    double largest = 0.0;
    for (int i = 1; i <= n; ++i) largest = std::max(largest, std::fabs(x[i]));
    int k = 0;
    // frexp writes largest as f·2^k with 0.5 <= f < 1, so 2^k exceeds it. largest = 1000 gives k =
    // 10 and scales x by 1/1024. When largest is at most 1, k stays 0.
    if (largest > 1.0 && std::isfinite(largest)) std::frexp(largest, &k);
    for (int i = 1; i <= n; ++i) x[i] = std::ldexp(x[i], -k);
    DoubleMatrix u = matrix(sink, 1, n, 1, ma);
    DoubleMatrix v = matrix(sink, 1, ma, 1, ma);
    DoubleVector w = dvector(sink, 1, ma);
    status = fit_svd(x, y, sig, n, a, ma, u, v, w, chisq, poly_basis, sink);
    // A polynomial in x/2^k has coefficient j (1-based) multiplied by 2^(-k(j-1)) in x. The
    // constant a[1] needs no change.
    for (int j = 2; j <= ma; ++j) a[j] = std::ldexp(a[j], -k * (j - 1));
  }
  if (status != fit_ok) return std::nullopt;
  std::vector<double> coefficients(static_cast<std::size_t>(ma));
  for (int j = 1; j <= ma; ++j) {
    // A single non-finite coefficient rejects the whole fit.
    if (!std::isfinite(a[j])) return std::nullopt;
    coefficients[static_cast<std::size_t>(j - 1)] = a[j];
  }
  return coefficients;
}

void subtract_baseline(std::span<std::int32_t> y, std::span<const double> coefficients, std::size_t start,
                       std::size_t end)
{
  // Only end is clipped; a start at or past end runs no iterations.
  end = std::min(end, y.size());
  for (std::size_t i = start; i < end; ++i) {
    const double xi = static_cast<double>(i);
    // b = c0 + c1·i + c2·i² + …. Coefficients {10, 0.5} at i = 4 give b = 12, so y[4] drops by 12.
    double power = 1.0, b = 0.0;
    for (double c : coefficients) {
      b += c * power;
      power *= xi;
    }
    y[i] = reduce_by(y[i], b);
  }
}

bool remove_drift(std::span<std::int32_t> y)
{
  const std::size_t n = y.size();
  // n = 32 gives m = 4. n = 4 also gives m = 4, so it returns false.
  const std::size_t m = std::max<std::size_t>(n / 16, 4);
  if (n <= m) return false;
  // 64-bit sums: a stretch of large values would wrap a 32-bit one.
  std::int64_t a = 0, b = 0;
  for (std::size_t i = 0; i < m; ++i) a += y[i];
  for (std::size_t i = n - m; i < n; ++i) b += y[i];
  const double left = static_cast<double>(a) / static_cast<double>(m);
  // n - m is the distance between the stretch starts. For n = 160, m = 10 and means 100 and 280,
  // the slope is 180/150 = 1.2.
  const double slope =
    (static_cast<double>(b) / static_cast<double>(m) - left) / static_cast<double>(n - m);
  const double offset = std::trunc(left);
  // The ramp and the offset are truncated separately: y[0] loses 100, and y[150] loses 180 + 100 =
  // 280.
  for (std::size_t i = 0; i < n; ++i) y[i] = reduce_by(y[i], std::trunc(static_cast<double>(i) * slope) + offset);
  return true;
}

int add_baseline_point(Workspace& ws, double f_hz)
{
  // The index grows as frequency falls from F2LeftHz. F2LeftHz 5000, 2 Hz per point and f_hz 4000
  // give x = 500.
  return add_baseline_point_at(ws, (ws.data.F2LeftHz - f_hz) / ws.data.F2HzPerPoint);
}

int add_baseline_point_at(Workspace& ws, double x)
{
  auto& table = ws.proc.baseline;
  // The limit is checked before the position, so a full table rejects even an invalid click with
  // the message.
  if (table.count >= max_user_baseline_points) {
    ws.platform.error_box("Too many baseline points");
    return 0;
  }
  // Rejects a non-finite index, such as one produced by a zero Hz-per-point value.
  if (!std::isfinite(x)) return 0;
  const auto level = baseline_level(real_spectrum(ws.data), truncate_index(x));
  if (!level) return 0;
  const std::size_t slot = static_cast<std::size_t>(std::max(table.count, 0));
  // x keeps its fraction, while the level is taken around the truncated index.
  table.points[slot] = {x, *level, 1.0};
  table.count = static_cast<std::int32_t>(slot + 1);
  ws.platform.redraw();
  return 1;
}

std::string baseline_points_text(const Workspace& ws)
{
  // The fixed text plus any int fits in 64 bytes, and snprintf truncates rather than overruns.
  char text[64];
  std::snprintf(text, sizeof text, "%3d baseline points defined", static_cast<int>(ws.proc.baseline.count));
  return text;
}

void clear_baseline_points(Workspace& ws)
{
  // Only the count is reset; the old entries remain in the array but are no longer counted.
  ws.proc.baseline.count = 0;
  ws.platform.message(Icon::none, "Baseline points cleared");
  ws.platform.redraw();
}

int abs_correct(Workspace& ws, BaselineSolver solver)
{
  const auto y = real_spectrum(ws.data);
  if (y.empty()) return 0;
  auto& table = ws.proc.baseline;
  // The clamp keeps the span taken below inside the table.
  const int n = std::clamp<int>(table.count, 0, static_cast<int>(baseline_point_slots));
  if (n < 3) {
    ws.platform.error_box("Too few points, ABS aborted");
    return 0;
  }
  int ma = effective_terms(ws);
  // At least two more points than terms are needed. With 4 points and 3 or more terms requested, 2
  // terms are used, and that reduced number is stored back in the settings.
  if (ma >= n - 1) {
    ma = n - 2;
    ws.proc.abs_terms = ma;
    ws.platform.message(Icon::information, "Not enough baseline points! ABS degree reduced!");
  }
  const auto coefficients =
    fit_baseline(std::span<const BaselinePoint>(table.points).first(static_cast<std::size_t>(n)), ma, solver,
                 ws.platform);
  if (!coefficients) return 0;

  // Only the displayed region is corrected.
  const auto& d = ws.data;
  // The plot edges become point indices as in add_baseline_point. The swap handles either
  // orientation; end is exclusive and clipped to y.
  long long start = truncate_index((d.F2LeftHz - ws.display.PlotLeftHz) / d.F2HzPerPoint);
  long long end = truncate_index((d.F2LeftHz - ws.display.PlotRightHz) / d.F2HzPerPoint);
  if (start > end) std::swap(start, end);
  start = std::max(start, 0LL);
  end = std::min(end, static_cast<long long>(y.size()));
  if (start < end)
    subtract_baseline(y, *coefficients, static_cast<std::size_t>(start), static_cast<std::size_t>(end));
  table.count = 0;
  return 1;
}

int abs_auto(Workspace& ws)
{
  const auto y = real_spectrum(ws.data);
  if (y.empty()) return 0;
  return auto_correct(ws, y, ws.platform);
}

int abs_auto_line(Workspace& ws, std::span<std::int32_t> y, MessageSink& sink)
{
  return y.empty() ? 0 : auto_correct(ws, y, sink);
}

int abs_auto_column(Workspace& ws, long long column)
{
  if (!column_exists(ws, column)) return 0;
  // The column is corrected as a copy and written back only on success, so a failed fit leaves the
  // matrix unchanged.
  auto values = read_column(ws.data.RR, static_cast<std::size_t>(column));
  const int result = auto_correct(ws, values, ws.platform);
  if (result == 1) write_column(ws.data.RR, static_cast<std::size_t>(column), values);
  return result;
}

int drift_correct(Workspace& ws)
{
  const auto y = real_spectrum(ws.data);
  return !y.empty() && remove_drift(y) ? 1 : 0;
}

int drift_correct_column(Workspace& ws, long long column)
{
  if (!column_exists(ws, column)) return 0;
  auto values = read_column(ws.data.RR, static_cast<std::size_t>(column));
  // As with the automatic column correction, the matrix is left unchanged when the column is too
  // short.
  if (!remove_drift(values)) return 0;
  write_column(ws.data.RR, static_cast<std::size_t>(column), values);
  return 1;
}

void cmd_abs_least_squares(Workspace& ws)
{
  // Returns without a status message or redraw when there is no spectrum to correct.
  if (!spectrum_held(ws) || real_spectrum(ws.data).empty()) return;
  finish_correction(ws, abs_correct(ws, BaselineSolver::least_squares));
}

void cmd_abs_svd(Workspace& ws)
{
  if (!spectrum_held(ws) || real_spectrum(ws.data).empty()) return;
  finish_correction(ws, abs_correct(ws, BaselineSolver::svd));
}

void cmd_abs_auto(Workspace& ws)
{
  if (!spectrum_held(ws) || real_spectrum(ws.data).empty()) return;
  finish_correction(ws, abs_auto(ws));
}

} // namespace vt
