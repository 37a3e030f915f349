/*
 * Turns an acquired FID into the 1D spectrum in stages that share the workspace's FidWork and
 * FidLength. load_fid fills the buffer from the whole raw FID, or from one row of 2D raw data, and
 * can then apply first-point scaling and tail DC-offset removal. Window functions change the
 * stored values in place and record their LB and GB in the applied parameter record. transform_fid
 * raises F2Proc.SI to a power of two and runs the FFT. finish_spectrum then builds SpecRe and
 * SpecIm with a scaling divisor, mirrors, applies the DSP group-delay rotation and frees the FID.
 * Phase correction and the held-spectrum check work on the resulting arrays.
 */
#include "proc1d/transform.h"

#include "core/spectrum_ops.h"
#include "core/workspace.h"
#include "proc1d/fft.h"
#include "proc1d/kernels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace vt {
namespace {

bool is_complex(std::int32_t acq_mode)
{
  return acq_mode == acq_simultaneous || acq_mode == acq_digital_filter;
}

// Values the FID work buffer holds for a transform of si points: sequential data expand to 2 si
// complex points.
long long fid_capacity(std::int32_t acq_mode, std::int32_t si)
{
  // For example, si 1024 needs 4096 values for sequential data and 2048 otherwise.
  return (acq_mode == acq_sequential ? 4LL : 2LL) * si;
}

// Values the left shift drops from the start of the FID.
std::size_t shift_values(const Workspace& ws)
{
  // A negative shift counts as zero. For example, a shift of 3 drops 3 sequential values but 6
  // interleaved complex values.
  const long long shift = std::max(ws.proc.left_shift, 0);
  return static_cast<std::size_t>(ws.data.AcqMode == acq_sequential ? shift : 2 * shift);
}

// F2Proc.SI may come from a parameter file; the FFT needs a power of two, so it is raised the way
// the processing dialog raises an entered size.
std::int32_t f2_transform_points(DataSet& d)
{
  // SI is replaced in place, so each later reader of F2Proc.SI sees the raised size.
  d.F2Proc.SI = transform_size(d.F2Proc.SI);
  return d.F2Proc.SI;
}

// The N stored values of the FID work buffer.
std::span<double> stored_fid(DataSet& d)
{
  // The length is capped by the buffer size, so a stale FidLength never reaches past the buffer.
  return d.FidWork.span().first(std::min(d.FidLength, d.FidWork.size()));
}

// One line of the 1D spectrum: SI (F2Data) points, bounded by both arrays.
std::pair<std::span<std::int32_t>, std::span<std::int32_t>> spectrum_line(DataSet& d)
{
  // A non-positive SI gives empty spans.
  const std::size_t si = d.F2Data.SI > 0 ? static_cast<std::size_t>(d.F2Data.SI) : 0;
  const std::size_t n = std::min({si, d.SpecRe.size(), d.SpecIm.size()});
  return {d.SpecRe.span().first(n), d.SpecIm.span().first(n)};
}

bool has_row(const DataSet& d, int row)
{
  // The row must exist in both RR and RI, and both must have the same width.
  return row >= 0 && d.RR.present() && d.RI.present() && static_cast<std::size_t>(row) < d.RR.rows() &&
         static_cast<std::size_t>(row) < d.RI.rows() && d.RR.cols() == d.RI.cols();
}

// What a window needs of the selected dimension.
struct WindowDimension {
  const ParamRecord& proc;
  double sw_hz;
  bool real_samples;
  double shift_degrees;
};

WindowDimension window_dimension(const DataSet& d, int dimension)
{
  // Only sequential F2 data count as real samples. In F1, MC2 == 2 marks them.
  if (dimension == dim_f1) return {d.F1Proc, d.F1Data.SW * d.F1Data.SF, d.F1Proc.MC2 == 2, d.F1SineShift};
  return {d.F2Proc, d.F2Data.SW * d.F2Data.SF, dimension == dim_f2 && d.AcqMode == acq_sequential, d.F2SineShift};
}

ParamRecord& applied_record(DataSet& d, int dimension)
{
  return dimension == dim_f1 ? d.F1Data : d.F2Data;
}

// The line that the workspace's FID work buffer holds; the caller writes its length back.
FidLine work_line(DataSet& d)
{
  return {d.FidWork.span(), d.FidLength};
}

// The format's FID reader fills the raw FID again; false when there is none or it fails.
bool read_raw_fid(Workspace& ws)
{
  const Loaders::DataReader* reader = nullptr;
  switch (ws.data.DataFormat) {
    case format_bruker: reader = &ws.loaders.bruker_fid; break;
    case format_varian: reader = &ws.loaders.varian_fid; break;
    case format_jeol: reader = &ws.loaders.jeol_data; break;
    case format_tecmag: reader = &ws.loaders.tecmag; break;
    case format_jeol_delta: reader = &ws.loaders.jeol_delta_fid; break;
    // The Aspect reader fills the spectrum arrays; the re-read packs them into the raw FID.
    case format_disnmr:
    case format_dismsl: reader = &ws.loaders.disnmr_fid; break;
    case format_jcamp: reader = &ws.loaders.jcamp_fid; break;
    default: return false;
  }
  // A reader that is not set and a reader result of 0 or less both count as failure, as does an
  // empty raw FID afterwards.
  if (!*reader) return false;
  if ((*reader)(ws, ws.data.DataPath) <= 0) return false;
  return ws.data.raw_fid.present() && ws.data.raw_fid.size() > 0;
}

// A window-only command or linear prediction may have left a buffer sized for another transform
// size: give it the capacity this transform needs, keeping (and, if need be, cutting) the FID.
void fit_fid_work(Workspace& ws, long long capacity, std::size_t max_length)
{
  auto& d = ws.data;
  // Nothing happens when the buffer already has the needed capacity.
  if (static_cast<long long>(d.FidWork.size()) == capacity) return;
  Buffer<double> fresh;
  allocate_checked(ws, fresh, capacity);
  // FidLength is cut to what was actually kept, so it never exceeds the new buffer or max_length.
  const std::size_t keep = std::min({d.FidLength, d.FidWork.size(), max_length, fresh.size()});
  std::copy_n(d.FidWork.data(), keep, fresh.data());
  d.FidWork = std::move(fresh);
  d.FidLength = keep;
}

struct GroupDelayRow {
  std::int32_t decim;
  double dspfvs10;
  double dspfvs11;
  double dspfvs12;
};

constexpr std::array<GroupDelayRow, 21> group_delay_rows{{
  {2, 16110.0, 16560.0, 16560.0},
  {3, 12060.0, 13140.0, 13140.0},
  {4, 23985.0, 17280.0, 17280.0},
  {6, 21270.0, 18060.0, 18060.0},
  {8, 24682.5, 19170.0, 19170.0},
  {12, 21735.0, 25020.0, 25020.0},
  {16, 25031.25, 26010.0, 25785.0},
  {24, 21967.5, 25260.0, 25260.0},
  {32, 25205.62, 26190.0, 25965.0},
  {48, 22083.75, 25380.0, 25380.0},
  {64, 25292.8, 26280.0, 26055.0},
  {96, 22141.87, 25440.0, 25440.0},
  {128, 25336.4, 26100.0, 26100.0},
  {192, 22170.93, 25680.0, 25680.0},
  {256, 25358.2, 26010.0, 26010.0},
  {384, 22185.46, 25800.0, 25800.0},
  {512, 25369.1, 25965.0, 25965.0},
  {768, 22192.73, 25860.0, 25860.0},
  {1024, 25374.55, 25942.5, 25942.5},
  {1536, 22196.36, 25890.0, 25890.0},
  {2048, 25377.27, 25931.25, 25931.25},
}};

} // namespace

