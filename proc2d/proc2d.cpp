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

// The stored values of the FID work buffer.
std::span<double> stored(DataSet& d)
{
  return d.FidWork.span().first(std::min(d.FidLength, d.FidWork.size()));
}

std::size_t line_count(std::int32_t n)
{
  return static_cast<std::size_t>(std::max(n, 0));
}

// Runs fn on column c of two matrices and writes back the first, and the second when fn may
// change it too (strided writes are the costly part of a column pass).
enum class WriteBack { first, both };

template <typename Fn>
void on_columns(Grid<std::int32_t>& a, Grid<std::int32_t>& b, std::size_t c, WriteBack back, Fn fn)
{
  const std::size_t n = std::min(a.rows(), b.rows());
  if (c >= a.cols() || c >= b.cols()) return;
  std::vector<std::int32_t> x(n), y(n);
  gather_column(a, c, x);
  gather_column(b, c, y);
  fn(std::span<std::int32_t>(x), std::span<std::int32_t>(y));
  scatter_column(a, c, x);
  if (back == WriteBack::both) scatter_column(b, c, y);
}

bool both_present(const Grid<std::int32_t>& a, const Grid<std::int32_t>& b)
{
  return a.present() && b.present();
}

void rotate_rows(Grid<std::int32_t>& re, Grid<std::int32_t>& im, std::size_t r, double ph0, double ph1)
{
  if (both_present(re, im) && r < re.rows() && r < im.rows()) rotate_phase(re.row(r), im.row(r), ph0, ph1);
}

void rotate_columns(Grid<std::int32_t>& re, Grid<std::int32_t>& im, std::size_t c, double ph0, double ph1)
{
  if (!both_present(re, im)) return;
  on_columns(re, im, c, WriteBack::both, [&](auto x, auto y) { rotate_phase(x, y, ph0, ph1); });
}

void f1_magnitude_column(DataSet& d, std::size_t c)
{
  if (!both_present(d.RR, d.IR)) return;
  on_columns(d.RR, d.IR, c, WriteBack::first, [](auto rr, auto ir) { magnitude_line(rr, ir, 0.25, f1_magnitude_cap); });
}

// --- F2 pass ---

