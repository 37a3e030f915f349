#include "import/processed_files.h"

#include "core/spectrum_ops.h"
#include "core/text_file.h"
#include "core/workspace.h"
#include "numeric/checksum.h"
#include "import/bruker_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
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
// Returned when the data files are not the generation their par file names.
constexpr int data_mismatch = -5;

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

// One data file of a save, written under its temporary name with its size and checksum, waiting
// for the par file that names them.
struct PendingFile {
  std::string name;
  int failure;  // the result code when this file cannot be written
  std::unique_ptr<AtomicFile> file;
  std::uintmax_t bytes = 0;
  std::uint32_t crc = 0;
};

// Encodes values as little-endian 32-bit integers a chunk at a time, so a large matrix is never
// held twice; false when the file could not be written completely.
bool write_int32_values(PendingFile& out, std::span<const std::int32_t> values)
{
  std::array<char, chunk_values * 4> bytes;
  for (std::size_t done = 0; done < values.size();) {
    const std::size_t n = std::min(chunk_values, values.size() - done);
    for (std::size_t i = 0; i < n; ++i) put_le32(bytes.data() + 4 * i, values[done + i]);
    const auto chunk = std::span(reinterpret_cast<const unsigned char*>(bytes.data()), 4 * n);
    if (!out.file->write(chunk.data(), chunk.size())) return false;
    out.crc = crc32(chunk, out.crc);
    out.bytes += chunk.size();
    done += n;
  }
  return out.file->finish();
}

PendingFile pending_file(const Workspace& ws, const char* name, int failure)
{
  return PendingFile{name, failure, std::make_unique<AtomicFile>(ws.data.DataDir + name)};
}

// The line after the par keys that ties the par file to this generation of its data files.
std::string check_line(const std::vector<PendingFile>& files)
{
  std::string line = "check =";
  for (const auto& f : files) {
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(f.crc));
    line += " " + f.name + " " + std::to_string(f.bytes) + " " + crc;
  }
  return line + "\n";
}

// Writes the par file, then renames the data files into place and the par file last: until the
// par file is renamed, the previous par file names the previous data files, and a reader sees
// the mismatch. 0, or the failure code of the file that could not be written.
int commit_generation(std::vector<PendingFile>& files, const std::filesystem::path& par_path, const std::string& par)
{
  AtomicFile par_file(par_path);
  if (!par_file.write(par.data(), par.size()) || !par_file.finish()) return par_unusable;
  for (auto& f : files)
    if (!f.file->commit()) return f.failure;
  return par_file.commit() ? 0 : par_unusable;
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
  // From the check line: size in bytes and CRC-32 of each data file of the generation. Par
  // files written before it have none and are checked by size alone.
  struct DataCheck {
    std::uintmax_t bytes = 0;
    std::uint32_t crc = 0;
  };
  std::optional<std::map<std::string, DataCheck, std::less<>>> check;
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
    else if (key == "check") {
      auto& check = v.check.emplace();
      if ((tokens.size() - 1) % 3 != 0) garbage = true;
      for (std::size_t i = 1; i + 2 < tokens.size(); i += 3) {
        std::uintmax_t bytes = 0;
        std::uint32_t crc = 0;
        const auto b = tokens[i + 1], c = tokens[i + 2];
        const auto rb = std::from_chars(b.data(), b.data() + b.size(), bytes);
        const auto rc = std::from_chars(c.data(), c.data() + c.size(), crc, 16);
        if (rb.ec != std::errc() || rb.ptr != b.data() + b.size() || rc.ec != std::errc() ||
            rc.ptr != c.data() + c.size())
          garbage = true;
        else check[std::string(tokens[i])] = {bytes, crc};
      }
    }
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

// Whether a data file is the one its par file describes, checked before anything is allocated
// or changed: its size must be full_bytes (or 0 where an empty file stands for an absent part),
// and with a check line its size and checksum must be those recorded.
enum class DataFileState { good, missing, mismatch };

DataFileState verify_data_file(const std::filesystem::path& path, const std::string& name, const ParValues& par,
                               std::uintmax_t full_bytes, bool may_be_empty)
{
  const ParValues::DataCheck* recorded = nullptr;
  if (par.check) {
    const auto it = par.check->find(name);
    // A file the generation does not name is a leftover of an older one.
    if (it == par.check->end()) return DataFileState::missing;
    recorded = &it->second;
  }
  const auto file = open_regular(path);
  if (!file) return DataFileState::missing;
  struct stat st {};
  if (::fstat(::fileno(file.get()), &st) != 0) return DataFileState::mismatch;
  const auto bytes = static_cast<std::uintmax_t>(st.st_size);
  if (bytes != full_bytes && !(may_be_empty && bytes == 0)) return DataFileState::mismatch;
  if (!recorded) return DataFileState::good;
  if (recorded->bytes != bytes) return DataFileState::mismatch;
  std::array<unsigned char, chunk_values * 4> chunk;
  std::uint32_t crc = 0;
  while (const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file.get()))
    crc = crc32(std::span(chunk.data(), got), crc);
  return crc == recorded->crc && !std::ferror(file.get()) ? DataFileState::good : DataFileState::mismatch;
}

