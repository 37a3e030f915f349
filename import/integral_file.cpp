/*
 * Saves the workspace's integral regions as text in the data set folder and reads them back,
 * summing each region over the real spectrum. Writing prints start and stop in Hz with six
 * decimals through a locale-independent formatter. Reading splits each line into tokens and parses
 * two numbers. It maps each frequency to a point index with trunc_point and sums the spectrum
 * between the two points with integrate_region. The first region's sum then becomes the table
 * factor for scaling the rest.
 */
#include "import/integral_file.h"

#include "core/measure_lists.h"
#include "core/text_file.h"
#include "core/workspace.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace vt {
namespace {

// Lines are read through a buffer of this size; a longer line comes in pieces.
constexpr std::size_t line_buffer = 256;

// "%f" as the C locale prints it; snprintf would follow the process locale and a decimal comma
// would not read back.
std::string fixed6(double v)
{
  std::array<char, 512> buf{};
  const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, 6);
  // to_chars fails only on a short buffer; 512 bytes holds any double in fixed form with six
  // decimals.
  if (ec != std::errc()) return "0.000000";
  return std::string(buf.data(), end);
}

std::optional<double> parse_number(std::string_view token)
{
  double v = 0.0;
  const char* first = token.data();
  const char* last = token.data() + token.size();
  // from_chars rejects a leading '+', so one is skipped: "+12.5" reads as 12.5. Trailing
  // characters, an empty token, "inf" or "nan" give nullopt.
  if (first != last && *first == '+') ++first;
  const auto [end, ec] = std::from_chars(first, last, v);
  if (ec != std::errc() || end != last || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::span<const std::int32_t> real_spectrum(const DataSet& d)
{
  if (!d.SpecRe.present() || d.F2Data.SI <= 0) return {};
  // Bounded by both SI and the stored size, so the span never reaches past the buffer.
  const auto n = std::min(static_cast<std::size_t>(d.F2Data.SI), d.SpecRe.size());
  return d.SpecRe.span().first(n);
}

} // namespace

long long trunc_point(double left_hz, double hz_per_point, double f)
{
  // Example: left_hz 5000, 2 Hz per point, f 4991 gives trunc(4.5) = 4. The clamps keep the cast
  // defined, since converting an out-of-range double to long long is undefined.
  const double p = std::trunc((left_hz - f) / hz_per_point);
  if (std::isnan(p)) return 0;
  if (p >= 9.0e18) return std::numeric_limits<long long>::max();
  if (p <= -9.0e18) return std::numeric_limits<long long>::min();
  return static_cast<long long>(p);
}

double integrate_region(std::span<const std::int32_t> y, double left_hz, double hz_per_point, double start_hz,
                        double stop_hz)
{
  if (y.empty()) return 0.0;
  const long long first = std::max(trunc_point(left_hz, hz_per_point, start_hz), 0LL);
  // The loop stops before end, so the last point of y is never summed, and an end at or below
  // first gives 0.
  const long long end = std::min(trunc_point(left_hz, hz_per_point, stop_hz), static_cast<long long>(y.size()) - 1);
  // At most 2^28 points of 32-bit values: the sum is exact in 64 bits.
  long long sum = 0;
  for (long long i = first; i < end; ++i) sum += y[static_cast<std::size_t>(i)];
  return static_cast<double>(sum);
}

int write_integrals(Workspace& ws)
{
  const auto& entries = ws.integrals.entries;
  if (entries.empty()) return 0;
  // An empty table returns 0 before the folder is checked, so no file is written.
  if (ws.data.DataDir.empty()) return -1;
  std::string text;
  for (const auto& e : entries) {
    // Deleted entries are left out of the file but still counted in the return value.
    if (e.start_hz <= integral_deleted_limit) continue;
    text += fixed6(e.start_hz) + "  " + fixed6(e.stop_hz) + "\n";
  }
  if (!write_file_atomically(ws.data.DataDir + "1D_integ", text)) return -1;
  return entries.size() > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(entries.size());
}

int read_integrals(Workspace& ws)
{
  if (ws.data.DataDir.empty()) return -1;
  LineReader reader(ws.data.DataDir + "1D_integ", line_buffer);
  if (!reader.is_open()) return -1;

  auto& table = ws.integrals;
  // Cleared only once the file is open, so a missing file keeps the previous regions.
  table.entries.clear();
  const auto& d = ws.data;
  const auto y = real_spectrum(d);
  std::string line;
  // lines counts skipped lines too: the cap is on lines looked at, not entries kept.
  for (int lines = 0; lines < integral_file_max_regions && reader.next(line); ++lines) {
    const auto tokens = split_tokens(line, " \t\r");
    if (tokens.size() < 2) continue;
    const auto start = parse_number(tokens[0]);
    const auto stop = parse_number(tokens[1]);
    if (!start || !stop) continue;
    IntegralEntry e;
    e.start_hz = *start;
    e.stop_hz = *stop;
    e.raw = integrate_region(y, d.F2LeftHz, d.F2HzPerPoint, e.start_hz, e.stop_hz);
    table.entries.push_back(e);
  }
  // With no valid lines, factor keeps its previous value.
  if (table.entries.empty()) return 0;

  table.factor = table.entries.front().raw;
  // Scaled values are set only when |factor| > 1, e.g. raw 2000 over factor 1000 gives 2.0;
  // otherwise scaled keeps its default.
  if (table.factor < -1.0 || table.factor > 1.0)
    for (auto& e : table.entries) e.scaled = e.raw / table.factor;
  return static_cast<int>(table.entries.size());
}

} // namespace vt
