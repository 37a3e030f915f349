#include "proc2d/proc2d.h"

#include "core/loaders.h"
#include "core/spectrum_ops.h"
#include "core/workspace.h"
#include "proc1d/fft.h"
#include "proc1d/kernels.h"
#include "proc1d/lp.h"
#include "proc1d/transform.h"
#include "proc2d/contours.h"
#include "proc2d/kernels_2d.h"
#include "proc2d/line_workers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace vt {
namespace {

constexpr int max_f1_detection_mode = 5;
// The F1 LP order the F1 page accepts.
constexpr std::int32_t max_f1_lp_coefficients = 32;

long long fid_count(const DataSet& d)
{
  return std::max(d.F1Data.TD, 0);
}

bool real_f1_mode(std::int32_t mode)
{
  return mode == 1 || mode == 2;
}

void progress(Workspace& ws, const char* format, long long counter, long long total)
{
  char text[96];
  std::snprintf(text, sizeof text, format, static_cast<int>(counter), static_cast<int>(total));
  ws.platform.progress_2d(text, static_cast<int>(counter), static_cast<int>(total));
}

void block_error(Workspace& ws, const char* format, long long block)
{
  char text[96];
  std::snprintf(text, sizeof text, format, static_cast<int>(block));
  ws.platform.message(Icon::error, text);
}

std::size_t line_count(std::int32_t n)
{
  return static_cast<std::size_t>(std::max(n, 0));
}

// One worker of a pass: its own FID work buffer, and whether a window of its lines asks for the
// applied record (which the caller writes once, after the pass).
struct LineWorker {
  Buffer<double> values;
  FidLine line;
  ColumnBlock block;
  bool windowed = false;
};

// Allocated on the calling thread, so that a failure is reported as for the FID work buffer.
std::vector<LineWorker> make_workers(Workspace& ws, unsigned count, long long capacity)
{
  std::vector<LineWorker> workers(count);
  for (auto& w : workers) {
    allocate_checked(ws, w.values, capacity);
    w.line.values = w.values.span();
  }
  return workers;
}

bool any_windowed(const std::vector<LineWorker>& workers)
{
  return std::any_of(workers.begin(), workers.end(), [](const LineWorker& w) { return w.windowed; });
}

std::size_t column_blocks(std::size_t columns)
{
  return (columns + ColumnBlock::width - 1) / ColumnBlock::width;
}

// Columns [0, columns) a block at a time on `workers` threads: block_of(w) is worker w's block,
// fetched from the grids, fn(w, block, c) for each of its columns, written back; report(c) for
// every column in order on this thread.
template <typename BlockOf, typename Fn, typename Report>
void run_column_blocks(std::size_t columns, unsigned workers, std::span<Grid<std::int32_t>* const> grids,
                       BlockOf block_of, Fn fn, Report report)
{
  const auto end_of = [&](std::size_t b) { return std::min(columns, (b + 1) * ColumnBlock::width); };
  run_lines(
    column_blocks(columns), workers,
    [&](unsigned w, std::size_t b) {
      ColumnBlock& block = block_of(w);
      block.fetch(grids, b * ColumnBlock::width, end_of(b) - b * ColumnBlock::width);
      for (std::size_t c = b * ColumnBlock::width; c < end_of(b); ++c) fn(w, block, c);
      block.write_back();
    },
    [&](std::size_t b) {
      for (std::size_t c = b * ColumnBlock::width; c < end_of(b); ++c) report(c);
    });
}

// fn(a's column c to write, b's to read) as a block holds them, cut to the shorter; not at all
// when either is missing.
template <typename Fn>
void on_columns(ColumnBlock& block, const Grid<std::int32_t>& a, const Grid<std::int32_t>& b, std::size_t c, Fn fn)
{
  auto x = block.column_to_write(a, c);
  const auto y = block.column(b, c);
  if (x.empty() || y.empty()) return;
  const std::size_t n = std::min(x.size(), y.size());
  fn(x.first(n), y.first(n));
}

bool both_present(const Grid<std::int32_t>& a, const Grid<std::int32_t>& b)
{
  return a.present() && b.present();
}

void rotate_rows(Grid<std::int32_t>& re, Grid<std::int32_t>& im, std::size_t r, double ph0, double ph1)
{
  if (both_present(re, im) && r < re.rows() && r < im.rows()) rotate_phase(re.row(r), im.row(r), ph0, ph1);
}

void rotate_columns(ColumnBlock& block, const Grid<std::int32_t>& re, const Grid<std::int32_t>& im, std::size_t c,
                    double ph0, double ph1)
{
  if (!both_present(re, im)) return;
  const auto x = block.column_to_write(re, c);
  const auto y = block.column_to_write(im, c);
  if (x.empty() || y.empty()) return;
  const std::size_t n = std::min(x.size(), y.size());
  rotate_phase(x.first(n), y.first(n), ph0, ph1);
}

void f1_magnitude_column(ColumnBlock& block, const DataSet& d, std::size_t c)
{
  if (!both_present(d.RR, d.IR)) return;
  on_columns(block, d.RR, d.IR, c, [](auto rr, auto ir) { magnitude_line(rr, ir, 0.25, f1_magnitude_cap); });
}

// fn(block, c) for every column of the applied F2 size, over the grids given, with the
// whole-matrix progress stage.
template <typename Fn>
void each_column(Workspace& ws, std::initializer_list<Grid<std::int32_t>*> grids, Fn fn)
{
  const auto columns = line_count(ws.data.F2Data.SI);
  const unsigned workers = line_workers(ws.live.threads, column_blocks(columns));
  std::vector<ColumnBlock> blocks(workers);
  run_column_blocks(
    columns, workers, std::span<Grid<std::int32_t>* const>(grids.begin(), grids.size()),
    [&](unsigned w) -> ColumnBlock& { return blocks[w]; }, [&](unsigned, ColumnBlock& block, std::size_t c) { fn(block, c); },
    [&](std::size_t c) {
      ws.proc.progress_column = static_cast<std::int32_t>(c + 1);
      progress(ws, "Phasing Column: %d of %d", static_cast<long long>(c) + 1, static_cast<long long>(columns));
    });
}

// --- F2 pass ---

void f2_phasing(DataSet& d, std::size_t r)
{
  if (!both_present(d.RR, d.RI) || r >= d.RR.rows()) return;
  switch (d.F2Proc.PH_mod) {
    case 1:
      rotate_rows(d.RR, d.RI, r, d.F2Proc.PHC0, d.F2Proc.PHC1);
      rotate_rows(d.IR, d.II, r, d.F2Proc.PHC0, d.F2Proc.PHC1);
      break;
    case 2: magnitude_line(d.RR.row(r), d.RI.row(r), 1.0, std::numeric_limits<double>::max()); break;
    case 3: power_line(d.RR.row(r), d.RI.row(r)); break;
    default: break;
  }
}

// Whether backward LP can run along F2 in this pass; says so once.
bool f2_backward_lp(Workspace& ws)
{
  if (ws.proc.f2_lp_mode != lp_mode_reverse) return false;
  ws.platform.message(Icon::information, "applying reverse back LP in F2");
  if (std::max(ws.proc.lp_back_input, 0) > std::max(ws.data.F2Data.TD, 0) / 2) {
    ws.platform.message(Icon::error, "LP Backwards: too many input points");
    return false;
  }
  return true;
}

// The row of F2 pass that workers run: every write goes to row r of the matrices.
void f2_row(Workspace& ws, LineWorker& w, std::size_t r, bool backward_lp, MessageSink& sink)
{
  auto& d = ws.data;
  const auto& s = ws.proc;
  load_raw_row(ws, static_cast<long long>(r), w.line, !backward_lp);
  if (backward_lp) {
    lp_backward(w.line.stored(), s.lp_back_input, s.lp_back_coefficients, s.lp_back_predicted, sink);
    prepare_line(ws, w.line.stored());
  }
  w.windowed |= window_line(d, d.F2Proc.WDW, dim_f2, w.line.stored());
  transform_line(d, w.line);
  store_row_from(d, w.line.values, r);
  f2_phasing(d, r);
}

// Rows of the raw data that can be read, from the first: those before the first that cannot.
std::size_t readable_rows(const DataSet& d, std::size_t wanted)
{
  return d.raw_2d.present() ? std::min(wanted, d.raw_2d.rows()) : 0;
}

// --- F1 pass ---

bool column_loadable(const Grid<std::int32_t>& m, std::size_t c)
{
  return m.present() && c < m.cols();
}

// Whether the first pass (from RR, mode 0 from RR and RI) and the second (from RI) can load
// column c.
bool first_loadable(const DataSet& d, std::size_t c)
{
  return d.F1Proc.MC2 == 0 ? column_loadable(d.RR, c) && column_loadable(d.RI, c) : column_loadable(d.RR, c);
}

bool second_loadable(const DataSet& d, std::size_t c)
{
  return d.F1Proc.MC2 == 0 || column_loadable(d.RI, c);
}

// Column c of m as consecutive real values (the complex modes pair rows 2j and 2j + 1).
void load_column(const DataSet& d, std::span<const std::int32_t> column, FidLine& line)
{
  std::fill(line.values.begin(), line.values.end(), 0.0);
  const std::size_t si = line_count(d.F1Proc.SI);
  const std::size_t n = std::min({static_cast<std::size_t>(fid_count(d)), 2 * si, column.size(), line.values.size()});
  std::copy_n(column.begin(), n, line.values.begin());
  line.length = n;
  if (d.F1Proc.MC2 == 4) negate_value_pairs(line.stored(), 2);
}

// Mode 0: point j = (RR[j][c], RI[j][c]).
void load_complex_column(const DataSet& d, std::span<const std::int32_t> re, std::span<const std::int32_t> im,
                         FidLine& line)
{
  std::fill(line.values.begin(), line.values.end(), 0.0);
  const std::size_t si = line_count(d.F1Proc.SI);
  const std::size_t n = std::min({static_cast<std::size_t>(fid_count(d)), si, re.size(), im.size(),
                                  line.values.size() / 2});
  for (std::size_t j = 0; j < n; ++j) {
    line.values[2 * j] = re[j];
    line.values[2 * j + 1] = im[j];
  }
  line.length = 2 * n;
}

void f1_linear_prediction(const Workspace& ws, FidLine& line, MessageSink& sink)
{
  const auto& d = ws.data;
  const auto& s = ws.proc;
  if (s.f1_lp_mode != lp_mode_forward && s.f1_lp_mode != lp_mode_forward_old) return;
  const long long fids = fid_count(d);
  // The F1 page cuts these on OK; a script may set them beyond.
  const std::int32_t coefficients = std::clamp(s.f1_lp_coefficients, 0, max_f1_lp_coefficients);
  const std::int32_t predicted = static_cast<std::int32_t>(std::clamp<long long>(s.f1_lp_predicted, 0, fids));
  // Predictions stop at the values an F1 transform takes.
  const auto buffer = line.values.first(std::min(line.values.size(), 2 * line_count(d.F1Proc.SI)));
  if (s.f1_lp_mode == lp_mode_forward) {
    const LpForwardSettings lp{coefficients, predicted, s.f1_lp_method, s.f1_lp_type, s.f1_lp_reflect_roots};
    line.length = lp_forward_extend(buffer, std::min(line.length, buffer.size()), lp, sink);
    return;
  }
  const std::int32_t input = s.f1_lp_input <= 0 || s.f1_lp_input > fids ? static_cast<std::int32_t>(fids / 2)
                                                                          : s.f1_lp_input;
  const std::size_t n = std::min(line.length, buffer.size());
  const std::size_t total = std::min(n + static_cast<std::size_t>(predicted), buffer.size());
  if (lp_forward_window(buffer.first(total), n, input, coefficients, s.f1_lp_cutoff, sink) != LpFit::too_few_values)
    line.length = total;
}

void f1_transform(const DataSet& d, FidLine& line)
{
  const std::size_t si = line_count(d.F1Proc.SI);
  if (real_f1_mode(d.F1Proc.MC2)) {
    spread_real_to_complex(line.values, std::min(line.length, 2 * si));
    fft_inplace(line.values, 2 * si, 1);
  } else {
    fft_inplace(line.values, si, 1);
  }
}

// What the F1 transforms record, once after the pass.
void record_f1_transform(DataSet& d)
{
  d.F1Data.SI = d.F1Proc.SI;
  d.F1HzPerPoint = d.F1Data.SW * d.F1Data.SFO1 / (d.F1Proc.SI - 1);
}

// One column pass: F1 LP, the first-point factor (pass 1 only), window, transform, store.
void column_pass(Workspace& ws, LineWorker& w, std::size_t c, int pass, MessageSink& sink)
{
  auto& d = ws.data;
  f1_linear_prediction(ws, w.line, sink);
  if (pass == 1) scale_first_point(w.line.stored(), ws.proc.f1_first_point, !real_f1_mode(d.F1Proc.MC2));
  w.windowed |= window_line(d, d.F1Proc.WDW, dim_f1, w.line.stored());
  f1_transform(d, w.line);
  store_column_from(d, w.block, w.line.values, c, pass, ws.proc.f1_reverse);
}

// Magnitude needs RR and IR, complete after pass 1; power needs RR and II, complete after the
// last pass. Each formula is applied once per column.
void f1_phasing(const DataSet& d, ColumnBlock& block, std::size_t c, int pass, bool last_pass)
{
  switch (d.F1Proc.PH_mod) {
    case 1:
      if (pass == 1) rotate_columns(block, d.RR, d.IR, c, d.F1Proc.PHC0, d.F1Proc.PHC1);
      else rotate_columns(block, d.RI, d.II, c, d.F1Proc.PHC0, d.F1Proc.PHC1);
      break;
    case 2:
      if (pass == 1) f1_magnitude_column(block, d, c);
      break;
    case 3:
      if (last_pass && both_present(d.RR, d.II))
        on_columns(block, d.RR, d.II, c, [](auto rr, auto ii) { power_line(rr, ii); });
      break;
    default: break;
  }
}

// The two halves of column c's work, which workers run: every write goes to column c.
void first_column_pass(Workspace& ws, LineWorker& w, std::size_t c, MessageSink& sink)
{
  auto& d = ws.data;
  const bool single = d.F1Proc.MC2 == 0;
  if (single) load_complex_column(d, w.block.column(d.RR, c), w.block.column(d.RI, c), w.line);
  else load_column(d, w.block.column(d.RR, c), w.line);
  column_pass(ws, w, c, 1, sink);
  f1_phasing(d, w.block, c, 1, single);
}

void second_column_pass(Workspace& ws, LineWorker& w, std::size_t c, MessageSink& sink)
{
  auto& d = ws.data;
  load_column(d, w.block.column(d.RI, c), w.line);
  column_pass(ws, w, c, 2, sink);
  f1_phasing(d, w.block, c, 2, true);
}

void end_pass(Workspace& ws)
{
  free_fid_work(ws.data);
  refresh_2d_levels(ws);
}

} // namespace

