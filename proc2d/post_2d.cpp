/*
 * Whole-matrix 2D post-processing commands on RR: smoothing, symmetrization, automatic baseline
 * and drift correction along rows or columns, and F1 HOGWASH. Each cmd_ wrapper runs its worker
 * and calls finish_2d_command with a status text when that returns 1; workers return 0 when RR is
 * absent, after an error message, or when the input is refused. Line-wise corrections run through
 * each_line, which gathers the 1D routines' messages in a LineReport and shows each distinct text
 * once with the count of unchanged lines. Column work copies a column out with gather_column and
 * back with scatter_column.
 */
#include "proc2d/post_2d.h"

#include "core/spectrum_ops.h"
#include "core/workspace.h"
#include "import/integral_file.h"
#include "proc1d/baseline.h"
#include "proc1d/fft.h"
#include "proc1d/kernels.h"
#include "proc1d/transform.h"
#include "proc2d/commands_2d.h"
#include "proc2d/kernels_2d.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace vt {
namespace {

bool processed_2d(Workspace& ws)
{
  if (ws.data.RR.present()) return true;
  ws.platform.message(Icon::error, "There is no 2D processed data");
  return false;
}

// Collects the messages a 1D routine gives on the lines of one whole-matrix command, so that a
// failing line does not open a box of its own: each distinct text is shown once at the end with
// the number of lines left unchanged.
class LineReport : public MessageSink {
public:
  void error_box(std::string_view text) override { add(Icon::error, text, false); }
  void info_box(std::string_view text) override { add(Icon::information, text, false); }
  void report_error(std::string_view text) override { add(Icon::error, text, true); }

  void show(Workspace& ws, std::size_t unchanged, std::size_t total, const char* lines) const
  {
    char count[96];
    // The count is appended to every collected text, such as "\n3 of 512 columns unchanged".
    std::snprintf(count, sizeof count, "\n%zu of %zu %s unchanged", unchanged, total, lines);
    for (const auto& e : entries_) {
      const std::string text = e.text + count;
      if (e.logged) ws.platform.report_error(text);
      else ws.platform.message(e.icon, text);
    }
  }

private:
  struct Entry {
    Icon icon;
    std::string text;
    bool logged;
  };

  void add(Icon icon, std::string_view text, bool logged)
  {
    // Duplicates are judged by text and logging only, so for one text the icon of its first report
    // is kept.
    const bool seen = std::any_of(entries_.begin(), entries_.end(),
                                  [&](const Entry& e) { return e.text == text && e.logged == logged; });
    if (!seen) entries_.push_back({icon, std::string(text), logged});
  }

