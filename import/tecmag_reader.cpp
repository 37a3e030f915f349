/*
 * Reads Tecmag NTNMR files into the workspace's raw FID, as one FID or as rows of a 2D set.
 * open_tecmag reads and decodes the fixed-size header, logs it to a trace file, and rejects a
 * point count the file cannot hold before setting TD. read_tecmag_1d or read_tecmag_2d then
 * releases the old raw data, allocates float storage through read_floats and fills it from the
 * data section. apply_tecmag_params runs last and sets SF, SW, SI, Hz per point and the left edge
 * from the header. The bytes read are returned, and 0 means nothing was loaded.
 */
#include "import/tecmag_reader.h"

#include "import/binary_file.h"

#include "core/text_file.h"
#include "core/spectrum_ops.h"
#include "core/workspace.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

namespace vt {
namespace {

// Size of one data value in the file. It turns the byte size after the header into a count of
// values, and a count of values read back into bytes.
constexpr std::size_t value_bytes = 4;

// Decodes N consecutive values of type T, each sizeof(T) bytes after the previous one, with the
// same false flag that every other header field uses.
template <typename T, std::size_t N>
std::array<T, N> decode_array(const unsigned char* p)
{
  std::array<T, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = decode<T>(p + i * sizeof(T), false);
  return out;
}

// Stops at the first 0 byte or after n bytes, so a field that fills its whole slot without a
// terminator still yields at most n characters.
std::string text_field(const unsigned char* p, std::size_t n)
{
  std::string s;
  for (std::size_t i = 0; i < n && p[i] != 0; ++i) s += static_cast<char>(p[i]);
  return s;
}

// An all-whitespace string gives an empty result; otherwise the result runs from the first to the
// last non-whitespace character.
std::string trimmed(const std::string& s)
{
  const char* space = " \t\r\n\f\v";
  const auto first = s.find_first_not_of(space);
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// snprintf cuts output beyond 255 characters and always terminates the buffer, so a long nucleus
// or number cannot overrun it.
std::string formatted(const char* format, auto... values)
{
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, values...);
  return buffer;
}

// Without a trace file, nothing is printed, so callers can pass a failed open straight through.
void trace_header(std::FILE* t, const TecmagHeader& h)
{
  if (!t) return;
  const auto four = [&](const char* format, const std::array<double, 4>& v) { std::fprintf(t, format, v[0], v[1], v[2], v[3]); };
  std::fprintf(t, "size of tm1 = %d size of tm2 = %d  size of tm3 = %d  size of tpar = %d\n", 20, 1024, 12,
               static_cast<int>(tecmag_data_offset));
  std::fprintf(t, "npts0 = %d, actual_points[0] = %d\n", h.npts[0], h.actual_points[0]);
  std::fprintf(t, "npts1 = %d, actual_points[1] = %d\n", h.npts[1], h.actual_points[1]);
  std::fprintf(t, "acqu_points = %d\n", h.acq_points);
  std::fprintf(t, "scans = %d   actual scans = %d\n", h.scans, h.actual_scans);
  std::fprintf(t, "field = %f\n", h.field);
  four("\nob_freq: %f    %f    %f    % f\n", h.ob_freq);
  four("base_freq: %f    %f    %f    % f\n", h.base_freq);
  four("offset_freq: %f   %f   %f  % f\n", h.offset_freq);
  std::fprintf(t, "ref freq = %f\n", h.ref_freq);
  std::fprintf(t, "NMR freq = %f\n", h.nmr_freq);
  four("sw: %f   %f   %f  % f\n", h.sw);
  four("dwell: %f   %f   %f  % f\n", h.dwell);
  std::fprintf(t, "filter = %f\n", h.filter);
  std::fprintf(t, "expt time = %f\n", h.experiment_time);
  std::fprintf(t, "acq time = %f\n", h.acquisition_time);
  std::fprintf(t, "nucleus = %s\n", h.nucleus.c_str());
}

// Keeps only part of the header as text parameters: every actual_points entry, the first ob_freq
// and dwell values, and the first two sw values.
void record_vendor_params(DataSet& d, const TecmagHeader& h)
{
  set_vendor_param(d, "actual_points", formatted("%d,%d,%d,%d", h.actual_points[0], h.actual_points[1],
                                                 h.actual_points[2], h.actual_points[3]));
  set_vendor_param(d, "scans", std::to_string(h.actual_scans));
  set_vendor_param(d, "ob_freq", formatted("%.6f", h.ob_freq[0]));
  set_vendor_param(d, "ref_freq", formatted("%.6f", h.ref_freq));
  set_vendor_param(d, "sw", formatted("%g,%g", h.sw[0], h.sw[1]));
  set_vendor_param(d, "dwell", formatted("%g", h.dwell[0]));
  set_vendor_param(d, "nucleus", h.nucleus);
}

// The scale of both dimensions from the header.
void apply_tecmag_params(Workspace& ws, const TecmagHeader& h, bool two_d)
{
  auto& d = ws.data;
  // ref_freq is scaled by 1e-6 before being subtracted, e.g. ob_freq 100.0 and ref_freq 500 give
  // sf = 99.9995.
  const double sf = h.ob_freq[0] - h.ref_freq * 1e-6;
  // With sw[0] = 5000, width is 10000, and SW is 10000 / sf, about 100.0005; a zero sf leaves SW
  // at 0 instead of dividing by it.
  const double width = 2.0 * h.sw[0];
  for (auto* r : {&d.F2Data, &d.F2Proc}) {
    // TD was set to 2 * actual_points[0] in open_tecmag, so SI counts real and imaginary values
    // together.
    r->SI = d.F2Data.TD;
    r->SF = sf;
    r->SW = sf != 0.0 ? width / sf : 0.0;
    r->SFO1 = h.ob_freq[0];
  }
  // E.g. width 10000 and SI 2048 give about 4.885 Hz per point; at SI of 1 or less the old value
  // is kept instead of dividing by zero.
  if (d.F2Data.SI > 1) d.F2HzPerPoint = width / (d.F2Data.SI - 1);
  d.F2LeftHz = h.sw[0] - h.ref_freq;
  d.AcqMode = acq_simultaneous;
  if (two_d) {
    const double half = ws.proc.f1_tecmag_scale * h.sw[1];
    // The doubling is done in 64 bits and clamped, so a huge actual_points[1] cannot overflow the
    // int32 size.
    const std::int32_t si = static_cast<std::int32_t>(std::min<std::int64_t>(2LL * h.actual_points[1], INT32_MAX));
    for (auto* r : {&d.F1Data, &d.F1Proc}) {
      r->SI = si;
      r->SW = sf != 0.0 ? 2.0 * half / sf : 0.0;
      r->SFO1 = h.ob_freq[0];
      r->SF = sf;
    }
    if (si > 1) d.F1HzPerPoint = 2.0 * half / (si - 1);
    d.F1LeftHz = half - h.ref_freq;
  }
  ws.data.Title = tecmag_title(h);
  d.params_read = true;
}

struct OpenedTecmag {
  DataFile file;
  TecmagHeader header;
  std::size_t values_held = 0;  // complete float values after the header
};

long long refuse(Workspace& ws, const std::string& text)
{
  ws.platform.message(Icon::error, text);
  return 0;
}

// Opens the file, reads and traces its header and sets TD of both dimensions; nullopt after
// telling the user why not.
std::optional<OpenedTecmag> open_tecmag(Workspace& ws, const std::filesystem::path& path, FilePtr& trace)
{
  // Reopened with "w" on each call, so the log holds only the latest file; it may fail to open,
  // and every use checks for that.
  trace.reset(open_work_file(ws.work_dir / "errlog_tm.txt", "w"));
  auto file = open_data_file(path);
  if (!file) {
    ws.platform.message(Icon::error, "ERROR: cannot open file: " + path.string() + "\n");
    return std::nullopt;
  }
  std::vector<unsigned char> bytes(tecmag_data_offset);
  if (std::fread(bytes.data(), 1, bytes.size(), file->file.get()) != bytes.size()) {
    refuse(ws, "The Tecmag file " + path.string() + " is shorter than its header");
    return std::nullopt;
  }
  OpenedTecmag t{std::move(*file), decode_tecmag_header(bytes.data())};
  trace_header(trace.get(), t.header);
  // Integer division drops a trailing partial value, e.g. 8003 data bytes hold 2000 values.
  t.values_held = static_cast<std::size_t>((t.file.size - tecmag_data_offset) / value_bytes);
  const auto& points = t.header.actual_points;
  // A count beyond what the file could hold is garbage, not a size to allocate.
  if (points[0] <= 0 || static_cast<std::uint64_t>(points[0]) * 2 > t.values_held || points[1] < 0) {
    refuse(ws, formatted("The Tecmag file gives %d complex points per FID, but holds %zu values", points[0], t.values_held));
    return std::nullopt;
  }
  auto& d = ws.data;
  // F1 TD is at least 1, so a 1D file still counts as one row.
  d.F2Data.TD = d.F2Proc.TD = 2 * points[0];
  d.F1Data.TD = d.F1Proc.TD = std::max(points[1], 1);
  record_vendor_params(d, t.header);
  return t;
}

// Allocates the raw floats and fills them from the data section; released again when none arrive.
template <typename Raw, typename Allocate>
long long read_floats(std::FILE* f, Raw& raw, Allocate allocate)
{
  long long bytes = 0;
  try {
    allocate(raw);
    bytes = static_cast<long long>(read_values<float>(f, raw.span(), false) * value_bytes);
  } catch (const std::bad_alloc&) {
    bytes = 0;
  }
  // Storage that received no values is released again, so callers see the data absent rather than
  // zero-filled.
  if (bytes == 0) raw.release();
  return bytes;
}

} // namespace

// Fields sit at fixed byte offsets, so b must hold at least tecmag_data_offset bytes.
TecmagHeader decode_tecmag_header(const unsigned char* b)
{
  TecmagHeader h;
  h.npts = decode_array<std::int32_t, 4>(b + 20);
  h.actual_points = decode_array<std::int32_t, 4>(b + 36);
  h.acq_points = decode<std::int32_t>(b + 52, false);
  h.scans = decode<std::int32_t>(b + 72, false);
  h.actual_scans = decode<std::int32_t>(b + 76, false);
  h.field = decode<double>(b + 96, false);
  h.ob_freq = decode_array<double, 4>(b + 104);
  h.base_freq = decode_array<double, 4>(b + 136);
  h.offset_freq = decode_array<double, 4>(b + 168);
  h.ref_freq = decode<double>(b + 200, false);
  h.nmr_freq = decode<double>(b + 208, false);
  h.sw = decode_array<double, 4>(b + 260);
  h.dwell = decode_array<double, 4>(b + 292);
  h.filter = decode<double>(b + 324, false);
  h.experiment_time = decode<double>(b + 332, false);
  h.acquisition_time = decode<double>(b + 340, false);
  h.date = text_field(b + 884, 32);
  h.nucleus = text_field(b + 916, 16);
  h.text = text_field(b + 1012, 16);
  return h;
}

std::string tecmag_title(const TecmagHeader& h)
{
  return "  " + trimmed(h.date) + "   " + trimmed(h.nucleus) + "   " + trimmed(h.text);
}

long long read_tecmag_1d(Workspace& ws, const std::filesystem::path& path)
{
  FilePtr trace;
  auto t = open_tecmag(ws, path, trace);
  if (!t) return 0;
  auto& d = ws.data;
  // The old raw FID is released before the new one is allocated, so both are never held at once.
  free_raw_fid(d);
  const long long bytes = read_floats(t->file.file.get(), d.raw_fid.f32,
                                      [&](auto& raw) { raw.allocate(static_cast<std::size_t>(d.F2Data.TD)); });
  if (trace) std::fprintf(trace.get(), "Veltrosan: get_tecmag_fid(): %lld  data bytes read\n", bytes);
  // The header scale is applied even when no bytes arrived.
  apply_tecmag_params(ws, t->header, false);
  return bytes;
}

long long read_tecmag_2d(Workspace& ws, const std::filesystem::path& path)
{
  FilePtr trace;
  auto t = open_tecmag(ws, path, trace);
  if (!t) return 0;
  auto& d = ws.data;
  free_raw_2d(d);
  const auto cols = static_cast<std::size_t>(d.F2Data.TD);
  // cols is positive because open_tecmag rejected points[0] <= 0. E.g. 10000 values in rows of
  // 4096 give 2 complete rows.
  const std::size_t rows_held = t->values_held / cols;
  const auto rows = std::min<std::size_t>(static_cast<std::size_t>(d.F1Data.TD), rows_held);
  if (rows < static_cast<std::size_t>(d.F1Data.TD))
    ws.platform.message(Icon::warning, formatted("The Tecmag file holds %zu of its %d FIDs in full", rows, d.F1Data.TD));
  // TD is lowered to the rows actually held before allocating, so the read fills exactly the
  // allocated matrix.
  d.F1Data.TD = d.F1Proc.TD = static_cast<std::int32_t>(rows);
  const long long bytes = read_floats(t->file.file.get(), d.raw_2d.f32, [&](auto& raw) { raw.allocate(rows, cols); });
  apply_tecmag_params(ws, t->header, true);
  return bytes;
}

long long read_tecmag(Workspace& ws, const std::filesystem::path& path)
{
  // ProgramMode 1 selects the 2D reader; any other value reads one FID.
  return ws.data.ProgramMode == 1 ? read_tecmag_2d(ws, path) : read_tecmag_1d(ws, path);
}

} // namespace vt