void convert_echo_antiecho(Workspace& ws)
{
  auto& raw = ws.data.raw_2d;
  const auto values = static_cast<std::size_t>(std::max(ws.data.F2Data.TD, 0));
  if (raw.i32.present()) echo_antiecho_to_states(raw.i32, values);
  if (raw.i16.present()) echo_antiecho_to_states(raw.i16, values);
  if (raw.f32.present()) echo_antiecho_to_states(raw.f32, values);
  if (raw.f64.present()) echo_antiecho_to_states(raw.f64, values);
  ws.proc.echo_antiecho_rearranged = true;
}

void store_row(Workspace& ws, long long r)
{
  if (r >= 0) store_row_from(ws.data, ws.data.FidWork.span(), static_cast<std::size_t>(r));
}

void store_row_from(DataSet& d, std::span<const double> fft, std::size_t row)
{
  if (!both_present(d.RR, d.RI) || row >= std::min(d.RR.rows(), d.RI.rows())) return;
  // Integer matrices take the transform as it is: no divisor.
  if (d.AcqMode == acq_sequential) store_reversed_first_half(fft, d.RR.row(row), d.RI.row(row), 1.0);
  else store_swapped_halves(fft, d.RR.row(row), d.RI.row(row), 1.0);
  if (d.AcqMode == acq_digital_filter) dsp_phase_row(d, static_cast<int>(row));
  if (d.DataFormat == format_varian || d.DataFormat == format_tecmag) reverse_row(d, static_cast<int>(row));
}