  std::vector<Entry> entries_;
};

enum class Along { rows, columns };

// Runs fix (span, sink) -> 1 when it changed the line, on every row or column of RR.
template <typename Fix>
int each_line(Workspace& ws, Along along, Fix fix)
{
  if (!processed_2d(ws)) return 0;
  auto& rr = ws.data.RR;
  LineReport report;
  std::size_t unchanged = 0;
  if (along == Along::rows) {
    for (std::size_t r = 0; r < rr.rows(); ++r)
      if (fix(rr.row(r), report) != 1) ++unchanged;
  } else {
    std::vector<std::int32_t> column(rr.rows());
    for (std::size_t c = 0; c < rr.cols(); ++c) {
      gather_column(rr, c, column);
      // A column goes back into RR only when fix returns 1; rows are edited in RR directly.
      if (fix(std::span<std::int32_t>(column), report) == 1) scatter_column(rr, c, column);
      else ++unchanged;
    }
  }
  const bool rows = along == Along::rows;
  report.show(ws, unchanged, rows ? rr.rows() : rr.cols(), rows ? "rows" : "columns");
  // Succeeds even when every line was left unchanged.
  return 1;
}

int auto_baseline(Workspace& ws, Along along)
{
  // The report is passed as the sink, so the baseline routine's messages are collected rather than
  // shown per line.
  return each_line(ws, along, [&ws](std::span<std::int32_t> y, MessageSink& sink) { return abs_auto_line(ws, y, sink); });
}

int drift(Workspace& ws, Along along)
{
  return each_line(ws, along, [](std::span<std::int32_t> y, MessageSink&) { return remove_drift(y) ? 1 : 0; });
}

// The transform of a constant FID: real part (magnitude for magnitude-mode F1), halves swapped
// so that zero frequency sits on the middle point.
std::vector<double> f1_line_shape(Workspace& ws)
{
  auto& d = ws.data;
  const auto si = static_cast<std::size_t>(std::max(d.F1Proc.SI, 0));
  free_fid_work(d);
  alloc_fid_work(ws, 2 * static_cast<long long>(si));
  clear_fid_work(d);
  const long long td = std::max(d.F1Data.TD, 0);
  // Nonzero MC2 fills TD values, otherwise 2 * TD, never more than the 2 * SI the buffer holds;
  // ones go on the even (real) slots only.
  const auto values = static_cast<std::size_t>(std::min<long long>(d.F1Proc.MC2 != 0 ? td : 2 * td, 2 * si));
  for (std::size_t i = 0; i < values; i += 2) d.FidWork[i] = 1.0;
  d.FidLength = values;
  apply_window_code(ws, d.F1Proc.WDW, dim_f1);
  fft_inplace(d.FidWork.span(), si, 1);

  const auto n = static_cast<std::size_t>(std::max(d.F1Data.SI, 0));
  const std::size_t half = n / 2;
  std::vector<double> re(n, 0.0);
  for (std::size_t k = 0; k < n; ++k) {
    // Swaps halves: with n = 8, k = 0 reads point 4 and k = 4 reads point 0; points beyond the
    // transform size stay 0.
    const std::size_t p = k < half ? half + k : k - half;
    if (p >= si) continue;
    const double x = d.FidWork[2 * p], y = d.FidWork[2 * p + 1];
    re[k] = d.F1Proc.PH_mod == 2 ? std::sqrt(x * x + y * y) : x;
  }
  // The work buffer is freed again, so no FidWork is left allocated afterwards.
  free_fid_work(d);
  return re;
}

void log_column(std::ofstream& log, std::size_t column, const std::vector<HogwashPeak>& table)
{
  // Iterations counted as the 1D HOGWASH message counts them: passes less one.
  log << "column " << column << ": " << (table.empty() ? 0 : table.size() - 1) << " iterations, peaks:";
  // Heights are written truncated to whole numbers.
  for (const auto& p : table) log << ' ' << p.position << ':' << static_cast<long long>(p.height);
  log << '\n';
}

void symmetrize_command(Workspace& ws, int mode, const char* status)
{
  symmetrize_2d(ws, mode);
  // The status text follows a refusal too; without matrices there is nothing to rescale or save.
  if (ws.data.RR.present()) finish_2d_command(ws, status);
  else ws.platform.status(status);
}

} // namespace

void smooth_grid(Grid<std::int32_t>& m, std::size_t rows, std::size_t cols)
{
  rows = std::min(rows, m.rows());
  cols = std::min(cols, m.cols());
  // A 3 x 3 neighbourhood is needed; the border rows and columns, and everything beyond rows and
  // cols, keep their values.
  if (rows < 3 || cols < 3) return;
  // Every output reads the unsmoothed neighbours from this copy, not values already smoothed in
  // this pass.
  const std::vector<std::int32_t> copy(m.span().begin(), m.span().end());
  const std::size_t stride = m.cols();
  auto at = [&](std::size_t r, std::size_t c) { return static_cast<std::int64_t>(copy[r * stride + c]); };
  for (std::size_t r = 1; r + 1 < rows; ++r) {
    auto out = m.row(r);
    for (std::size_t c = 1; c + 1 < cols; ++c) {
      // The eight neighbours are summed in 64 bits so the sum cannot overflow.
      const std::int64_t ring = at(r - 1, c - 1) + at(r - 1, c) + at(r - 1, c + 1) + at(r, c - 1) + at(r, c + 1) +
                                at(r + 1, c - 1) + at(r + 1, c) + at(r + 1, c + 1);
      // Weights 1/2 for the centre and 1/16 for each of eight neighbours total 1: a centre of 100
      // with zero neighbours gives 50.
      out[c] = truncate_to_int32(0.5 * static_cast<double>(at(r, c)) + 0.0625 * static_cast<double>(ring));
    }
  }
}

