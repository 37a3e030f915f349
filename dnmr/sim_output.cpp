/*
 * Loads simulated spectra written by outside programs into SimSpec and sets the display scale for
 * them. Text output holds a frequency and an intensity per line. read_xy_simulation reads such a
 * file twice, first counting decodable lines to size the spectrum and then storing intensities
 * times 1e7 as 32-bit integers. Binary output is little-endian 32-bit values filling the existing
 * SimSpec. read_simulation_output lets the user choose a text file and scales the trace to 0.3 of
 * the view height.
 */
#include "dnmr/sim_output.h"

#include "core/settings.h"
#include "core/spectrum_ops.h"
#include "core/text_file.h"
#include "core/workspace.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>

namespace vt {
namespace {

// Lines are read in pieces of at most 255 characters, each piece decoded on its own.
constexpr std::size_t xy_line_buffer = 256;

// A number as %lf reads it: leading white space, an optional sign, the C notation.
std::optional<double> scan_number(std::string_view& s)
{
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n' || s[i] == '\v' || s[i] == '\f')) ++i;
  // from_chars accepts a leading minus but not a plus, so a plus is skipped here.
  if (i < s.size() && s[i] == '+') ++i;
  double v = 0.0;
  const auto [end, ec] = std::from_chars(s.data() + i, s.data() + s.size(), v);
  // An out-of-range number is still consumed and yields 0, because from_chars leaves v untouched
  // in that case.
  if (ec != std::errc() && ec != std::errc::result_out_of_range) return std::nullopt;
  // The consumed text is removed, so the next call continues after this number.
  s.remove_prefix(static_cast<std::size_t>(end - s.data()));
  return v;
}

std::int32_t scaled_intensity(double y)
{
  // Truncates toward zero after scaling, so 0.25 gives 2500000. Values beyond int32 clamp to its
  // limits, and NaN gives 0.
  const double v = std::trunc(y * 1e7);
  if (std::isnan(v)) return 0;
  return static_cast<std::int32_t>(std::clamp(v, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                              static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

double sim_scale(const Workspace& ws, double fraction, double largest)
{
  // A largest value below 1, as for an all-zero trace, falls back to 1e7, which is an intensity of
  // 1.0. For example, 0.3 × 600 / 2e6 gives 9e-5.
  if (largest < 1.0) largest = 10'000'000.0;
  return fraction * ws.display.view_height / largest;
}

} // namespace

// Text after the second number is ignored, and a line with only one number is rejected.
std::optional<std::pair<double, double>> decode_xy_line(std::string_view line)
{
  const auto x = scan_number(line);
  if (!x) return std::nullopt;
  const auto y = scan_number(line);
  if (!y) return std::nullopt;
  return std::make_pair(*x, *y);
}

int read_xy_simulation(Workspace& ws, const std::filesystem::path& path)
{
  DataSet& ds = ws.data;
  long long n = 0;
  double first_x = 0.0, last_x = 0.0;
  {
    // The first pass counts only lines that decode, and keeps the first and last frequency for the
    // axis.
    LineReader in(path, xy_line_buffer);
    if (!in.is_open()) {
      ws.platform.message(Icon::error, "Cannot open: " + path.string());
      return -1;
    }
    std::string line;
    while (in.next(line))
      if (const auto p = decode_xy_line(line)) {
        if (n == 0) first_x = p->first;
        last_x = p->first;
        ++n;
      }
  }
  ds.SimSpec.release();
  const bool experimental = ds.SpecRe.present();
  // Without experimental data the simulation sets SI. With it, SI stays and a different count only
  // draws a warning.
  if (!experimental) {
    ds.F2Data.SI = static_cast<std::int32_t>(std::min<long long>(n, std::numeric_limits<std::int32_t>::max()));
  } else if (n != ds.F2Data.SI) {
    ws.platform.message(Icon::warning, "Warning: number of simulated points\n differs from experimental data");
  }
  allocate_checked(ws, ds.SimSpec, std::max(ds.F2Data.SI, 0));
  const long long si = static_cast<long long>(ds.SimSpec.size());

  long long stored = 0, decoded = 0;
  LineReader in(path, xy_line_buffer);
  std::string line;
  // Without experimental data, lines fill points in order up to si. With it, each line goes to the
  // point nearest its frequency, lines off the axis are skipped, and a later line overwrites an
  // earlier one at the same point. For example, a left edge of 1000 Hz at 0.5 Hz per point puts
  // 989.8 Hz at round(20.4)=20.
  while (in.next(line) && (experimental || decoded < si)) {
    const auto p = decode_xy_line(line);
    if (!p) continue;
    long long k = decoded++;
    if (experimental) {
      // The experimental axis holds: the point nearest the line's frequency.
      const double at = std::round((ds.F2LeftHz - p->first) / ds.F2HzPerPoint);
      if (!(at >= 0.0 && at <= static_cast<double>(si - 1))) continue;
      k = static_cast<long long>(at);
    }
    ds.SimSpec[static_cast<std::size_t>(k)] = scaled_intensity(p->second);
    ++stored;
  }
  // The axis comes from the file: first x 1000, last x 0 and 2001 lines give a left edge of 1000
  // Hz and 0.5 Hz per point. A single line, or equal ends, leaves the spacing unchanged.
  if (!experimental && n > 0) {
    ds.F2LeftHz = first_x;
    if (n > 1 && first_x != last_x && std::isfinite(first_x - last_x)) {
      ds.F2HzPerPoint = (first_x - last_x) / static_cast<double>(n - 1);
      if (ds.F2Data.SFO1 > 0.0) ds.F2Data.SW = (first_x - last_x) / ds.F2Data.SFO1;
    }
  }
  return static_cast<int>(std::min<long long>(stored, std::numeric_limits<int>::max()));
}

long long read_binary_simulation(Workspace& ws, const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  if (!in) return 0;
  auto& sim = ws.data.SimSpec;
  // At most four bytes are read per existing point, and SimSpec is not resized.
  std::vector<char> bytes(sim.size() * 4);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const long long got = in.gcount();
  if (got <= 0) return 0;
  // A trailing partial value is ignored, points past the whole values become 0, and the return
  // value counts bytes, not points.
  const std::size_t whole = static_cast<std::size_t>(got) / 4;
  for (std::size_t k = 0; k < sim.size(); ++k) {
    std::uint32_t v = 0;
    if (k < whole)
      for (int b = 0; b < 4; ++b) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[4 * k + b])) << (8 * b);
    sim[k] = static_cast<std::int32_t>(v);
  }
  return got;
}

void rescale_simulation(Workspace& ws)
{
  const DataSet& ds = ws.data;
  // The range runs from the left edge across SW×SF Hz, and the trace is scaled to 0.28 of the view
  // height.
  const double m = std::fabs(max_abs_in_range(ds, ds.F2LeftHz, ds.F2LeftHz - ds.F2Data.SW * ds.F2Data.SF, 1));
  ws.display.SimScale = sim_scale(ws, 0.28, m);
}

int read_simulation_output(Workspace& ws)
{
  FileChoice choice;
  choice.title = "Select Simulation Output FIle:";
  choice.filter = "all files (*.*)";
  choice.start_folder = get_setting_text(ws, "Default Folder");
  const auto file = ws.platform.choose_file(choice);
  if (!file) return 0;
  int result = 0;
  // Only SimMode 3 reads the file. Any other mode shows a message, still redraws, and returns 0.
  if (ws.data.SimMode != 3) {
    ws.platform.message(Icon::error, "Not in DNMR3/MEXICO mode");
  } else {
    result = read_xy_simulation(ws, *file);
    if (result < 1) {
      ws.platform.message(Icon::error, "Cannot Read Output FIle!");
    } else {
      const double m = max_abs_in_range(ws.data, ws.display.PlotLeftHz, ws.display.PlotRightHz, 1);
      ws.display.SimScale = sim_scale(ws, 0.3, m);
    }
  }
  ws.platform.redraw();
  return result;
}

} // namespace vt