void store_column(Workspace& ws, long long c, int pass)
{
  auto& d = ws.data;
  if (c < 0) return;
  Grid<std::int32_t>* grids[] = {pass == 1 ? &d.RR : &d.RI, pass == 1 ? &d.IR : &d.II};
  ColumnBlock block;
  block.fetch(grids, static_cast<std::size_t>(c), 1);
  store_column_from(d, block, d.FidWork.span(), static_cast<std::size_t>(c), pass, ws.proc.f1_reverse);
  block.write_back();
}

void store_column_from(const DataSet& d, ColumnBlock& block, std::span<const double> fft, std::size_t c, int pass,
                       bool reverse)
{
  auto& re_m = pass == 1 ? d.RR : d.RI;
  auto& im_m = pass == 1 ? d.IR : d.II;
  if (!both_present(re_m, im_m)) return;
  const std::size_t n = line_count(d.F1Proc.SI);
  std::vector<std::int32_t> re(n), im(n);
  if (real_f1_mode(d.F1Proc.MC2)) {
    for (std::size_t k = 0; k < n && 2 * k + 1 < fft.size(); ++k) {
      re[k] = truncate_to_int32(fft[2 * k]);
      im[k] = truncate_to_int32(fft[2 * k + 1]);
    }
  } else {
    store_swapped_halves(fft, re, im, 1.0);
  }
  if (reverse) reverse_line(re, im);
  const auto re_column = block.column_to_write(re_m, c);
  const auto im_column = block.column_to_write(im_m, c);
  std::copy_n(re.begin(), std::min(re.size(), re_column.size()), re_column.begin());
  std::copy_n(im.begin(), std::min(im.size(), im_column.size()), im_column.begin());
}

