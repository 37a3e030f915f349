/*
 * Runs the dynamic-NMR simulations from the command line. A "LEFT:RIGHT:POINTS" grid is parsed and
 * laid onto the data set, the spin system file is copied to scratch and read there, and DNMR3 or
 * MEXICO is run. write_simulated_xy then writes the calculated spectrum as text. run_dynamic_sim
 * keeps a fixed order: copy, read, grid, rate, regenerate the inputs, run. The input files are
 * written only after the grid and K(1,2) are final, so they match what is run.
 */
#include "shell/cli_dynamic.h"

#include "core/spectrum_ops.h"
#include "core/text_file.h"
#include "core/workspace.h"
#include "dnmr/compare.h"
#include "dnmr/dynamic_runs.h"
#include "dnmr/exchange_files.h"
#include "sim/spin_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

namespace vt {
namespace {

// The whole token must be one finite number: empty text, trailing characters, a leading '+' or
// space (which from_chars refuses), infinity and NaN all give nullopt.
std::optional<double> number(std::string_view t)
{
  double v = 0.0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The used shifts with a margin of a fifth of their spread, 20 line widths and 10 Hz, whichever
// is most.
CliGrid default_grid(const Workspace& ws)
{
  const SpinSystem& s = ws.sim.system();
  double low = 0.0, high = 0.0;
  bool any = false;
  // Groups are numbered from 1 and the scan stops at the first unused one. With no used group, low
  // and high stay 0 and the grid is centred on 0 Hz.
  for (int g = 1; g <= max_groups && s.groups[g].used(); ++g) {
    low = any ? std::min(low, s.groups[g].shift) : s.groups[g].shift;
    high = any ? std::max(high, s.groups[g].shift) : s.groups[g].shift;
    any = true;
  }
  // The Lorentzian width 1/(pi T2) in Hz. For example, T2 = 0.1 s gives about 3.18 Hz, so 20
  // widths are about 63.7 Hz.
  const double width = 1.0 / (std::numbers::pi * ws.sim.exchange.T2);
  // For example, shifts of 100 and 600 Hz with T2 = 0.1 s give max(100, 63.7, 10) = 100, so the
  // grid runs from 700 to 0 Hz.
  const double margin = std::max({0.2 * (high - low), 20.0 * width, 10.0});
  return {high + margin, low - margin, 16384};
}

} // namespace

std::optional<CliGrid> parse_cli_grid(std::string_view text)
{
  // The search starts at 1 and the second one at c1 + 2, so LEFT and RIGHT each keep at least one
  // character. A leading minus in "-5:-100:512" is not taken as a separator.
  const auto c1 = text.find(':', 1);
  if (c1 == std::string_view::npos) return std::nullopt;
  const auto c2 = text.find(':', c1 + 2);
  if (c2 == std::string_view::npos) return std::nullopt;
  const auto left = number(text.substr(0, c1));
  const auto right = number(text.substr(c1 + 1, c2 - c1 - 1));
  const auto points = number(text.substr(c2 + 1));
  // !(left > right) also rejects a NaN comparison. POINTS must be a whole number in 2..2^24, so
  // "500:-100:4096.5" is refused.
  if (!left || !right || !points || !(*left > *right) || *points != std::trunc(*points) || *points < 2 ||
      *points > (1 << 24))
    return std::nullopt;
  return CliGrid{*left, *right, static_cast<int>(*points)};
}

void set_cli_grid(DataSet& d, const CliGrid& g)
{
  // SF and SFO1 are set to 1 MHz so that ppm equal Hz.
  d.F2Data.SF = d.F2Data.SFO1 = 1.0;
  d.F2Data.SW = g.left_hz - g.right_hz;
  d.F2Data.SI = g.points;
  d.F2LeftHz = g.left_hz;
  // Both ends are points, hence points - 1. For example, 500 to -100 Hz with 601 points gives 1 Hz
  // per point.
  d.F2HzPerPoint = (g.left_hz - g.right_hz) / (g.points - 1);
}

int run_dynamic_sim(Workspace& ws, const std::filesystem::path& spin_path, DynamicProgram program,
                    std::optional<double> k12, std::optional<CliGrid> grid, std::FILE* out, std::FILE* err)
{
  ws.data.SimMode = 3;
  const auto scratch = scratch_folder(ws);
  const auto copy = scratch / "spin_system";
  std::error_code ec;
  // Any earlier scratch copy is overwritten. The user's file itself is never written by this run.
  std::filesystem::copy_file(spin_path, copy, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    std::fprintf(err, "error: cannot copy the spin system file to %s: %s\n", copy.c_str(), ec.message().c_str());
    return 1;
  }
  if (read_spin_system(ws, copy, 1, 0) != 0) {
    std::fprintf(err, "error: cannot read the spin system file %s\n", spin_path.c_str());
    return 1;
  }
  // With an experimental spectrum its grid is kept, so the comparison below uses matching points.
  // default_grid is evaluated even when a grid is given, because value_or takes its argument as a
  // value.
  if (!ws.data.SpecRe.present()) set_cli_grid(ws.data, grid.value_or(default_grid(ws)));
  // Applied after the file is read, so k12 overrides the rate the file holds.
  if (k12) set_panel_rate(ws, *k12);
  // The inputs are written afresh now that the grid and the rate are final.
  if (write_spins(ws, copy) != 1) return 1;

  const bool dnmr = program == DynamicProgram::dnmr3;
  if ((dnmr ? run_dnmr3(ws) : run_mexico(ws)) != 1) {
    std::fprintf(err, "error: the %s run gave no spectrum; see %s\n", dnmr ? "DNMR3" : "MEXICO",
                 (ws.work_dir / "sim_out.txt").c_str());
    return 1;
  }
  const DataSet& d = ws.data;
  // The right edge is the Hz of the last point. An SI below 1 is treated as 1, which gives point
  // 0.
  const double right = hz_of_point(d, static_cast<long long>(std::max(d.F2Data.SI, 1) - 1));
  std::fprintf(out, "%s simulation: %d points from %.4f to %.4f Hz, K(1,2) = %g 1/s, T2 = %g s\n",
               dnmr ? "DNMR3" : "MEXICO", d.F2Data.SI, d.F2LeftHz, right, ws.sim.exchange.RC[1][2], ws.sim.exchange.T2);
  std::fprintf(out, "Input files:       %s, %s\n", (scratch / "dnmr.mch").c_str(), (scratch / "mexico.mch").c_str());
  if (d.SpecRe.present()) {
    if (const auto fit = compare_simulation(d, d.F2LeftHz, right, ws.platform))
      std::fprintf(out, "chi squared = %f   RMS = %f\n", fit->chi_squared, fit->rms);
  }
  return 0;
}

bool write_simulated_xy(const DataSet& d, const std::filesystem::path& path, std::FILE* err)
{
  if (!d.SimSpec.present() || d.SimSpec.size() == 0) {
    std::fprintf(err, "error: no calculated spectrum to write to %s\n", path.c_str());
    return false;
  }
  const std::size_t n = std::min(d.SimSpec.size(), static_cast<std::size_t>(std::max(d.F2Data.SI, 0)));
  std::int32_t top = 0;
  for (std::size_t k = 0; k < n; ++k) top = std::max(top, d.SimSpec[k]);
  // The tallest point becomes 1.0. When no point is positive, scale is 0 and every intensity is
  // written as 0. Negative points keep their sign.
  const double scale = top > 0 ? 1.0 / top : 0.0;
  std::string text;
  for (std::size_t k = 0; k < n; ++k)
    text += c_format("%.6f %.6f\n", hz_of_point(d, static_cast<long long>(k)), d.SimSpec[k] * scale);
  if (!write_file_atomically(path, text)) {
    std::fprintf(err, "error: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

} // namespace vt
