/*
 * Runs the one-dimensional processing commands (reading or reusing the FID, windowing,
 * transforming, phasing, saving) and the interactive phase mode. Transform commands go through
 * fid_ready, the window, transform_fid, finish_spectrum, an optional phase correction and
 * finish_command, which clears keep_fid. Window-only commands set keep_fid through show_kept_fid,
 * so the next transform uses the windowed buffer. Oversampled processing transforms masked copies
 * of the FID and sums their spectra. Phase mode copies the spectrum into ws.phasing, derives trial
 * phases from slider offsets, and applies them only while the data still match that copy.
 */
#include "proc1d/commands.h"

#include "core/settings.h"
#include "core/spectrum_ops.h"
#include "core/text_file.h"
#include "core/workspace.h"
#include "import/processed_files.h"
#include "proc1d/apk.h"
#include "proc1d/kernels.h"
#include "proc1d/transform.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <system_error>

namespace vt {
namespace {

constexpr const char* idle_status = "for Help, press F1";
constexpr const char* saved_status = "Processed data saved to disk";
// Cap on the number of values written to each mask dump file.
constexpr std::size_t mask_dump_values = 512;

std::int32_t saturating_add(std::int32_t a, std::int32_t b)
{
  // The sum is formed in 64 bits and clamped, so 2147483000 + 1000 gives 2147483647.
  const std::int64_t sum = static_cast<std::int64_t>(a) + b;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// The FID work buffer is ready for a transform: the kept one, or a fresh read. A kept flag without
// a buffer (released since) falls back to reading rather than transforming nothing.
bool fid_ready(Workspace& ws)
{
  if (ws.proc.keep_fid && ws.data.FidWork.present()) return true;
  return load_fid(ws, true) == 1;
}

// true when the processed data were written.
bool auto_save(Workspace& ws)
{
  return ws.live.auto_save != 0 && write_processed_1d(ws) > 0;
}

void finish_command(Workspace& ws, const char* status)
{
  // Clearing the flag makes the next fid_ready read the FID again rather than reuse a buffer
  // already transformed.
  ws.proc.keep_fid = false;
  ws.platform.status(status);
  if (auto_save(ws)) ws.platform.status(saved_status);
  ws.platform.redraw();
}

enum class Window { none, em, gm, traf, trafs };

void apply_window(Workspace& ws, Window window)
{
  switch (window) {
    case Window::em: apply_em(ws, dim_f2); break;
    case Window::gm: apply_gm(ws, dim_f2); break;
    case Window::traf: apply_traf(ws, dim_f2); break;
    case Window::trafs: apply_trafs(ws, dim_f2); break;
    case Window::none: break;
  }
}

void transform_command(Workspace& ws, Window window, bool phase, const char* status)
{
  // When no FID can be made ready, nothing happens, not even a redraw.
  if (!fid_ready(ws)) return;
  apply_window(ws, window);
  transform_fid(ws);
  finish_spectrum(ws);
  if (phase) phase_correct(ws);
  finish_command(ws, status);
}

void window_command(Workspace& ws, Window window, const char* status)
{
  // Always reads the FID afresh, even when one is kept, before windowing it.
  if (load_fid(ws, true) != 1) return;
  apply_window(ws, window);
  ws.platform.status(status);
  show_kept_fid(ws);
}

// The Process panel's window. GM needs a negative LB and a positive GB; otherwise the transform
// goes ahead without a window.
void apply_panel_window(Workspace& ws)
{
  switch (ws.proc.process_window) {
    case process_window_em: apply_window(ws, Window::em); break;
    case process_window_gm:
      if (ws.data.F2Proc.GB > 0.0f && ws.data.F2Proc.LB < 0.0f) apply_window(ws, Window::gm);
      else ws.platform.message(Icon::error, "GB cannot be 0\nLB must be < 0");
      break;
    case process_window_traf: apply_window(ws, Window::traf); break;
    case process_window_trafs: apply_window(ws, Window::trafs); break;
    // Any other value, including no window, leaves the FID as read.
    default: break;
  }
}

std::filesystem::path scratch_folder(const Workspace& ws)
{
  std::string folder = get_setting_text(ws, "Scratch Folder");
  // An empty setting falls back to the default value.
  if (folder.empty()) folder = default_setting_text("Scratch Folder");
  return folder;
}

// The masked block as it goes into the transform, for checking the masking by eye. Written in
// the C locale's "%f" form whatever the process locale; a failure must not stop processing.
void write_mask_dump(const std::filesystem::path& folder, long long block, std::span<const double> values)
{
  std::error_code ec;
  // The error_code overload reports failure instead of throwing; a failed create simply leaves the
  // write below to fail.
  std::filesystem::create_directories(folder, ec);
  std::string text;
  const std::size_t n = std::min(values.size(), mask_dump_values);
  text.reserve(n * 16);
  char buffer[400];
  for (std::size_t i = 0; i < n; ++i) {
    // to_chars ignores the locale. The fixed format with 6 decimals writes 1.5 as 1.500000. If
    // conversion fails, the line is left empty, so there is still one line per value.
    const auto [end, err] = std::to_chars(buffer, buffer + sizeof buffer, values[i], std::chars_format::fixed, 6);
    if (err == std::errc()) text.append(buffer, end);
    text += '\n';
  }
  // Block 3, for example, goes to os_mask3.txt, replacing the previous file of that name.
  write_file_atomically(folder / ("os_mask" + std::to_string(block) + ".txt"), text);
}

void accumulate(Workspace& ws, Buffer<std::int32_t>& sum, const Buffer<std::int32_t>& part)
{
  if (!part.present()) return;
  // The sum takes the size of the first present part; later parts are added only over the shorter
  // length.
  if (!sum.present()) allocate_checked(ws, sum, static_cast<long long>(part.size()));
  const std::size_t n = std::min(sum.size(), part.size());
  for (std::size_t i = 0; i < n; ++i) sum[i] = saturating_add(sum[i], part[i]);
}

void copy_into(const Buffer<std::int32_t>& from, Buffer<std::int32_t>& to)
{
  if (!from.present() || !to.present()) return;
  // Copies the shorter length; if either buffer is absent, nothing changes.
  std::copy_n(from.data(), std::min(from.size(), to.size()), to.data());
}

// K blocks, each keeping every K-th complex point from point b on, transformed on their own and
// summed. false when a read failed.
bool process_oversampled(Workspace& ws)
{
  auto& d = ws.data;
  // A factor below 1 becomes 1, giving a single block with every point kept.
  const long long factor = std::max<std::int32_t>(ws.proc.oversampling_factor, 1);
  // A kept buffer serves every block: the transform releases it, so each block starts from a copy.
  const bool use_kept = ws.proc.keep_fid && d.FidWork.present();
  Buffer<double> kept;
  std::size_t kept_length = 0;
  if (use_kept) {
    kept = d.FidWork;
    kept_length = d.FidLength;
  }
  const auto folder = scratch_folder(ws);
  Buffer<std::int32_t> sum_re;
  Buffer<std::int32_t> sum_im;
  long long blocks = factor;
  for (long long b = 0; b < blocks; ++b) {
    if (use_kept) {
      d.FidWork = kept;
      d.FidLength = kept_length;
    } else if (load_fid(ws, true) != 1) {
      // A failed read returns before any sum is copied back.
      return false;
    }
    // Blocks starting past the last point are all zeros and add nothing.
    const std::size_t length = std::min(d.FidLength, d.FidWork.size());
    // length counts interleaved values, so (length+1)/2 is the number of complex points. A factor
    // of 4 with 5 values gives 3 points and so 3 blocks.
    if (b == 0) blocks = std::min<long long>(factor, std::max<long long>(1, static_cast<long long>((length + 1) / 2)));
    apply_panel_window(ws);
    // Masking follows the window, so each block is windowed over the full FID before points are
    // zeroed.
    oversampling_mask(d.FidWork.span(), length, b, factor);
    write_mask_dump(folder, b, d.FidWork.span());
    transform_fid(ws);
    finish_spectrum(ws);
    accumulate(ws, sum_re, d.SpecRe);
    accumulate(ws, sum_im, d.SpecIm);
  }
  // The sums replace the spectrum of the last block before the scale is updated.
  copy_into(sum_re, d.SpecRe);
  copy_into(sum_im, d.SpecIm);
  update_scale(ws);
  return true;
}

// --- interactive phasing ---

bool map_displayed(const DataSet& d)
{
  // Both values must be exactly 1 for the 2D map to count as shown.
  return d.ProgramMode == 1 && d.Display2D == 1;
}

double trial_phase(const Workspace& ws, double k)
{
  const auto& s = ws.phasing;
  const double si = ws.data.F2Data.SI > 0 ? ws.data.F2Data.SI : 1.0;
  // The phase at point k is ph0 + ph1·k/SI, converted by degree_factor. ph0 10, ph1 90, SI 1024
  // and k 512 give 55 before conversion. An SI of 0 or less is treated as 1.
  return (k / si * s.ph1 + s.ph0) * degree_factor;
}

void recompute_trial(Workspace& ws)
{
  auto& s = ws.phasing;
  const auto& off = s.slider_offsets;
  // Fine sliders count tenths: coarse 30 and fine -50 give 25.
  const double zero = off[slider_zero_coarse] + 0.1 * off[slider_zero_fine];
  const double first = off[slider_first_coarse] + 0.1 * off[slider_first_fine];
  // Column mode of the 2D map pivots along F1.
  const bool columns = s.columns;
  const double pivot = columns ? s.pivot_f1 : s.pivot;
  const std::int32_t size = columns ? ws.data.F1Data.SI : ws.data.F2Data.SI;
  const double si = size > 0 ? size : 1.0;
  s.ph1 = first + s.offset_180;
  // ph0 makes the phase at the pivot equal the zero-order value. zero 20, ph1 90, pivot 256 and SI
  // 1024 give ph0 = 20 - 22.5 = -2.5.
  s.ph0 = zero - s.ph1 * pivot / si;
}

std::int32_t clamp_point(long long p, long long count)
{
  // An empty axis gives point 0.
  if (count <= 0) return 0;
  return static_cast<std::int32_t>(std::clamp<long long>(p, 0, count - 1));
}

long long f1_point_of_hz(const DataSet& d, double f)
{
  // Rounds to the nearest point, unlike the truncation used for the F2 axis. A non-finite result
  // maps to 0, and the ±1e15 clamp keeps the cast defined.
  const double p = std::round((d.F1LeftHz - f) / d.F1HzPerPoint);
  if (!std::isfinite(p)) return 0;
  return static_cast<long long>(std::clamp(p, -1.0e15, 1.0e15));
}

std::size_t points_held(const DataSet& d)
{
  // Returns 0 when either buffer is missing; otherwise the smallest of SI and the two buffer
  // sizes.
  if (!d.SpecRe.present() || !d.SpecIm.present()) return 0;
  const std::size_t si = d.F2Data.SI > 0 ? static_cast<std::size_t>(d.F2Data.SI) : 0;
  return std::min({si, d.SpecRe.size(), d.SpecIm.size()});
}

void choose_pivot(Workspace& ws)
{
  auto& s = ws.phasing;
  const auto& d = ws.data;
  const auto& display = ws.display;
  const std::size_t n = points_held(d);
  // Both pivots are reset first, so every return path below leaves defined values.
  s.pivot = 0;
  s.pivot_f1 = 0;
  // With one cursor set, its position is the first-click cursor.
  const bool one_cursor = display.CursorCount == 1;
  // On the 2D map the pivot needs a cursor; without one both pivots stay at the first point.
  if (map_displayed(d)) {
    if (one_cursor) {
      s.pivot = clamp_point(point_of_hz(d, display.Cursor2Hz), d.F2Data.SI);
      s.pivot_f1 = clamp_point(f1_point_of_hz(d, display.F1Cursor2Hz), d.F1Data.SI);
    }
    return;
  }
  if (one_cursor) {
    s.pivot = clamp_point(point_of_hz(d, display.Cursor2Hz), static_cast<long long>(n));
    return;
  }
  // Picks the point with the largest re²+im². Starting at -1 lets point 0 win when all powers are
  // 0, and ties keep the earliest point. With no points held, the pivot stays 0.
  double largest = -1.0;
  for (std::size_t k = 0; k < n; ++k) {
    const double re = d.SpecRe[k];
    const double im = d.SpecIm[k];
    const double power = re * re + im * im;
    if (power > largest) {
      largest = power;
      s.pivot = static_cast<std::int32_t>(k);
    }
  }
}

} // namespace

void oversampling_mask(std::span<double> values, std::size_t length, long long block, long long factor)
{
  // values interleave re and im, so i/2 is the complex point. Block 1 with factor 3 keeps points
  // 1, 4 and 7 (values 2,3, 8,9, 14,15) and zeros the others. Values at or beyond length are left
  // untouched.
  if (factor < 1) factor = 1;
  if (block < 0) block = 0;
  const std::size_t n = std::min(length, values.size());
  const auto first = static_cast<unsigned long long>(block);
  const auto step = static_cast<unsigned long long>(factor);
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned long long point = i / 2;
    if (point < first || (point - first) % step != 0) values[i] = 0.0;
  }
}

void show_kept_fid(Workspace& ws, std::optional<std::size_t> values)
{
  // fid_on_show makes enter_phase_mode refuse until the data are processed again.
  ws.proc.keep_fid = true;
  ws.proc.fid_on_show = true;
  if (values) fid_to_spectrum(ws.data, *values);
  else fid_to_spectrum(ws.data);
  update_scale(ws);
  ws.platform.redraw();
}

void cmd_ft(Workspace& ws) { transform_command(ws, Window::none, false, "FT complete"); }
void cmd_em_ft(Workspace& ws) { transform_command(ws, Window::em, false, "EM + FT complete"); }
void cmd_gm_ft(Workspace& ws) { transform_command(ws, Window::gm, false, "GM + FT complete"); }
void cmd_traf_ft(Workspace& ws) { transform_command(ws, Window::traf, false, "TRAF + FT complete"); }
void cmd_em_ft_pk(Workspace& ws) { transform_command(ws, Window::em, true, "EM + FT + PK complete"); }
void cmd_gm_ft_pk(Workspace& ws) { transform_command(ws, Window::gm, true, "GM + FT + PK complete"); }

void cmd_em(Workspace& ws) { window_command(ws, Window::em, "EM complete"); }
void cmd_gm(Workspace& ws) { window_command(ws, Window::gm, "GM complete"); }
void cmd_traf(Workspace& ws) { window_command(ws, Window::traf, "TRAF complete"); }
void cmd_trafs(Workspace& ws) { window_command(ws, Window::trafs, "TRAFS complete"); }

void cmd_phase_last(Workspace& ws)
{
  if (!spectrum_held(ws)) return;
  phase_correct(ws);
  ws.platform.status("Phase correction complete");
  if (auto_save(ws)) ws.platform.status(saved_status);
  ws.platform.redraw();
}

void cmd_reverse(Workspace& ws)
{
  if (!spectrum_held(ws)) return;
  reverse_spectrum(ws, -1);
  if (auto_save(ws)) ws.platform.status(saved_status);
  ws.platform.redraw();
}

void process_panel(Workspace& ws)
{
  // Requires a real spectrum buffer to exist, even though it transforms anew.
  if (!ws.data.SpecRe.present()) return;
  if (ws.proc.oversampled) {
    if (!process_oversampled(ws)) return;
  } else {
    if (!fid_ready(ws)) return;
    apply_panel_window(ws);
    transform_fid(ws);
    finish_spectrum(ws);
  }
  if (ws.proc.process_phasing == process_phasing_last_constants) phase_correct(ws);
  else if (ws.proc.process_phasing == process_phasing_auto) do_apk(ws);
  finish_command(ws, "Processing complete");
}

bool enter_phase_mode(Workspace& ws)
{
  auto& s = ws.phasing;
  const auto& d = ws.data;
  // Calling it while active changes nothing and reports success.
  if (s.active) return true;
  // A windowed FID on show has no spectrum to phase either.
  if (!d.SpecIm.present() || !d.SpecRe.present() || ws.proc.keep_fid || ws.proc.fid_on_show) {
    ws.platform.message(Icon::error, "No imaginary data, please re-process!");
    return false;
  }
  // A FID read from JCAMP-DX has been transformed here and phases like any other.
  if (d.DataFormat == format_jcamp && !d.raw_fid.present()) {
    ws.platform.message(Icon::error, "You cannot phase JCAMP-DX processed data");
    return false;
  }
  if (map_displayed(d) && d.F1Proc.MC2 == 0) {
    ws.platform.message(Icon::error, "Can't phase magnitude mode data");
    return false;
  }
  // The saved copies hold the first n points. apply_phase rotates these copies, and
  // phase_session_current compares them with the live spectrum.
  const std::size_t n = points_held(d);
  allocate_checked(ws, s.saved_re, static_cast<long long>(n));
  allocate_checked(ws, s.saved_im, static_cast<long long>(n));
  for (std::size_t k = 0; k < n; ++k) {
    s.saved_re[k] = d.SpecRe[k];
    s.saved_im[k] = d.SpecIm[k];
  }
  s.ph0 = 0.0;
  s.ph1 = 0.0;
  s.offset_180 = 0.0;
  // Zeroed offsets correspond to sliders at their middle position, 180.
  s.slider_offsets = {};
  // The path lets phase_session_current notice a switch to other data.
  s.data_path = d.DataPath;
  s.on_map = map_displayed(d);
  s.columns = s.on_map && ws.display.selection_mode == select_columns;
  // The pivot is fixed at entry; slider moves never change it.
  choose_pivot(ws);
  s.active = true;
  ws.platform.status("Phase Mode");
  return true;
}

void set_phase_slider(Workspace& ws, int slider, int value)
{
  auto& s = ws.phasing;
  if (!s.active || slider < 0 || static_cast<std::size_t>(slider) >= s.slider_offsets.size()) return;
  // A position in 0..360 is stored as -180..180, so 200 gives 20. Positions outside that range are
  // clamped first.
  s.slider_offsets[static_cast<std::size_t>(slider)] = std::clamp(value, 0, 360) - 180;
  recompute_trial(ws);
}

void add_phase_180(Workspace& ws, int sign)
{
  auto& s = ws.phasing;
  if (!s.active || sign == 0) return;
  // Only the sign of sign matters: any positive value adds 180, any negative value subtracts it.
  s.offset_180 += sign > 0 ? 180.0 : -180.0;
  recompute_trial(ws);
}

double phase_preview(const Workspace& ws, std::size_t k)
{
  const auto& s = ws.phasing;
  // Returns 0 outside the saved copy, which includes after end_phase_mode has released it.
  if (k >= s.saved_re.size() || k >= s.saved_im.size()) return 0.0;
  const double phi = trial_phase(ws, static_cast<double>(k));
  // The real part of the saved point rotated by phi.
  return std::cos(phi) * s.saved_re[k] - std::sin(phi) * s.saved_im[k];
}

void apply_phase(Workspace& ws)
{
  auto& s = ws.phasing;
  auto& d = ws.data;
  // On the map this returns and leaves the session open; if the session is stale,
  // phase_session_applicable has already ended it.
  if (!s.active || s.on_map || !phase_session_applicable(ws)) return;
  const std::size_t n = s.saved_re.size();
  for (std::size_t k = 0; k < n; ++k) {
    const double phi = trial_phase(ws, static_cast<double>(k));
    const double c = std::cos(phi);
    const double sn = std::sin(phi);
    const double re = s.saved_re[k];
    const double im = s.saved_im[k];
    d.SpecRe[k] = truncate_to_int32(c * re - sn * im);
    d.SpecIm[k] = truncate_to_int32(sn * re + c * im);
  }
  update_scale(ws);
  // The session's ph0 and ph1 are added to the stored constants, and F2Proc is set to the same
  // totals.
  d.F2Data.PHC0 = static_cast<float>(d.F2Data.PHC0 + s.ph0);
  d.F2Data.PHC1 = static_cast<float>(d.F2Data.PHC1 + s.ph1);
  d.F2Proc.PHC0 = d.F2Data.PHC0;
  d.F2Proc.PHC1 = d.F2Data.PHC1;
  // The save runs before the session ends. Its status is written after the idle text, so it is the
  // message left showing.
  const bool saved = auto_save(ws);
  end_phase_mode(ws);
  ws.platform.status(idle_status);
  if (saved) ws.platform.status(saved_status);
  ws.platform.redraw();
}

bool phase_session_current(const Workspace& ws)
{
  const auto& s = ws.phasing;
  const auto& d = ws.data;
  if (!s.active || s.data_path != d.DataPath || s.on_map != map_displayed(d)) return false;
  // The 2D map is phased from its own matrices, not from the saved copies; the pivot and the
  // axis follow the selection mode the session started in.
  if (s.on_map) return d.RR.present() && s.columns == (ws.display.selection_mode == select_columns);
  const std::size_t n = s.saved_re.size();
  if (s.saved_im.size() != n || points_held(d) != n) return false;
  for (std::size_t k = 0; k < n; ++k)
    if (s.saved_re[k] != d.SpecRe[k] || s.saved_im[k] != d.SpecIm[k]) return false;
  return true;
}

bool phase_session_applicable(Workspace& ws)
{
  if (phase_session_current(ws)) return true;
  // Ends the session, warns the user and redraws, so the caller needs only to return.
  end_phase_mode(ws);
  ws.platform.message(Icon::warning, "The spectrum changed while phase mode was open:\nthe phase was not applied");
  ws.platform.status(idle_status);
  ws.platform.redraw();
  return false;
}

void end_phase_mode(Workspace& ws)
{
  auto& s = ws.phasing;
  s.active = false;
  s.on_map = false;
  s.columns = false;
  s.saved_re.release();
  s.saved_im.release();
  // ph0, ph1 and the slider offsets are kept here; enter_phase_mode resets them.
  s.data_path.clear();
}

void cancel_phase(Workspace& ws)
{
  // Does nothing, not even a redraw, when phase mode is not active.
  if (!ws.phasing.active) return;
  end_phase_mode(ws);
  ws.platform.status(idle_status);
  ws.platform.redraw();
}

} // namespace vt