bool proc_rows(Workspace& ws)
{
  auto& d = ws.data;
  auto& s = ws.proc;
  free_spectrum_arrays(d);
  free_all_2d(d);
  // The FFTs need powers of two, as the parameter pages make of any size typed.
  d.F1Proc.SI = transform_size(d.F1Proc.SI);
  d.F2Proc.SI = transform_size(d.F2Proc.SI);
  alloc_2d(ws, d.F1Proc.SI, d.F2Proc.SI);
  if (d.F1Proc.MC2 == 5 && !s.echo_antiecho_rearranged) convert_echo_antiecho(ws);
  free_fid_work(d);
  const long long capacity = (d.AcqMode == acq_sequential ? 4LL : 2LL) * d.F2Proc.SI;
  d.F2Data.PHC0 = d.F2Data.PHC1 = d.F1Data.PHC0 = d.F1Data.PHC1 = 0.0f;

  const long long fids = fid_count(d);
  const long long kept = std::min<long long>(fids, static_cast<long long>(d.RR.rows()));
  if (kept < fids) {
    char text[160];
    std::snprintf(text, sizeof text, "%lld of %lld FIDs were left out: the F1 size holds %lld rows", fids - kept, fids,
                  kept);
    ws.platform.message(Icon::warning, text);
  }
  const bool backward_lp = f2_backward_lp(ws);
  // Counted to the rows processed, so that a bar ends full when FIDs were left out.
  const auto report = [&](std::size_t r) {
    s.progress_row = static_cast<std::int32_t>(r + 1);
    progress(ws, "Processing Row: %d of %d", static_cast<long long>(r) + 1, kept);
  };
  // The first row that cannot be read ends the pass; the rows before it run on the workers.
  const std::size_t ready = readable_rows(d, static_cast<std::size_t>(kept));
  auto workers = make_workers(ws, line_workers(ws.live.threads, ready), capacity);
  std::vector<DeferredMessages> notes(ready);
  run_lines(
    ready, static_cast<unsigned>(workers.size()),
    [&](unsigned w, std::size_t r) { f2_row(ws, workers[w], r, backward_lp, notes[r]); },
    [&](std::size_t r) {
      report(r);
      notes[r].replay(ws.platform);
    });
  if (ready > 0) record_transform(d);
  if (any_windowed(workers)) record_window(d, d.F2Proc.WDW, dim_f2);
  if (ready < static_cast<std::size_t>(kept)) {
    report(ready);
    block_error(ws, "proc_rows(): cannot load block # %d", static_cast<long long>(ready));
    return false;
  }
  d.F1Data.SI = d.F1Proc.SI;
  d.F2Data.SI = d.F2Proc.SI;
  d.F2Data.WDW = d.F2Proc.WDW;
  d.F2Data.PH_mod = d.F2Proc.PH_mod;
  end_pass(ws);
  return true;
}