void f2_phasing(Workspace& ws, std::size_t r)
{
  auto& d = ws.data;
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

// --- F1 pass ---

// Column c of m as consecutive real values (the complex modes pair rows 2j and 2j + 1).
bool load_column(Workspace& ws, const Grid<std::int32_t>& m, std::size_t c)
{
  auto& d = ws.data;
  if (!m.present() || c >= m.cols()) return false;
  clear_fid_work(d);
  const std::size_t si = line_count(d.F1Proc.SI);
  const std::size_t n = std::min({static_cast<std::size_t>(fid_count(d)), 2 * si, m.rows(), d.FidWork.size()});
  std::vector<std::int32_t> column(n);
  gather_column(m, c, column);
  std::copy(column.begin(), column.end(), d.FidWork.data());
  d.FidLength = n;
  if (d.F1Proc.MC2 == 4) negate_value_pairs(stored(d), 2);
  return true;
}

// Mode 0: point j = (RR[j][c], RI[j][c]).
bool load_complex_column(Workspace& ws, std::size_t c)
{
  auto& d = ws.data;
  if (!both_present(d.RR, d.RI) || c >= d.RR.cols() || c >= d.RI.cols()) return false;
  clear_fid_work(d);
  const std::size_t si = line_count(d.F1Proc.SI);
  const std::size_t n = std::min({static_cast<std::size_t>(fid_count(d)), si, d.RR.rows(), d.RI.rows(),
                                  d.FidWork.size() / 2});
  std::vector<std::int32_t> re(n), im(n);
  gather_column(d.RR, c, re);
  gather_column(d.RI, c, im);
  for (std::size_t j = 0; j < n; ++j) {
    d.FidWork[2 * j] = re[j];
    d.FidWork[2 * j + 1] = im[j];
  }
  d.FidLength = 2 * n;
  return true;
}

void f1_linear_prediction(Workspace& ws)
{
  auto& d = ws.data;
  const auto& s = ws.proc;
  if (s.f1_lp_mode != lp_mode_forward && s.f1_lp_mode != lp_mode_forward_old) return;
  const long long fids = fid_count(d);
  // The F1 page cuts these on OK; a script may set them beyond.
  const std::int32_t coefficients = std::clamp(s.f1_lp_coefficients, 0, max_f1_lp_coefficients);
  const std::int32_t predicted = static_cast<std::int32_t>(std::clamp<long long>(s.f1_lp_predicted, 0, fids));
  // Predictions stop at the values an F1 transform takes.
  const auto buffer = d.FidWork.span().first(std::min(d.FidWork.size(), 2 * line_count(d.F1Proc.SI)));
  if (s.f1_lp_mode == lp_mode_forward) {
    const LpForwardSettings lp{coefficients, predicted, s.f1_lp_method, s.f1_lp_type, s.f1_lp_reflect_roots};
    d.FidLength = lp_forward_extend(buffer, std::min(d.FidLength, buffer.size()), lp, ws.platform);
    return;
  }
  const std::int32_t input = s.f1_lp_input <= 0 || s.f1_lp_input > fids ? static_cast<std::int32_t>(fids / 2)
                                                                          : s.f1_lp_input;
  const std::size_t n = std::min(d.FidLength, buffer.size());
  const std::size_t total = std::min(n + static_cast<std::size_t>(predicted), buffer.size());
  if (lp_forward_window(buffer.first(total), n, input, coefficients, s.f1_lp_cutoff, ws.platform) != LpFit::too_few_values)
    d.FidLength = total;
}

void f1_transform(Workspace& ws)
{
  auto& d = ws.data;
  const std::size_t si = line_count(d.F1Proc.SI);
  if (real_f1_mode(d.F1Proc.MC2)) {
    spread_real_to_complex(d.FidWork.span(), std::min(d.FidLength, 2 * si));
    fft_inplace(d.FidWork.span(), 2 * si, 1);
  } else {
    fft_inplace(d.FidWork.span(), si, 1);
  }
  d.F1Data.SI = d.F1Proc.SI;
  d.F1HzPerPoint = d.F1Data.SW * d.F1Data.SFO1 / (d.F1Proc.SI - 1);
}

// One column pass: F1 LP, the first-point factor (pass 1 only), window, transform, store.
void column_pass(Workspace& ws, std::size_t c, int pass)
{
  auto& d = ws.data;
  f1_linear_prediction(ws);
  if (pass == 1) scale_first_point(stored(d), ws.proc.f1_first_point, !real_f1_mode(d.F1Proc.MC2));
  apply_window_code(ws, d.F1Proc.WDW, dim_f1);
  f1_transform(ws);
  store_column(ws, static_cast<long long>(c), pass);
}

// Magnitude needs RR and IR, complete after pass 1; power needs RR and II, complete after the
// last pass. Each formula is applied once per column.
void f1_phasing(Workspace& ws, std::size_t c, int pass, bool last_pass)
{
  auto& d = ws.data;
  switch (d.F1Proc.PH_mod) {
    case 1:
      if (pass == 1) rotate_columns(d.RR, d.IR, c, d.F1Proc.PHC0, d.F1Proc.PHC1);
      else rotate_columns(d.RI, d.II, c, d.F1Proc.PHC0, d.F1Proc.PHC1);
      break;
    case 2:
      if (pass == 1) f1_magnitude_column(d, c);
      break;
    case 3:
      if (last_pass && both_present(d.RR, d.II))
        on_columns(d.RR, d.II, c, WriteBack::first, [](auto rr, auto ii) { power_line(rr, ii); });
      break;
    default: break;
  }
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
  auto& d = ws.data;
  if (!both_present(d.RR, d.RI) || r < 0 || static_cast<std::size_t>(r) >= std::min(d.RR.rows(), d.RI.rows())) return;
  const auto row = static_cast<std::size_t>(r);
  // Integer matrices take the transform as it is: no divisor.
  if (d.AcqMode == acq_sequential) store_reversed_first_half(d.FidWork.span(), d.RR.row(row), d.RI.row(row), 1.0);
  else store_swapped_halves(d.FidWork.span(), d.RR.row(row), d.RI.row(row), 1.0);
  if (d.AcqMode == acq_digital_filter) dsp_phase(ws, static_cast<int>(r));
  if (d.DataFormat == format_varian || d.DataFormat == format_tecmag) reverse_spectrum(ws, static_cast<int>(r));
}

void store_column(Workspace& ws, long long c, int pass)
{
  auto& d = ws.data;
  auto& re_m = pass == 1 ? d.RR : d.RI;
  auto& im_m = pass == 1 ? d.IR : d.II;
  if (!both_present(re_m, im_m) || c < 0) return;
  const std::size_t n = line_count(d.F1Proc.SI);
  std::vector<std::int32_t> re(n), im(n);
  const auto fft = d.FidWork.span();
  if (real_f1_mode(d.F1Proc.MC2)) {
    for (std::size_t k = 0; k < n && 2 * k + 1 < fft.size(); ++k) {
      re[k] = truncate_to_int32(fft[2 * k]);
      im[k] = truncate_to_int32(fft[2 * k + 1]);
    }
  } else {
    store_swapped_halves(fft, re, im, 1.0);
  }
  if (ws.proc.f1_reverse) reverse_line(re, im);
  scatter_column(re_m, static_cast<std::size_t>(c), re);
  scatter_column(im_m, static_cast<std::size_t>(c), im);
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
  alloc_fid_work(ws, (d.AcqMode == acq_sequential ? 4LL : 2LL) * d.F2Proc.SI);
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
  for (long long r = 0; r < kept; ++r) {
    s.progress_row = static_cast<std::int32_t>(r + 1);
    // Counted to the rows processed, so that a bar ends full when FIDs were left out.
    progress(ws, "Processing Row: %d of %d", r + 1, kept);
    if (!read_raw_row(ws, r, !backward_lp)) {
      block_error(ws, "proc_rows(): cannot load block # %d", r);
      free_fid_work(d);
      return false;
    }
    if (backward_lp) {
      lp_backward(stored(d), s.lp_back_input, s.lp_back_coefficients, s.lp_back_predicted, ws.platform);
      prepare_fid(ws);
    }
    apply_window_code(ws, d.F2Proc.WDW, dim_f2);
    transform_fid(ws);
    store_row(ws, r);
    f2_phasing(ws, static_cast<std::size_t>(r));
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
  alloc_fid_work(ws, (real_f1_mode(mode) ? 4LL : 2LL) * d.F1Proc.SI);
  const long long columns = std::max(d.F2Proc.SI, 0);
  for (long long col = 0; col < columns; ++col) {
    const auto c = static_cast<std::size_t>(col);
    const bool loaded = mode == 0 ? load_complex_column(ws, c) : load_column(ws, d.RR, c);
    if (!loaded) {
      block_error(ws, "proc_columns(): cannot load block # %d", col);
      free_fid_work(d);
      return false;
    }
    ws.proc.progress_column = static_cast<std::int32_t>(col + 1);
    progress(ws, "Processing Column: %d of %d", col + 1, d.F2Data.SI);
    column_pass(ws, c, 1);
    f1_phasing(ws, c, 1, mode == 0);
    if (mode == 0) continue;
    if (!load_column(ws, d.RI, c)) {
      block_error(ws, "proc_columns(): cannot load block # %d", columns + col);
      free_fid_work(d);
      return false;
    }
    column_pass(ws, c, 2);
    f1_phasing(ws, c, 2, true);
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
  const long long rows = std::max(d.F1Data.SI, 0);
  for (long long r = 0; r < rows; ++r) {
    ws.proc.progress_row = static_cast<std::int32_t>(r + 1);
    progress(ws, "Phasing Row: %d of %d", r + 1, rows);
    rotate_rows(d.RR, d.RI, static_cast<std::size_t>(r), d.F2Proc.PHC0, d.F2Proc.PHC1);
    rotate_rows(d.IR, d.II, static_cast<std::size_t>(r), d.F2Proc.PHC0, d.F2Proc.PHC1);
  }
  refresh_2d_levels(ws);
  return true;
}

bool phase_2d_f1(Workspace& ws)
{
  auto& d = ws.data;
  char text[160];
  std::snprintf(text, sizeof text, "Phasing F1:  ph0 = %f     ph1 = %f", d.F1Proc.PHC0, d.F1Proc.PHC1);
  if (!ws.platform.ask_ok_cancel(text)) return false;
  const long long columns = std::max(d.F2Data.SI, 0);
  for (long long c = 0; c < columns; ++c) {
    ws.proc.progress_column = static_cast<std::int32_t>(c + 1);
    progress(ws, "Phasing Column: %d of %d", c + 1, columns);
    rotate_columns(d.RR, d.IR, static_cast<std::size_t>(c), d.F1Proc.PHC0, d.F1Proc.PHC1);
    rotate_columns(d.RI, d.II, static_cast<std::size_t>(c), d.F1Proc.PHC0, d.F1Proc.PHC1);
  }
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
  const long long columns = std::max(d.F2Data.SI, 0);
  for (long long c = 0; c < columns; ++c) {
    ws.proc.progress_column = static_cast<std::int32_t>(c + 1);
    progress(ws, "Phasing Column: %d of %d", c + 1, columns);
    f1_magnitude_column(d, static_cast<std::size_t>(c));
  }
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
