/*
 * Provides the input and output steps around the spectrum kernels. Input is read whole into a
 * string and refused above max_input_bytes. A parsed job's spectrum is scaled so its tallest point
 * is 1. The values are turned into two text columns or packed 32-bit integers, and written through
 * a temporary file that is then renamed.
 */
#include "exchange/program_io.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <unistd.h>

namespace vt::exchange {

std::optional<std::string> read_stream(std::FILE* in)
{
  if (!in) return std::nullopt;
  std::string text;
  char buf[65536];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) {
    text.append(buf, n);
    // The cap is checked after each append, so up to one buffer beyond max_input_bytes may be read
    // before the input is refused. An empty stream gives an empty string, not nullopt.
    if (text.size() > max_input_bytes) return std::nullopt;
  }
  return std::ferror(in) ? std::nullopt : std::optional<std::string>(text);
}

std::optional<std::string> read_file(const std::filesystem::path& path)
{
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  auto text = read_stream(f);
  std::fclose(f);
  return text;
}

std::vector<double> normalised_spectrum(const Job& job)
{
  std::vector<double> values = spectrum(job.system, job.grid);
  normalise_to_tallest(values);
  return values;
}

std::string two_column_text(const FrequencyGrid& grid, const std::vector<double>& values)
{
  std::string out;
  out.reserve(values.size() * 32);
  char line[96];
  for (std::size_t k = 0; k < values.size(); ++k) {
    std::snprintf(line, sizeof line, "%.6f %.10f\n", grid.at(static_cast<int>(k)), values[k]);
    out += line;
  }
  return out;
}

std::string int32_bytes(const std::vector<double>& values, double top)
{
  std::string out;
  out.reserve(values.size() * 4);
  for (double v : values) {
    // Example: with top 10 000 000, a value 0.5 gives 5 000 000, while 300 gives 3e9, which the
    // clamp holds at 2147483647; NaN becomes 0.
    const double x = std::trunc(v * top);
    const double lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
    const auto i = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::isnan(x) ? 0.0 : std::clamp(x, lo, hi)));
    for (int b = 0; b < 4; ++b) out += static_cast<char>((i >> (8 * b)) & 0xffu);
  }
  return out;
}

bool write_whole_file(const std::filesystem::path& path, const std::string& bytes)
{
  // The temporary file sits beside the target, so the rename stays within one directory. The
  // process id keeps two writers from sharing the name.
  const auto tmp = std::filesystem::path(path.string() + ".tmp" + std::to_string(::getpid()));
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return false;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) std::filesystem::remove(tmp, ec);
  return !ec;
}

} // namespace vt::exchange