bool proc_columns(Workspace& ws)
{
  auto& d = ws.data;
  const std::int32_t mode = d.F1Proc.MC2;
  if (mode < 0 || mode > max_f1_detection_mode) {
    ws.platform.message(Icon::error, "proc_columns(): unknown F1 detection mode");
    return false;
  }
  d.F1Proc.SI = transform_size(d.F1Proc.SI);
  free_fid_work(d);
  const long long capacity = (real_f1_mode(mode) ? 4LL : 2LL) * d.F1Proc.SI;
  const auto columns = static_cast<std::size_t>(std::max(d.F2Proc.SI, 0));
  const auto report = [&](std::size_t c) {
    ws.proc.progress_column = static_cast<std::int32_t>(c + 1);
    progress(ws, "Processing Column: %d of %d", static_cast<long long>(c) + 1, d.F2Data.SI);
  };
  // The first column with a pass that cannot load ends the pass; the columns before it run on
  // the workers.
  std::size_t ready = 0;
  while (ready < columns && first_loadable(d, ready) && second_loadable(d, ready)) ++ready;
  auto workers = make_workers(ws, line_workers(ws.live.threads, column_blocks(ready)), capacity);
  std::vector<DeferredMessages> notes(ready);
  // A single-quadrant pass reads II too, for F1 power.
  Grid<std::int32_t>* const grids[] = {&d.RR, &d.RI, &d.IR, &d.II};
  run_column_blocks(
    ready, static_cast<unsigned>(workers.size()), grids, [&](unsigned w) -> ColumnBlock& { return workers[w].block; },
    [&](unsigned w, ColumnBlock&, std::size_t c) {
      first_column_pass(ws, workers[w], c, notes[c]);
      if (mode != 0) second_column_pass(ws, workers[w], c, notes[c]);
    },
    [&](std::size_t c) {
      report(c);
      notes[c].replay(ws.platform);
    });
  // A column whose second pass cannot load still has its first.
  const bool half_done = ready < columns && first_loadable(d, ready);
  if (half_done) {
    report(ready);
    workers[0].block.fetch(grids, ready, 1);
    first_column_pass(ws, workers[0], ready, ws.platform);
    workers[0].block.write_back();
  }
  if (ready > 0 || half_done) record_f1_transform(d);
  if (any_windowed(workers)) record_window(d, d.F1Proc.WDW, dim_f1);
  if (ready < columns) {
    const std::size_t block = half_done ? columns + ready : ready;
    block_error(ws, "proc_columns(): cannot load block # %d", static_cast<long long>(block));
    return false;
  }
  d.F1Data.WDW = d.F1Proc.WDW;
  d.F1Data.PH_mod = d.F1Proc.PH_mod;
  d.F1Data.MC2 = d.F1Proc.MC2;
  // A single-quadrant (COSY type) result has no second F2 part.
  if (mode == 0) free_2d(d, false, true, false, true);
  end_pass(ws);
  return true;
}

