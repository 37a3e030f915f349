#pragma once

#include "exchange/input_files.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vt::exchange {

// The whole of a file or stream, or nullopt when it cannot be read; inputs larger than
// max_bytes are refused.
inline constexpr std::size_t max_input_bytes = 1 << 20;
std::optional<std::string> read_stream(std::FILE* in);
std::optional<std::string> read_file(const std::filesystem::path& path);

// The spectrum of a job, tallest point 1.
std::vector<double> normalised_spectrum(const Job& job);

// Two columns "Hz intensity", one line per grid point.
std::string two_column_text(const FrequencyGrid& grid, const std::vector<double>& values);
// Little-endian 32-bit integers, the tallest point `top`, saturated at the 32-bit range.
std::string int32_bytes(const std::vector<double>& values, double top);

// Writes through a temporary file and a rename; false when it cannot.
bool write_whole_file(const std::filesystem::path& path, const std::string& bytes);

} // namespace vt::exchange
