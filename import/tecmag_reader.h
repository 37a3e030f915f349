#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace vt {

struct Workspace;

// Tecmag NTNMR (.tnt) files: a fixed little-endian header and 32-bit float data, 1D or 2D.

// By program mode: the first FID into the raw FID (1D), or every FID into the raw 2D rows (2D).
// Returns the bytes of data read; 0 when nothing was read. Traces to errlog_tm.txt in ws.work_dir.
long long read_tecmag(Workspace& ws, const std::filesystem::path& path);
long long read_tecmag_1d(Workspace& ws, const std::filesystem::path& path);
long long read_tecmag_2d(Workspace& ws, const std::filesystem::path& path);

// --- kernels ---

inline constexpr std::size_t tecmag_data_offset = 1056;

// The header fields the reader uses or logs.
struct TecmagHeader {
  std::array<std::int32_t, 4> npts{};
  std::array<std::int32_t, 4> actual_points{};
  std::int32_t acq_points = 0;
  std::int32_t scans = 0;
  std::int32_t actual_scans = 0;
  double field = 0.0;
  std::array<double, 4> ob_freq{};
  std::array<double, 4> base_freq{};
  std::array<double, 4> offset_freq{};
  double ref_freq = 0.0;
  double nmr_freq = 0.0;
  std::array<double, 4> sw{};
  std::array<double, 4> dwell{};
  double filter = 0.0;
  double experiment_time = 0.0;
  double acquisition_time = 0.0;
  std::string date;     // texts up to their first 0 byte
  std::string nucleus;
  std::string text;
};

// Decodes the first tecmag_data_offset bytes of a file.
TecmagHeader decode_tecmag_header(const unsigned char* bytes);
// "  date   nucleus   text", each without leading and trailing white space.
std::string tecmag_title(const TecmagHeader& h);

} // namespace vt