std::int32_t transform_size(std::int64_t n)
{
  // For example, 1000 gives 1024 and 1025 gives 2048. Zero or negative input gives 64. The cap
  // keeps the left shift within int32.
  constexpr std::int32_t largest = std::int32_t{1} << 30;
  if (n > largest) return largest;
  std::int32_t size = 64;
  while (size < n) size <<= 1;
  return size;
}

double group_delay_degrees(std::int32_t dspfvs, std::int32_t decim, double grpdly)
{
  // Newer acquisitions state the delay in points; it replaces the firmware table.
  if (std::isfinite(grpdly) && grpdly > 0.0) return grpdly * 360.0;
  for (const auto& row : group_delay_rows) {
    // Rows are keyed by decim. A dspfvs of 10 or 11 picks its own column, and any other value
    // takes the last one.
    if (row.decim != decim) continue;
    if (dspfvs == 10) return row.dspfvs10;
    if (dspfvs == 11) return row.dspfvs11;
    return row.dspfvs12;
  }
  // A decim not in the table gives 0, which dsp_phase treats as no rotation.
  return 0.0;
}

bool read_fid(Workspace& ws, bool prepare)
{
  auto& d = ws.data;
  if (!read_raw_fid(ws)) {
    ws.platform.message(Icon::error, " cannot read FID!");
    return false;
  }
  const std::int32_t si = f2_transform_points(d);
  const bool sequential = d.AcqMode == acq_sequential;
  alloc_fid_work(ws, fid_capacity(d.AcqMode, si));

  const auto& raw = d.raw_fid;
  // At most 2 si values are used, and the rest of the raw FID is dropped.
  const std::size_t n = std::min(raw.size(), static_cast<std::size_t>(2LL * si));
  const std::size_t skip = shift_values(ws);
  // Sequential integer data alternate the receiver phase: + - - + over each four samples.
  const bool alternate = sequential && raw.i32.present();
  if (skip < n) {
    const auto values = d.FidWork.span().first(n - skip);
    // The shifted values are moved to the front of the buffer. For example, with a skip of 6, raw
    // value 6 becomes value 0.
    raw.copy_as_double(skip, values);
    if (alternate) {
      for (std::size_t i = 0; i < values.size(); ++i) {
        const std::size_t p = skip + i;
        // p counts from the raw start, so the sign pattern follows the original sample positions
        // even after a shift: raw values 1, 2, 5 and 6 are negated.
        if (p % 4 == 1 || p % 4 == 2) values[i] = -values[i];
      }
    }
  }
  d.FidLength = n;

  free_spectrum_arrays(d);
  // The spectrum arrays are reallocated, so stale spectrum data never outlives a fresh FID.
  alloc_spectrum_arrays(ws);
  if (prepare) prepare_fid(ws);
  return true;
}

