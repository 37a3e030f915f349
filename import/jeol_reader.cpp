/*
 * Reads JEOL generic data: a text header beside a binary file of big-endian float64 values.
 * read_jeol_header opens the header named after the data path and feeds each line through
 * apply_jeol_header_line into a JeolHeaderValues. When frequency and sweep are positive,
 * apply_jeol_header converts units and fills both F2 records and the frequency scale.
 * read_jeol_data then reads F2Data.TD values into the raw FID, so the header must be applied
 * first. A data file shorter than TD shrinks SI to the values present.
 */
#include "import/jeol_reader.h"

#include "core/spectrum_ops.h"
#include "core/text_file.h"
#include "core/workspace.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>

namespace vt {
namespace {

constexpr std::size_t header_line_buffer = 2048;

std::optional<double> to_double(std::string_view s)
{
  double v = 0.0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first unusable character, so "12.5Hz" reads as 12.5; no leading blank
  // or '+' is accepted, and inf or nan are refused.
  if (ptr == s.data() || ec != std::errc() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<long long> to_integer(std::string_view s)
{
  long long v = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // A value overflowing long long gives nullopt; "1.5" reads as 1.
  if (ptr == s.data() || ec != std::errc()) return std::nullopt;
  return v;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

std::string jeol_header_path(std::string_view data_path)
{
  // The last four characters go whatever they are; a path shorter than four gives just ".hdr".
  const std::size_t keep = data_path.size() >= 4 ? data_path.size() - 4 : 0;
  return std::string(data_path.substr(0, keep)) + ".hdr";
}

bool apply_jeol_header_line(JeolHeaderValues& v, std::string_view line)
{
  // The token after the key is the value and a third, if present, its unit.
  const auto t = split_tokens(line, "= \t;[]");
  if (t.size() < 2) return false;
  const std::string_view key = t[0];
  const std::string_view unit = t.size() > 2 ? t[2] : std::string_view{};
  if (key == "title") {
    // Blanks separate tokens, so only the title's first word is kept; trailing whitespace such as
    // a carriage return is trimmed.
    std::string title(t[1]);
    while (!title.empty() && std::isspace(static_cast<unsigned char>(title.back()))) title.pop_back();
    v.title = title;
    return true;
  }
  if (key == "x_curr_points") {
    // An unparsable count leaves points unchanged but still counts as a used key.
    if (const auto n = to_integer(t[1])) v.points = *n;
    return true;
  }
  // For the keys below, a missing or non-finite value leaves the field unchanged yet returns true;
  // only an unknown key returns false.
  const auto value = to_double(t[1]);
  if (key == "x_sweep") {
    if (value) v.sweep = *value, v.sweep_unit = std::string(unit);
  } else if (key == "x_offset") {
    if (value) v.offset = *value, v.offset_unit = std::string(unit);
  } else if (key == "x_freq") {
    if (value) v.freq = *value;
  } else if (key == "x_start") {
    if (value) v.start = *value, v.has_start = true;
  } else if (key == "x_stop") {
    if (value) v.stop = *value, v.has_stop = true;
  } else {
    return false;
  }
  return true;
}

double jeol_to_hz(double value, std::string_view unit, double freq_mhz)
{
  // Units match by exact spelling: 10 ppm at 400 MHz gives 4000 Hz, 5 kHz gives 5000, and "khz"
  // counts as Hz.
  if (unit == "ppm" || unit == "PPM") return value * freq_mhz;
  if (unit == "kHz" || unit == "KHZ" || unit == "KHz") return value * 1000.0;
  return value;
}

std::int32_t jeol_spectrum_size(long long n)
{
  constexpr std::int32_t largest = std::int32_t{1} << 30;
  // Above 2^30 the size saturates, so the doubling below cannot overflow; n 3000 gives 4096.
  if (n > largest) return largest;
  std::int32_t size = 64;
  while (size < n) size <<= 1;
  return size;
}

bool apply_jeol_header(DataSet& d, const JeolHeaderValues& v)
{
  // Two values a complex point, saturated before the product can overflow.
  const long long td = std::clamp(v.points, 0LL, static_cast<long long>(INT32_MAX / 2)) * 2;
  const double sweep = jeol_to_hz(v.sweep, v.sweep_unit, v.freq);
  const double offset = jeol_to_hz(v.offset, v.offset_unit, v.freq);
  const std::int32_t si = jeol_spectrum_size(td);
  // Sweep 5000 Hz with offset 1000 Hz puts the left edge at 3500 Hz.
  d.F2LeftHz = sweep / 2.0 + offset;
  // si is at least 64, so the divisor is never zero.
  d.F2HzPerPoint = sweep / (si - 1);
  for (auto* r : {&d.F2Data, &d.F2Proc}) {
    r->TD = static_cast<std::int32_t>(td);
    r->SFO1 = v.freq;
    r->SI = si;
    // sweep / 2 - F2LeftHz equals -offset, so SF is freq minus the offset in MHz.
    r->SF = v.freq + (sweep / 2.0 - d.F2LeftHz) * 1e-6;
    // OFFSET is the left edge in ppm, Hz over MHz; SW below is the sweep in ppm.
    r->OFFSET = static_cast<float>(d.F2LeftHz / v.freq);
    r->SW = sweep / v.freq;
  }
  // An empty title keeps the previous one; a longer one is cut to 79 characters.
  if (!v.title.empty()) d.Title = v.title.substr(0, 79);
  d.AcqMode = acq_simultaneous;
  d.params_read = true;
  // The sweep the acquisition times imply; only a file that gives both times can be checked.
  if (!v.has_start || !v.has_stop || v.points < 2) return false;
  // Start 0, stop 1.023 and 1024 points give dwell 0.001 and a rate of 1000. Only a rate above the
  // sweep by more than 0.1 returns true; a lower one does not.
  const double dwell = (v.stop - v.start) / static_cast<double>(v.points - 1);
  return dwell > 0.0 && 1.0 / dwell - sweep > 0.1;
}

int read_jeol_header(Workspace& ws, const std::filesystem::path& data_path)
{
  const std::string header = jeol_header_path(data_path.string());
  std::error_code ec;
  // A missing header returns 0 without a message.
  if (!std::filesystem::is_regular_file(header, ec)) return 0;
  LineReader reader(header, header_line_buffer);
  if (!reader.is_open()) return 0;
  JeolHeaderValues v;
  std::string line;
  while (reader.next(line)) apply_jeol_header_line(v, line);
  // Without a frequency and a sweep there is no scale to build.
  if (!(v.freq > 0.0) || !(jeol_to_hz(v.sweep, v.sweep_unit, v.freq) > 0.0)) return 0;
  // The records are filled before the result is tested, so they hold the header values even when
  // the warning shows.
  if (apply_jeol_header(ws.data, v))
    ws.platform.message(Icon::none, "WARNING: SW derived from AQ differs from x_sweep in parameters");
  return 1;
}

long long read_jeol_data(Workspace& ws, const std::filesystem::path& data_path)
{
  auto& d = ws.data;
  // Freed first, so every return of 0 or -1 leaves no old FID behind.
  free_raw_fid(d);
  std::error_code ec;
  const bool regular = std::filesystem::is_regular_file(data_path, ec);
  const auto size = regular ? std::filesystem::file_size(data_path, ec) : 0;
  // A file_size error sets ec, which leaves f null and reports as an open error.
  std::unique_ptr<std::FILE, FileCloser> f(regular && !ec ? std::fopen(data_path.c_str(), "rb") : nullptr);
  if (!f) {
    ws.platform.message(Icon::none, "Error opening JEOL fid file");
    return -1;
  }
  const long long td = d.F2Data.TD;
  // A short file gives the values it holds; nothing is allocated beyond them.
  const std::size_t held = static_cast<std::size_t>(size / 8);
  const std::size_t n = td <= 0 ? 0 : std::min(static_cast<std::size_t>(td), held);
  if (n == 0) return 0;
  if (n < static_cast<std::size_t>(td)) {
    ws.platform.message(Icon::none, "JEOL fid file holds " + std::to_string(n) + " of " + std::to_string(td) + " values");
    // The spectrum follows the values there are, not the header's claim (which may ask for
    // gigabytes beside a file of a few bytes); the sweep stays what it was.
    const std::int32_t si = jeol_spectrum_size(static_cast<long long>(n));
    // SI 32768 with n 1000 gives si 1024, and Hz per point grows by 32767/1023 so the covered
    // sweep is unchanged; SI only ever shrinks here.
    if (si < d.F2Data.SI && d.F2Data.SI > 1) {
      d.F2HzPerPoint = d.F2HzPerPoint * (d.F2Data.SI - 1) / (si - 1);
      d.F2Data.SI = d.F2Proc.SI = si;
    }
  }
  try {
    d.raw_fid.f64.allocate(n);
  } catch (const std::bad_alloc&) {
    free_raw_fid(d);
    return -1;
  }
  unsigned char bytes[8];
  for (std::size_t k = 0; k < n; ++k) {
    // A short read stops the loop, leaving later values unwritten, yet n * 8 is still returned.
    if (std::fread(bytes, 1, 8, f.get()) != 8) break;
    std::uint64_t u = 0;
    // Bytes are assembled most significant first, the file's big-endian order, whatever the host's
    // order.
    for (unsigned char b : bytes) u = (u << 8) | b;
    const double v = std::bit_cast<double>(u);
    d.raw_fid.f64[k] = std::isfinite(v) ? v : 0.0;
  }
  return static_cast<long long>(n * 8);
}

} // namespace vt