void symmetrize_grid(Grid<std::int32_t>& m, std::size_t n, int mode)
{
  // Any other mode leaves the matrix as it is.
  if (mode != symmetrize_magnitude && mode != symmetrize_phase_sensitive) return;
  n = std::min({n, m.rows(), m.cols()});
  for (std::size_t i = 0; i < n; ++i) {
    // j < i visits each off-diagonal pair once; the diagonal is untouched.
    for (std::size_t j = 0; j < i; ++j) {
      auto& lower = m.row(i)[j];
      auto& upper = m.row(j)[i];
      std::int32_t v = 0;
      if (mode == symmetrize_magnitude) {
        v = std::min(lower, upper);
      } else {
        const auto a = std::llabs(static_cast<long long>(lower)), b = std::llabs(static_cast<long long>(upper));
        // The value of smaller magnitude is kept with its sign, upper on a tie: lower -5, upper 3
        // give 3 on both sides.
        v = a < b ? lower : upper;
      }
      lower = upper = v;
    }
  }
}

HogwashMask centred_mask(std::span<const double> line, long long half_width)
{
  HogwashMask mask;
  // A negative width becomes 0, a one-entry mask.
  mask.half_width = std::max(half_width, 0LL);
  mask.values.assign(static_cast<std::size_t>(2 * mask.half_width + 1), 0.0);
  const auto n = static_cast<long long>(line.size());
  for (long long k = -mask.half_width; k <= mask.half_width; ++k) {
    // Centred on n / 2, where f1_line_shape puts zero frequency; entries outside the line stay 0.
    const long long i = n / 2 + k;
    if (i >= 0 && i < n) mask.values[static_cast<std::size_t>(k + mask.half_width)] = line[static_cast<std::size_t>(i)];
  }
  // The maximum is over the whole line, not just the masked part.
  mask.maximum = line.empty() ? 0.0 : *std::max_element(line.begin(), line.end());
  return mask;
}

int smooth_2d(Workspace& ws)
{
  if (!processed_2d(ws)) return 0;
  auto& d = ws.data;
  smooth_grid(d.RR, static_cast<std::size_t>(std::max(d.F1Data.SI, 0)), static_cast<std::size_t>(std::max(d.F2Data.SI, 0)));
  return 1;
}

int symmetrize_2d(Workspace& ws, int mode)
{
  if (!processed_2d(ws)) return 0;
  auto& d = ws.data;
  if (d.F1Data.SI != d.F2Data.SI) {
    char text[128];
    std::snprintf(text, sizeof text, "F1 size(%d) does not equal F2 size (%d) \nSymmitrization aborted",
                  static_cast<int>(d.F1Data.SI), static_cast<int>(d.F2Data.SI));
    ws.platform.message(Icon::error, text);
    return 0;
  }
  symmetrize_grid(d.RR, static_cast<std::size_t>(std::max(d.F1Data.SI, 0)), mode);
  return 1;
}

int baseline_2d_f2(Workspace& ws)
{
  return auto_baseline(ws, Along::rows);
}

int baseline_2d_f1(Workspace& ws)
{
  return auto_baseline(ws, Along::columns);
}

int drift_2d_f2(Workspace& ws)
{
  return drift(ws, Along::rows);
}

int drift_2d_f1(Workspace& ws)
{
  return drift(ws, Along::columns);
}

HogwashMask f1_hogwash_mask(Workspace& ws)
{
  const auto line = f1_line_shape(ws);
  // The half-width may not exceed half the line length.
  const long long width = std::min<long long>(ws.proc.hogwash.f1_mask_width, static_cast<long long>(line.size() / 2));
  return centred_mask(line, width);
}