bool read_raw_row(Workspace& ws, long long row, bool prepare)
{
  auto& d = ws.data;
  const auto& raw = d.raw_2d;
  if (!raw.present() || row < 0 || static_cast<std::size_t>(row) >= raw.rows()) return false;
  const std::int32_t si = f2_transform_points(d);
  // An existing buffer is reused at whatever size it has, and load_raw_row bounds n by that size.
  if (!d.FidWork.present()) alloc_fid_work(ws, fid_capacity(d.AcqMode, si));
  FidLine line = work_line(d);
  const bool loaded = load_raw_row(ws, row, line, prepare);
  d.FidLength = line.length;
  return loaded;
}

bool load_raw_row(const Workspace& ws, long long row, FidLine& line, bool prepare)
{
  const auto& d = ws.data;
  const auto& raw = d.raw_2d;
  if (!raw.present() || row < 0 || static_cast<std::size_t>(row) >= raw.rows()) return false;
  // The whole buffer is zeroed first, so values beyond n act as zero filling for the FFT.
  std::fill(line.values.begin(), line.values.end(), 0.0);
  const long long td = std::max(d.F2Data.TD, 0);
  // n is bounded by TD, twice the transform size, the row width and the buffer.
  const std::size_t n = std::min({static_cast<std::size_t>(std::min<long long>(td, 2LL * transform_size(d.F2Proc.SI))),
                                  raw.cols(), line.values.size()});
  raw.copy_row_as_double(static_cast<std::size_t>(row), line.values.first(n));
  line.length = n;
  // The receiver alternates + - - + over each four samples.
  if (d.AcqMode == acq_sequential) negate_value_pairs(line.stored(), 1);
  if (prepare) prepare_line(ws, line.stored());
  return true;
}

int load_fid(Workspace& ws, bool prepare)
{
  auto& d = ws.data;
  if (d.ProgramMode == 1) {
    // In 2D mode, display.current_row selects the row of raw data.
    if (!read_raw_row(ws, ws.display.current_row, prepare)) return 0;
    free_spectrum_arrays(d);
    alloc_spectrum_arrays(ws);
  } else if (!read_fid(ws, prepare)) {
    return 0;
  }
  // The freshly read FID has no phase applied, so the recorded phases restart at zero.
  d.F2Data.PHC0 = d.F2Data.PHC1 = 0.0f;
  d.F1Data.PHC0 = d.F1Data.PHC1 = 0.0f;
  return 1;
}

std::size_t fid_data_values(const Workspace& ws, std::size_t raw)
{
  // This matches what read_fid keeps after the shift. For example, 5000 raw values, SI 1024 and a
  // complex shift of 3 give 2048 - 6 = 2042.
  const std::size_t n = std::min(raw, 2 * static_cast<std::size_t>(transform_size(ws.data.F2Proc.SI)));
  const std::size_t skip = shift_values(ws);
  return n > skip ? n - skip : 0;
}

