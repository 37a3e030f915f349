#include "import/processed_files.h"

#include "core/spectrum_ops.h"
#include "core/text_file.h"
#include "core/workspace.h"
#include "import/bruker_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace vt {
namespace {

constexpr std::size_t par_line_buffer = 256;
constexpr std::string_view par_delimiters = "= \t:;,";
// Values encoded or decoded per step of a binary file.
constexpr std::size_t chunk_values = 16384;

// Returned when the par file is missing or says nothing a spectrum could be built from.
constexpr int par_unusable = -4;

bool processed_format(const DataSet& d)
{
  return d.DataFormat == format_bruker || d.DataFormat == format_varian;
}

std::string file_in_dir(const Workspace& ws, const char* name)
{
  return ws.data.DataDir + name;
}

int saturate_count(std::size_t n)
{
  return n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

// Fixed notation with six decimals, as "%f" prints in the C locale. snprintf would follow the
// process locale, and a decimal comma would be split off as a token delimiter when read back.
std::string fixed6(double v)
{
  std::array<char, 512> buf{};
  const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, 6);
  if (ec != std::errc()) return "0.000000";
  return std::string(buf.data(), end);
}

// A reference frequency as "%f" prints it when six decimals hold it exactly, else with as many
// decimals as it takes to read back the same value: a calibrated SF rounded to 1e-6 MHz would
// move the axis by up to half a hertz when the data set is opened again.
std::string reference_text(double v)
{
  const std::string short_form = fixed6(v);
  const auto back = parse_bruker_double(short_form);
  if (back && *back == v) return short_form;
  std::array<char, 512> buf{};
  const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
  if (ec != std::errc()) return short_form;
  return std::string(buf.data(), end);
}

std::string time_and_date_line()
{
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char clock[16] = "";
  char date[16] = "";
  std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
  std::strftime(date, sizeof date, "%m/%d/%y", &local);
  return std::string("## ") + clock + "   " + date + "\n";
}

void put_le32(char* out, std::int32_t v)
{
  const auto u = static_cast<std::uint32_t>(v);
  for (int b = 0; b < 4; ++b) out[b] = static_cast<char>((u >> (8 * b)) & 0xffu);
}

std::int32_t get_le32(const unsigned char* p)
{
  const std::uint32_t u = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                          std::uint32_t{p[3]} << 24;
  return static_cast<std::int32_t>(u);
}

// Writes values as little-endian 32-bit integers to a temporary file beside path and renames it
// into place, encoding a chunk at a time so a large matrix is never held twice.
bool write_int32_file(const std::filesystem::path& path, std::span<const std::int32_t> values)
{
  AtomicFile out(path);
  std::array<char, chunk_values * 4> bytes;
  for (std::size_t done = 0; done < values.size();) {
    const std::size_t n = std::min(chunk_values, values.size() - done);
    for (std::size_t i = 0; i < n; ++i) put_le32(bytes.data() + 4 * i, values[done + i]);
    if (!out.write(bytes.data(), 4 * n)) return false;
    done += n;
  }
  return out.commit();
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Only regular files: a directory opens with fopen on Linux, and a device such as /dev/zero
// would never end.
FilePtr open_regular(const std::filesystem::path& path)
{
  return FilePtr(open_regular_file(path));
}

// Fills out from the file's little-endian values until either ends; returns the values read.
// Values past the end of a short file stay as they were.
std::size_t read_int32_values(std::FILE* f, std::span<std::int32_t> out)
{
  std::array<unsigned char, chunk_values * 4> bytes;
  std::size_t done = 0;
  while (done < out.size()) {
    const std::size_t want = std::min(chunk_values, out.size() - done);
    const std::size_t got = std::fread(bytes.data(), 4, want, f);
    for (std::size_t i = 0; i < got; ++i) out[done + i] = get_le32(bytes.data() + 4 * i);
    done += got;
    if (got < want) break;
  }
  return done;
}

// What a par file states; an absent line leaves its value unset.
struct ParValues {
  std::optional<std::int32_t> size;
  std::optional<std::int32_t> size_f1;
  std::optional<double> sf;
  std::optional<double> sf_f1;
  std::optional<double> scale_factor;
};

bool usable_size(std::int32_t n)
{
  // A one-point axis would divide by zero in the point spacing.
  return n >= 2 && static_cast<std::size_t>(n) <= max_buffer_elements;
}

// Reads the keys of a par file. nullopt when it cannot be opened or a key it has carries a value
// that no spectrum could have.
std::optional<ParValues> read_par(const std::filesystem::path& path)
{
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  LineReader reader(path, par_line_buffer);
  if (!reader.is_open()) return std::nullopt;
  ParValues v;
  bool garbage = false;
  std::string line;
  while (reader.next(line)) {
    const auto tokens = split_tokens(line, par_delimiters);
    if (tokens.empty()) continue;
    const std::string_view key = tokens[0];
    const std::string_view value = tokens.size() > 1 ? tokens[1] : std::string_view{};
    auto take_size = [&](std::optional<std::int32_t>& into) {
      const auto n = parse_bruker_int(value);
      if (!n || !usable_size(*n)) garbage = true;
      else into = *n;
    };
    auto take_positive = [&](std::optional<double>& into) {
      const auto x = parse_bruker_double(value);
      if (!x || !(*x > 0.0)) garbage = true;
      else into = *x;
    };
    if (key == "size") take_size(v.size);
    else if (key == "size_f1") take_size(v.size_f1);
    else if (key == "sf") take_positive(v.sf);
    else if (key == "sf_f1") take_positive(v.sf_f1);
    else if (key == "scale_factor") take_positive(v.scale_factor);
  }
  if (garbage) return std::nullopt;
  return v;
}

// Files written before references kept every digit hold six decimals, so a reference with more
// digits reads back slightly different; that is the same reference, not a new one.
bool reference_changed(double written, double current)
{
  if (written == current) return false;
  const auto printed = parse_bruker_double(fixed6(current));
  return !(printed && *printed == written);
}

double left_hz(const ParamRecord& data, double sf)
{
  return data.SW * data.SFO1 / 2.0 + (data.SFO1 - sf) * 1'000'000.0;
}

void set_f2_reference(Workspace& ws, double sf)
{
  auto& d = ws.data;
  d.F2Data.SF = sf;
  d.F2Proc.SF = sf;
  d.F2LeftHz = left_hz(d.F2Data, sf);
  ws.display.PlotLeftHz = d.F2LeftHz;
  ws.display.PlotRightHz = d.F2LeftHz - d.F2Data.SW * d.F2Data.SFO1;
}

void set_f1_reference(Workspace& ws, double sf)
{
  auto& d = ws.data;
  d.F1Data.SF = sf;
  d.F1Proc.SF = sf;
  d.F1LeftHz = left_hz(d.F1Data, sf);
  ws.display.PlotF1LeftHz = d.F1LeftHz;
  ws.display.PlotF1RightHz = d.F1LeftHz - d.F1Data.SW * d.F1Data.SFO1;
}

double hz_per_point(const ParamRecord& data, std::int32_t size)
{
  return data.SFO1 * data.SW / (size - 1);
}

// The first values of a spectrum array, at most SI.
std::span<const std::int32_t> first_si(const Buffer<std::int32_t>& b, std::int32_t si)
{
  if (!b.present() || si <= 0) return {};
  return b.span().first(std::min(b.size(), static_cast<std::size_t>(si)));
}

std::size_t read_into(std::FILE* f, Buffer<std::int32_t>& b, std::int32_t si)
{
  if (!b.present() || si <= 0) return 0;
  return read_int32_values(f, b.span().first(std::min(b.size(), static_cast<std::size_t>(si))));
}

} // namespace

int write_processed_1d(Workspace& ws)
{
  const auto& d = ws.data;
  if (!processed_format(d)) return -1;

  std::string par = "## Veltrosan 2.2 1D parameters for: " + d.DataDir + "\n";
  par += time_and_date_line();
  par += "size = " + std::to_string(d.F2Data.SI) + "\n";
  par += "sf = " + reference_text(d.F2Data.SF) + "\n";
  par += "scale_factor= " + fixed6(ws.proc.transform_divisor) + "\n";
  if (!write_file_atomically(file_in_dir(ws, "1D_par"), par)) return -4;

  const auto re = first_si(d.SpecRe, d.F2Data.SI);
  if (!write_int32_file(file_in_dir(ws, "1D_real"), re)) return -2;
  const auto im = first_si(d.SpecIm, d.F2Data.SI);
  if (!write_int32_file(file_in_dir(ws, "1D_imag"), im)) return -3;
  return saturate_count(re.size() + im.size());
}

int read_processed_1d(Workspace& ws)
{
  auto& d = ws.data;
  if (!processed_format(d)) return -1;
  const auto par = read_par(file_in_dir(ws, "1D_par"));
  if (!par) return par_unusable;
  // Both data files are opened before anything changes, so a failed read leaves the data set
  // as the raw-data load made it.
  const auto real_file = open_regular(file_in_dir(ws, "1D_real"));
  if (!real_file) return -2;
  const auto imag_file = open_regular(file_in_dir(ws, "1D_imag"));
  if (!imag_file) return -3;

  ws.proc.transform_divisor = par->scale_factor.value_or(1.0);
  if (par->size && *par->size != d.F2Data.SI) {
    d.F2Data.SI = *par->size;
    d.F2HzPerPoint = hz_per_point(d.F2Data, *par->size);
    free_spectrum_arrays(d);
    alloc_spectrum_arrays(ws);
  }
  if (par->sf && reference_changed(*par->sf, d.F2Data.SF)) set_f2_reference(ws, *par->sf);

  std::size_t count = read_into(real_file.get(), d.SpecRe, d.F2Data.SI);
  count += read_into(imag_file.get(), d.SpecIm, d.F2Data.SI);
  return saturate_count(count);
}

int write_processed_2d(Workspace& ws)
{
  const auto& d = ws.data;
  if (!processed_format(d)) return -1;
  ws.platform.progress_2d("Saving processed data to disk", 4, 0);

  std::string par = "## Veltrosan 2.2 2D parameters for: " + d.DataDir + "\n";
  par += time_and_date_line();
  par += "size= " + std::to_string(d.F2Data.SI) + "\n";
  par += "size_f1= " + std::to_string(d.F1Data.SI) + "\n";
  par += "sf= " + reference_text(d.F2Data.SF) + "\n";
  par += "sf_f1= " + reference_text(d.F1Data.SF) + "\n";
  if (!write_file_atomically(file_in_dir(ws, "2D_par"), par)) return -4;

  const std::array<std::pair<const Grid<std::int32_t>*, const char*>, 4> matrices{
    {{&d.RR, "2D_rr"}, {&d.RI, "2D_ri"}, {&d.IR, "2D_ir"}, {&d.II, "2D_ii"}}};
  std::size_t count = 0;
  for (const auto& [m, name] : matrices) {
    const std::filesystem::path path = file_in_dir(ws, name);
    if (!m->present()) {
      // A file left from an earlier save would otherwise be read back as this matrix.
      std::error_code ec;
      if (std::filesystem::is_regular_file(path, ec)) std::filesystem::remove(path, ec);
      continue;
    }
    if (write_int32_file(path, m->span())) count += m->span().size();
  }
  return saturate_count(count);
}

int read_processed_2d(Workspace& ws)
{
  auto& d = ws.data;
  if (!processed_format(d)) return -1;
  ws.platform.progress_2d("Loading processed data", 5, 0);
  const auto par = read_par(file_in_dir(ws, "2D_par"));
  if (!par) return par_unusable;
  // The sizes the matrices will get must be allocatable before anything is released.
  const long long cols = par->size.value_or(d.F2Data.SI);
  const long long rows = par->size_f1.value_or(d.F1Data.SI);
  if (cols <= 0 || rows <= 0 || static_cast<unsigned long long>(rows) > max_buffer_elements / cols)
    return par_unusable;

  free_all_2d(d);
  if (par->size && *par->size != d.F2Data.SI) {
    d.F2Data.SI = *par->size;
    d.F2HzPerPoint = hz_per_point(d.F2Data, *par->size);
  }
  if (par->size_f1 && *par->size_f1 != d.F1Data.SI) {
    d.F1Data.SI = *par->size_f1;
    d.F1HzPerPoint = hz_per_point(d.F1Data, *par->size_f1);
  }
  if (par->sf && reference_changed(*par->sf, d.F2Data.SF)) set_f2_reference(ws, *par->sf);
  if (par->sf_f1 && reference_changed(*par->sf_f1, d.F1Data.SF)) set_f1_reference(ws, *par->sf_f1);

  alloc_2d(ws, d.F1Data.SI, d.F2Data.SI);
  const std::array<std::pair<Grid<std::int32_t>*, const char*>, 4> matrices{
    {{&d.RR, "2D_rr"}, {&d.RI, "2D_ri"}, {&d.IR, "2D_ir"}, {&d.II, "2D_ii"}}};
  std::size_t count = 0;
  for (const auto& [m, name] : matrices) {
    const auto file = open_regular(file_in_dir(ws, name));
    if (file) count += read_int32_values(file.get(), m->span());
    else if (m != &d.RR) m->release();  // the real part stays, zeroed
  }
  return saturate_count(count);
}

} // namespace vt