void report_mismatch(Workspace& ws, const char* files, const char* par, const char* consequence)
{
  ws.platform.message(Icon::warning, std::string(files) + " do not match " + par +
                                         " (an interrupted or failed save):\n" + consequence);
}

} // namespace

int write_processed_1d(Workspace& ws)
{
  const auto& d = ws.data;
  if (!processed_format(d)) return -1;

  std::vector<PendingFile> files;
  files.push_back(pending_file(ws, "1D_real", -2));
  if (!write_int32_values(files.back(), first_si(d.SpecRe, d.F2Data.SI))) return -2;
  files.push_back(pending_file(ws, "1D_imag", -3));
  if (!write_int32_values(files.back(), first_si(d.SpecIm, d.F2Data.SI))) return -3;

  std::string par = "## Veltrosan 2.2 1D parameters for: " + d.DataDir + "\n";
  par += time_and_date_line();
  par += "size = " + std::to_string(d.F2Data.SI) + "\n";
  par += "sf = " + reference_text(d.F2Data.SF) + "\n";
  par += "scale_factor= " + fixed6(ws.proc.transform_divisor) + "\n";
  par += check_line(files);
  if (const int failed = commit_generation(files, file_in_dir(ws, "1D_par"), par)) return failed;
  return saturate_count((files[0].bytes + files[1].bytes) / 4);
}

int read_processed_1d(Workspace& ws)
{
  auto& d = ws.data;
  if (!processed_format(d)) return -1;
  const auto par = read_par(file_in_dir(ws, "1D_par"));
  if (!par) return par_unusable;
  // Both data files are checked and opened before anything changes, so a failed read leaves
  // the data set as the raw-data load made it.
  const std::int32_t size = par->size.value_or(d.F2Data.SI);
  if (!usable_size(size)) return par_unusable;
  const auto full = static_cast<std::uintmax_t>(size) * 4;
  const auto real_state = verify_data_file(file_in_dir(ws, "1D_real"), "1D_real", *par, full, false);
  const auto imag_state = verify_data_file(file_in_dir(ws, "1D_imag"), "1D_imag", *par, full, true);
  if (real_state == DataFileState::mismatch || imag_state == DataFileState::mismatch) {
    report_mismatch(ws, "1D_real and 1D_imag", "1D_par", "the raw FID is shown instead");
    return data_mismatch;
  }
  const auto real_file = open_regular(file_in_dir(ws, "1D_real"));
  if (real_state != DataFileState::good || !real_file) return -2;
  const auto imag_file = open_regular(file_in_dir(ws, "1D_imag"));
  if (imag_state != DataFileState::good || !imag_file) return -3;

  ws.proc.transform_divisor = par->scale_factor.value_or(1.0);
  if (size != d.F2Data.SI) {
    d.F2Data.SI = size;
    d.F2HzPerPoint = hz_per_point(d.F2Data, size);
    free_spectrum_arrays(d);
    alloc_spectrum_arrays(ws);
  }
  if (par->sf && reference_changed(*par->sf, d.F2Data.SF)) set_f2_reference(ws, *par->sf);

  std::size_t count = read_into(real_file.get(), d.SpecRe, d.F2Data.SI);
  count += read_into(imag_file.get(), d.SpecIm, d.F2Data.SI);
  return saturate_count(count);
}