void prepare_fid(Workspace& ws)
{
  prepare_line(ws, stored_fid(ws.data));
}

void prepare_line(const Workspace& ws, std::span<double> fid)
{
  scale_first_point(fid, ws.proc.f2_first_point, is_complex(ws.data.AcqMode));
  // The DC offset is estimated from the tail after the first point has been scaled.
  remove_dc_offset(fid, tail_dc_offset(fid));
}

void apply_em(Workspace& ws, int dimension)
{
  apply_window_code(ws, 1, dimension);
}

void apply_gm(Workspace& ws, int dimension)
{
  apply_window_code(ws, 2, dimension);
}

void apply_traf(Workspace& ws, int dimension)
{
  apply_window_code(ws, 5, dimension);
}

void apply_trafs(Workspace& ws, int dimension)
{
  apply_window_code(ws, 6, dimension);
}

void apply_sine(Workspace& ws, int dimension)
{
  apply_window_code(ws, 3, dimension);
}

void apply_sine2(Workspace& ws, int dimension)
{
  apply_window_code(ws, 4, dimension);
}

void apply_window_code(Workspace& ws, std::int32_t code, int dimension)
{
  // The parameters are recorded only when window_line reports the window as applied.
  if (window_line(ws.data, code, dimension, stored_fid(ws.data))) record_window(ws.data, code, dimension);
}

bool window_line(const DataSet& d, std::int32_t code, int dimension, std::span<double> fid)
{
  const auto w = window_dimension(d, dimension);
  const float lb = w.proc.LB;
  const float gb = w.proc.GB;
  switch (code) {
    case 1: return window_em(fid, lb, w.sw_hz, w.real_samples);
    case 2: return window_gm(fid, lb, gb, w.sw_hz, w.real_samples);
    // The sine windows always return false, so they never record LB or GB.
    case 3: window_sine(fid, w.shift_degrees); return false;
    case 4: window_sine2(fid, w.shift_degrees); return false;
    case 5: return window_traf(fid, lb, w.sw_hz, w.real_samples);
    case 6: return window_trafs(fid, lb, w.sw_hz, w.real_samples);
    default: return false;
  }
}

void record_window(DataSet& d, std::int32_t code, int dimension)
{
  const auto& proc = dimension == dim_f1 ? d.F1Proc : d.F2Proc;
  auto& applied = applied_record(d, dimension);
  // LB is recorded for window codes 1, 2, 5 and 6, and GB only for code 2.
  if (code == 1 || code == 2 || code == 5 || code == 6) applied.LB = proc.LB;
  if (code == 2) applied.GB = proc.GB;
}

void transform_fid(Workspace& ws)
{
  auto& d = ws.data;
  const std::int32_t si = f2_transform_points(d);
  // Without a buffer, or for an acquisition mode that is neither sequential nor complex, no FFT
  // runs, but the transform size is still recorded.
  if (d.FidWork.present() && (d.AcqMode == acq_sequential || is_complex(d.AcqMode))) {
    fit_fid_work(ws, fid_capacity(d.AcqMode, si), 2 * static_cast<std::size_t>(si));
    FidLine line = work_line(d);
    transform_line(d, line);
  }
  record_transform(d);
}

void transform_line(const DataSet& d, FidLine& line)
{
  const auto points = static_cast<std::size_t>(transform_size(d.F2Proc.SI));
  if (d.AcqMode == acq_sequential) {
    spread_real_to_complex(line.values, line.length);
    // Sequential data are transformed as 2 × points complex points, complex data as points.
    fft_inplace(line.values, 2 * points, 1);
  } else if (is_complex(d.AcqMode)) {
    fft_inplace(line.values, points, 1);
  }
}

void record_transform(DataSet& d)
{
  const std::int32_t si = f2_transform_points(d);
  d.F2Data.SI = si;
  // For example, SW 10, SFO1 400 and si 1024 give 4000 / 1023, about 3.91 Hz per point.
  d.F2HzPerPoint = d.F2Data.SW * d.F2Data.SFO1 / (si - 1);
}