bool phase_2d_f2(Workspace& ws)
{
  auto& d = ws.data;
  char text[160];
  std::snprintf(text, sizeof text, "Phasing F2:  ph0 = %f     ph1 = %f", d.F2Proc.PHC0, d.F2Proc.PHC1);
  if (!ws.platform.ask_ok_cancel(text)) return false;
  const auto rows = line_count(d.F1Data.SI);
  run_lines(
    rows, line_workers(ws.live.threads, rows),
    [&](unsigned, std::size_t r) {
      rotate_rows(d.RR, d.RI, r, d.F2Proc.PHC0, d.F2Proc.PHC1);
      rotate_rows(d.IR, d.II, r, d.F2Proc.PHC0, d.F2Proc.PHC1);
    },
    [&](std::size_t r) {
      ws.proc.progress_row = static_cast<std::int32_t>(r + 1);
      progress(ws, "Phasing Row: %d of %d", static_cast<long long>(r) + 1, static_cast<long long>(rows));
    });
  refresh_2d_levels(ws);
  return true;
}

bool phase_2d_f1(Workspace& ws)
{
  auto& d = ws.data;
  char text[160];
  std::snprintf(text, sizeof text, "Phasing F1:  ph0 = %f     ph1 = %f", d.F1Proc.PHC0, d.F1Proc.PHC1);
  if (!ws.platform.ask_ok_cancel(text)) return false;
  each_column(ws, {&d.RR, &d.RI, &d.IR, &d.II}, [&](ColumnBlock& block, std::size_t c) {
    rotate_columns(block, d.RR, d.IR, c, d.F1Proc.PHC0, d.F1Proc.PHC1);
    rotate_columns(block, d.RI, d.II, c, d.F1Proc.PHC0, d.F1Proc.PHC1);
  });
  refresh_2d_levels(ws);
  return true;
}

