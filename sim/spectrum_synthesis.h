#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace vt {

struct DataSet;
struct Workspace;

inline constexpr int max_synthesis_lines = 30000;

enum class LineShape { lorentzian = 0, gaussian = 1 };

// One line of the calculated-transition file.
struct SynthesisLine {
  double hz = 0.0;
  double intensity = 0.0;  // already scaled by ampscale
  double shape = 1.0;      // shape factor
  int number = 0;          // transition number
};

// Reads the line list: lines that decode as four fields, at most 30000, sorted by frequency
// (ascending). A missing file gives no lines.
std::vector<SynthesisLine> read_synthesis_lines(const std::filesystem::path& path);

// Index of the first line (ascending frequency) that lies at or below high_hz and at or above
// low_hz, or lines.size() when none does.
std::size_t first_line_in_region(std::span<const SynthesisLine> lines, double low_hz, double high_hz);

// Height scale for a list of `lines` lines: more lines, lower peaks, so that the sum stays
// inside the 32-bit range.
double synthesis_height_scale(std::size_t lines);

// Half window in points: 20 widths for a Lorentzian, 40 for a Gaussian (each width truncated
// to whole points).
long long synthesis_half_window(double width_hz, double hz_per_point, LineShape shape);

// Synthesises the calculated spectrum on the frequency grid of the data set: SimSpec is zeroed
// and every line added, each over 2h + 1 points around its centre. Nothing happens when SimSpec
// is absent or SimMode is not 0. A width that is not positive, or a grid without spacing, leaves
// the spectrum untouched and gives false. Lines with a shape factor that is not positive are
// skipped. Sums saturate at the 32-bit range.
bool synthesize_spectrum(DataSet& ds, std::span<const SynthesisLine> lines, double width_hz, LineShape shape);

// After a successful run: reads ws.trans_file, allocates SimSpec when needed, synthesises it and
// sets SimScale from its largest value over the spectral width. Returns the number of lines read;
// with none SimSpec is marked empty (released). Allocation failures throw AllocationFailed.
std::size_t show_calculated_spectrum(Workspace& ws, double width_hz, LineShape shape);

// Comparisons of the experimental and calculated spectra over [f1, f2] Hz, each normalised to
// its largest absolute value in that range. Both need both spectra; otherwise the user is told
// and the result is 0.
double weighted_square_difference(Workspace& ws, double f1, double f2);
double rms_difference(Workspace& ws, double f1, double f2);

} // namespace vt
