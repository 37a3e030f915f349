#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

struct Workspace;

// JEOL Delta (.jdf): one binary file holding a fixed header, a parameter section and the data
// as float64 (or float32) values, one section per real/imaginary component.

// Parameters and data of a 1D file into the data set: 1 on success, 0 after a message.
int read_jeol_delta(Workspace& ws, const std::filesystem::path& path);
// The FID alone into the raw FID, parameters untouched: bytes read, -1 on failure.
long long read_jeol_delta_fid(Workspace& ws, const std::filesystem::path& path);

// --- kernels ---

// What the fixed header says about the layout (the header itself is always big-endian).
struct JdfHeader {
  bool little_endian = false;   // of the parameter and data sections
  int dimensions = 0;
  int data_format = 0;          // 1 = One_D, 2 = Two_D, 12 = Small_Two_D, …
  bool float32 = false;         // else float64
  std::uint8_t axis_type[8] = {};  // 1 real, 3 complex, 4 real-complex
  std::uint32_t points[8] = {};
  double base_freq_mhz[8] = {};
  std::string title;
  std::uint32_t param_start = 0;
  std::uint32_t param_length = 0;
  std::uint32_t data_start = 0;
  std::uint64_t data_length = 0;
};

// One parameter of the parameter section. Numbers carry their unit: value_si is the value with
// the unit prefix applied (kHz -> Hz); unit is the base unit code (13 Hz, 26 ppm, 28 s).
struct JdfParam {
  std::string name;  // as stored, upper or lower case
  enum class Kind { text, integer, number, other } kind = Kind::other;
  std::string text;
  double value_si = 0.0;
  int unit = 0;
};

inline constexpr std::size_t jdf_header_bytes = 1360;

// The header of a file image; nullopt with the reason in `error` when the file is not a JEOL
// Delta file or its header points outside the file.
std::optional<JdfHeader> parse_jdf_header(std::span<const unsigned char> file, std::string& error);
// The parameter section; every record lies inside the file (the rest is ignored).
std::vector<JdfParam> parse_jdf_params(std::span<const unsigned char> file, const JdfHeader& header);
// Digital-filter group delay in points from the "orders" text (number of stages, then the order
// of each) and the "factors" text (the decimation of each stage); 0 when they do not fit.
double jdf_group_delay(std::string_view orders, std::string_view factors);

} // namespace vt