std::vector<std::int32_t> phase_map_preview(const Workspace& ws)
{
  const auto& d = ws.data;
  const auto& v = ws.display;
  const bool columns = ws.phasing.columns;
  // The active trace of the stacked display is the picked line.
  const DisplayState::Trace2d* active = v.active_2d_trace();
  // A column's imaginary part along F1 is IR, a row's along F2 is RI.
  const auto& im = columns ? d.IR : d.RI;
  if (!both_present(d.RR, im) || !active || active->index < 0) return {};
  const auto k = static_cast<std::size_t>(active->index);
  std::vector<std::int32_t> re_line;
  std::vector<std::int32_t> im_line;
  if (columns) {
    if (k >= d.RR.cols() || k >= im.cols()) return {};
    re_line.resize(d.RR.rows());
    im_line.resize(im.rows());
    gather_column(d.RR, k, re_line);
    gather_column(im, k, im_line);
  } else {
    if (k >= d.RR.rows() || k >= im.rows()) return {};
    const auto re_row = d.RR.row(k);
    const auto im_row = im.row(k);
    re_line.assign(re_row.begin(), re_row.end());
    im_line.assign(im_row.begin(), im_row.end());
  }
  rotate_phase(re_line, im_line, ws.phasing.ph0, ws.phasing.ph1);
  re_line.resize(std::min(re_line.size(), im_line.size()));
  return re_line;
}

bool magnitude_2d_f1(Workspace& ws)
{
  auto& d = ws.data;
  if (!ws.platform.ask_ok_cancel("Do F1 magnitude calculation ?")) return false;
  each_column(ws, {&d.RR, &d.IR}, [&](ColumnBlock& block, std::size_t c) { f1_magnitude_column(block, d, c); });
  refresh_2d_levels(ws);
  return true;
}

void refresh_2d_levels(Workspace& ws)
{
  const auto& rr = ws.data.RR;
  ws.contours.peak_value = rr.present() ? max_abs_2d(rr.span()) : 0;
  ws.contours.noise_value = rr.present() ? noise_2d(rr) : 0;
  contour_levels_from_data(ws);
}

void contour_levels_from_data(Workspace& ws)
{
  auto& c = ws.contours;
  const long long n = std::clamp<long long>(c.level_count, 1, static_cast<long long>(contour_level_slots));
  const long long peak = std::llabs(static_cast<long long>(c.peak_value));
  const long long floor = std::max(peak / 10, 15LL * c.noise_value);
  set_levels(c, floor, (peak - floor) / (n + 2));
}

void setup_2d_scale(Workspace& ws)
{
  auto& d = ws.data;
  double maximum = 0.0;
  if (d.RR.present()) {
    refresh_2d_levels(ws);
    maximum = ws.contours.peak_value;
  } else {
    maximum = max_abs_in_range(d, d.F2LeftHz, d.F2LeftHz - d.F2Data.SW * d.F2Data.SFO1, 0);
    ws.contours.noise_value = truncate_to_int32(maximum / 10.0);
  }
  if (maximum < 1.0) maximum = 1e7;
  const double height = ws.display.plot_height > 0.0 ? ws.display.plot_height : ws.display.view_height;
  ws.display.ExptScale = 0.28 * height / maximum;
}

void register_2d_steps(Loaders& loaders)
{
  loaders.setup_2d_scale = [](Workspace& ws) {
    setup_2d_scale(ws);
    return 1;
  };
  // The processed matrices replace the raw row the first set-up scaled to: levels and scale
  // both come from RR now.
  loaders.refresh_2d_levels = [](Workspace& ws) {
    setup_2d_scale(ws);
    return 1;
  };
}

} // namespace vt
