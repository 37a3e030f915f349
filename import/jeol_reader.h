#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vt {

struct Workspace;
struct DataSet;

// JEOL generic data: a text header "<name>.hdr" beside the data file "<name>.bin" of big-endian
// float64 values, real and imaginary interleaved.

// The header file into the F2 records: 1 after reading, 0 when it cannot be opened.
int read_jeol_header(Workspace& ws, const std::filesystem::path& data_path);
// TD values of the data file into the raw float64 FID: the bytes read, 0 when the file holds
// none, -1 after "Error opening JEOL fid file".
long long read_jeol_data(Workspace& ws, const std::filesystem::path& data_path);

// --- kernels ---

// The header's name: the data path less its last four characters (".bin"), then ".hdr".
std::string jeol_header_path(std::string_view data_path);

// What the header lines gave, before the units are applied.
struct JeolHeaderValues {
  long long points = 0;  // x_curr_points
  double sweep = 0.0;
  std::string sweep_unit;
  double freq = 0.0;  // MHz
  double offset = 0.0;
  std::string offset_unit;
  double start = 0.0;
  double stop = 0.0;
  bool has_start = false;
  bool has_stop = false;
  std::string title;
};

// Applies one header line; false when its key is not one the reader uses.
bool apply_jeol_header_line(JeolHeaderValues& v, std::string_view line);
// A sweep or offset in Hz by its unit token: "ppm"/"PPM" times the observe frequency,
// "kHz"/"KHZ"/"KHz" times 1000, anything else Hz.
double jeol_to_hz(double value, std::string_view unit, double freq_mhz);
// The converted header into the F2 records, the frequency scale and AcqMode. True when the
// acquisition time disagrees with the sweep (the caller warns).
bool apply_jeol_header(DataSet& ds, const JeolHeaderValues& v);

// Smallest power of two that is at least n and at least 64.
std::int32_t jeol_spectrum_size(long long n);

} // namespace vt