void build_spectrum(Workspace& ws)
{
  auto& d = ws.data;
  free_spectrum_arrays(d);
  alloc_spectrum_arrays(ws);
  const auto [re, im] = spectrum_line(d);
  // Sequential data need 4 FFT values per spectrum point, complex data 2.
  const std::size_t wanted = static_cast<std::size_t>(d.AcqMode == acq_sequential ? 4 : 2) * re.size();
  const std::span<const double> fft = d.FidWork.span().first(std::min(wanted, d.FidWork.size()));
  const double divisor = transform_divisor_for(max_abs_value(fft));
  // The divisor is kept so the lists can turn stored samples back into absolute intensities.
  ws.proc.transform_divisor = divisor;
  if (is_complex(d.AcqMode)) store_swapped_halves(fft, re, im, divisor);
  else if (d.AcqMode == acq_sequential) store_reversed_first_half(fft, re, im, divisor);
}

void finish_spectrum(Workspace& ws)
{
  auto& d = ws.data;
  build_spectrum(ws);
  // These spectrometers' spectra come out mirrored.
  if (d.DataFormat == format_varian || d.DataFormat == format_tecmag) reverse_spectrum(ws, -1);
  if (d.AcqMode == acq_digital_filter) dsp_phase(ws, -1);
  // Once the FID is freed the spectrum is what is shown, so fid_on_show is cleared and the scale
  // updated.
  free_fid_work(d);
  ws.proc.fid_on_show = false;
  update_scale(ws);
}

void dsp_phase(Workspace& ws, int row)
{
  auto& d = ws.data;
  const double degrees = group_delay_degrees(d.F2Data.DSPFVS, d.F2Data.DECIM, d.F2Data.GRPDLY);
  // A zero delay means either no table match or no stated delay, and nothing is rotated.
  if (degrees == 0.0) return;
  // Row -1 selects the 1D spectrum arrays, and any other value selects a row of RR and RI.
  if (row == -1) {
    const auto [re, im] = spectrum_line(d);
    rotate_group_delay(re, im, degrees);
  } else {
    dsp_phase_row(d, row);
  }
}

void dsp_phase_row(DataSet& d, int row)
{
  const double degrees = group_delay_degrees(d.F2Data.DSPFVS, d.F2Data.DECIM, d.F2Data.GRPDLY);
  if (degrees != 0.0 && has_row(d, row))
    rotate_group_delay(d.RR.row(static_cast<std::size_t>(row)), d.RI.row(static_cast<std::size_t>(row)), degrees);
}

void reverse_row(DataSet& d, int row)
{
  if (has_row(d, row))
    reverse_line(d.RR.row(static_cast<std::size_t>(row)), d.RI.row(static_cast<std::size_t>(row)));
}

void reverse_spectrum(Workspace& ws, int row)
{
  auto& d = ws.data;
  if (row == -1) {
    const std::size_t si = d.F2Data.SI > 0 ? static_cast<std::size_t>(d.F2Data.SI) : 0;
    auto re = d.SpecRe.span().first(std::min(si, d.SpecRe.size()));
    auto im = d.SpecIm.span().first(std::min(si, d.SpecIm.size()));
    std::reverse(re.begin(), re.end());
    std::reverse(im.begin(), im.end());
  } else {
    reverse_row(d, row);
  }
}

void phase_correct(Workspace& ws)
{
  auto& d = ws.data;
  // Both arrays are needed, and when either is missing nothing changes.
  if (!d.SpecRe.present() || !d.SpecIm.present()) return;
  const float ph0 = d.F2Proc.PHC0;
  const float ph1 = d.F2Proc.PHC1;
  const auto [re, im] = spectrum_line(d);
  rotate_phase(re, im, ph0, ph1);
  // The applied record accumulates each call's rotation, and F2Proc is then set to that total.
  d.F2Data.PHC0 += ph0;
  d.F2Data.PHC1 += ph1;
  d.F2Proc.PHC0 = d.F2Data.PHC0;
  d.F2Proc.PHC1 = d.F2Data.PHC1;
  // Peak lists and thresholds are relative to the largest point as phased.
  refresh_spectrum_stats(ws);
}

bool spectrum_held(Workspace& ws)
{
  const auto& d = ws.data;
  // A spectrum counts as held only when both arrays exist and no FID is being kept or shown.
  // Otherwise a status line explains why.
  if (d.SpecRe.present() && d.SpecIm.present() && !ws.proc.keep_fid && !ws.proc.fid_on_show) return true;
  ws.platform.status("No spectrum: transform the FID first");
  return false;
}

} // namespace vt