namespace {

struct MatrixFile {
  Grid<std::int32_t> DataSet::*matrix;
  const char* name;
};

constexpr std::array<MatrixFile, 4> matrix_files{
  {{&DataSet::RR, "2D_rr"}, {&DataSet::RI, "2D_ri"}, {&DataSet::IR, "2D_ir"}, {&DataSet::II, "2D_ii"}}};

} // namespace

int write_processed_2d(Workspace& ws)
{
  const auto& d = ws.data;
  if (!processed_format(d)) return -1;
  ws.platform.progress_2d("Saving processed data to disk", 4, 0);

  std::vector<PendingFile> files;
  std::vector<std::filesystem::path> absent;
  for (const auto& [matrix, name] : matrix_files) {
    const auto& m = d.*matrix;
    if (!m.present()) {
      absent.push_back(file_in_dir(ws, name));
      continue;
    }
    files.push_back(pending_file(ws, name, -2));
    if (!write_int32_values(files.back(), m.span())) return -2;
  }

  std::string par = "## Veltrosan 2.2 2D parameters for: " + d.DataDir + "\n";
  par += time_and_date_line();
  par += "size= " + std::to_string(d.F2Data.SI) + "\n";
  par += "size_f1= " + std::to_string(d.F1Data.SI) + "\n";
  par += "sf= " + reference_text(d.F2Data.SF) + "\n";
  par += "sf_f1= " + reference_text(d.F1Data.SF) + "\n";
  par += check_line(files);
  if (const int failed = commit_generation(files, file_in_dir(ws, "2D_par"), par)) return failed;
  // A matrix file left from an earlier save is not part of this generation; readers of older
  // par files would take it for this matrix.
  for (const auto& path : absent) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) std::filesystem::remove(path, ec);
  }
  std::uintmax_t bytes = 0;
  for (const auto& f : files) bytes += f.bytes;
  return saturate_count(bytes / 4);
}

int read_processed_2d(Workspace& ws)
{
  auto& d = ws.data;
  if (!processed_format(d)) return -1;
  ws.platform.progress_2d("Loading processed data", 5, 0);
  const auto par = read_par(file_in_dir(ws, "2D_par"));
  if (!par) return par_unusable;
  // The sizes the matrices will get must be allocatable, and the files must hold them, before
  // anything is released.
  const long long cols = par->size.value_or(d.F2Data.SI);
  const long long rows = par->size_f1.value_or(d.F1Data.SI);
  if (cols <= 0 || rows <= 0 || static_cast<unsigned long long>(rows) > max_buffer_elements / cols)
    return par_unusable;
  const auto full = static_cast<std::uintmax_t>(rows) * static_cast<std::uintmax_t>(cols) * 4;
  std::array<DataFileState, matrix_files.size()> states{};
  for (std::size_t i = 0; i < matrix_files.size(); ++i) {
    states[i] = verify_data_file(file_in_dir(ws, matrix_files[i].name), matrix_files[i].name, *par, full, false);
    if (states[i] == DataFileState::mismatch) {
      report_mismatch(ws, "2D_rr, 2D_ri, 2D_ir and 2D_ii", "2D_par", "the processed 2D data were not loaded");
      return data_mismatch;
    }
  }
  // Without the real matrix there is nothing to show, and nothing vouches for the sizes.
  if (states[0] != DataFileState::good) return -2;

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
  std::size_t count = 0;
  for (std::size_t i = 0; i < matrix_files.size(); ++i) {
    auto& m = d.*matrix_files[i].matrix;
    const auto file = states[i] == DataFileState::good ? open_regular(file_in_dir(ws, matrix_files[i].name)) : nullptr;
    if (file) count += read_int32_values(file.get(), m.span());
    else m.release();
  }
  return saturate_count(count);
}

} // namespace vt