int hogwash_f1(Workspace& ws)
{
  if (!processed_2d(ws)) return 0;
  auto& d = ws.data;
  const auto& s = ws.proc.hogwash;
  std::ofstream log(d.DataDir + "hogwash_log.txt");
  // A log that fails to open only warns; the command goes on without logging.
  if (!log) ws.platform.message(Icon::error, "Cannot open log file, logging is turned OFF");

  const HogwashMask mask = f1_hogwash_mask(ws);
  // The negated test also rejects a NaN maximum.
  if (!(mask.maximum > 0.0)) {
    ws.platform.message(Icon::error, "hogwash_f1(): the F1 mask is empty");
    return 0;
  }
  // Passes stop at this fraction of the largest absolute value in the whole matrix.
  const double stop = static_cast<double>(max_abs_2d(d.RR.span())) * s.f1_threshold;

  auto& rr = d.RR;
  long long first = trunc_point(d.F2LeftHz, d.F2HzPerPoint, ws.display.PlotLeftHz);
  long long end = trunc_point(d.F2LeftHz, d.F2HzPerPoint, ws.display.PlotRightHz);
  // Reversed plot limits are swapped, then clamped to the matrix; end is exclusive.
  if (first > end) std::swap(first, end);
  first = std::max(first, 0LL);
  end = std::min(end, static_cast<long long>(rr.cols()));

  std::vector<std::int32_t> stored(rr.rows());
  std::vector<double> column(rr.rows());
  std::size_t full_tables = 0;
  for (long long c = first; c < end; ++c) {
    const auto col = static_cast<std::size_t>(c);
    gather_column(rr, col, stored);
    // The column is converted to doubles for the HOGWASH passes and converted back after
    // restoring.
    std::copy(stored.begin(), stored.end(), column.begin());
    const auto table = hogwash_passes_to(column, mask, s.f1_gain, stop);
    // Columns whose peak table filled up are counted, so one message at the end covers all of
    // them.
    if (table.size() >= hogwash_table_size) ++full_tables;
    hogwash_restore(column, table, s.f1_gain, s.f1_reconstruction_linewidth_hz, d.F1HzPerPoint, s.f1_shape);
    std::transform(column.begin(), column.end(), stored.begin(), truncate_to_int32);
    scatter_column(rr, col, stored);
    if (log) log_column(log, col, table);
  }
  if (full_tables > 0) {
    char text[128];
    std::snprintf(text, sizeof text, "Hogwash: peak table exceeded\n stopped after %d iterations",
                  static_cast<int>(hogwash_table_size) - 1);
    ws.platform.message(Icon::error, text);
  }
  return 1;
}

void cmd_smooth_2d(Workspace& ws)
{
  if (smooth_2d(ws)) finish_2d_command(ws, "2D smoothing finished");
}

void cmd_symmetrize_magnitude(Workspace& ws)
{
  symmetrize_command(ws, symmetrize_magnitude, "Sym (magnitude) finished");
}

void cmd_symmetrize_phase_sensitive(Workspace& ws)
{
  symmetrize_command(ws, symmetrize_phase_sensitive, "Sym (phase sensitive) finished");
}

void cmd_baseline_f1(Workspace& ws)
{
  if (baseline_2d_f1(ws)) finish_2d_command(ws, "baseline correction (F1) finished");
}

void cmd_baseline_f2(Workspace& ws)
{
  if (baseline_2d_f2(ws)) finish_2d_command(ws, "baseline correction (F2) finished");
}

void cmd_drift_f1(Workspace& ws)
{
  if (drift_2d_f1(ws)) finish_2d_command(ws, "drift correction correction (F1) finished");
}

void cmd_drift_f2(Workspace& ws)
{
  if (drift_2d_f2(ws)) finish_2d_command(ws, "drift correction (F2) finished");
}

void cmd_hogwash_f1(Workspace& ws)
{
  if (hogwash_f1(ws)) finish_2d_command(ws, "HOGWASH (F1) finished");
}

} // namespace vt
