#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vt {

struct Workspace;

// ---------------------------------------------------------------------------------------------
// Kernels of automatic phasing, over one spectrum line (re, im of the same length; index 0 is the
// left end). Angles are in degrees.

// A line found for phasing: its point index and the distance in points to the first point at or
// after it whose power is below a fifth of its top (to the last point when none is).
struct ApkPeak {
  std::size_t position = 0;
  std::size_t width = 0;
};

inline constexpr std::size_t apk_max_peaks = 256;
inline constexpr int apk_fine_tune_steps = 8;

// re^2 + im^2 per point, over the shorter of the two.
std::vector<double> power_spectrum(std::span<const std::int32_t> re, std::span<const std::int32_t> im);

// One scan of points 1 .. size - 2: a peak rises by more than `rise` above both neighbours and
// exceeds `minimum` (all strict). At most apk_max_peaks, in ascending position.
std::vector<ApkPeak> scan_power_peaks(std::span<const double> power, double rise, double minimum);
// Up to 20 scans, each with 0.8 times the previous rise, until one finds 40 peaks; the last
// scan's table.
std::vector<ApkPeak> search_phase_peaks(std::span<const double> power, double rise, double minimum);

// Indices (ascending) of the peaks that lie more than three of their widths from each
// neighbour: a left neighbour must lie below position - 3 width, a right one above
// position + 3 width. A lone peak is isolated. May be empty.
std::vector<std::size_t> isolated_peaks(std::span<const ApkPeak> peaks);

// The peak table and its isolated lines for phasing. One line gives no first order, so when fewer
// than two lines are isolated above `minimum`, the floor is lowered tenfold at a time, to a
// thousandth of it at most and never below `lowest` (where noise would pass for lines), and the
// first floor that isolates two lines is taken (floor: the factor used). Otherwise the table at
// `minimum`.
struct PhaseLines {
  std::vector<ApkPeak> peaks;
  std::vector<std::size_t> isolated;
  double floor = 1.0;
};
PhaseLines find_phase_lines(std::span<const double> power, double rise, double minimum, double lowest);

// Centre of the line whose power (re^2 + im^2) peaks at `position`, in points: the vertex of the
// parabola through 1 / power at the point and its two neighbours (exact for a Lorentzian line),
// within half a point of it; the position itself at either end or where the power gives no vertex.
double line_centre(std::span<const std::int32_t> re, std::span<const std::int32_t> im, std::size_t position);

// Phase of one line from the antisymmetry of both parts about its centre (line_centre), over offsets
// 1 .. 2 width - 1 that stay inside the line; values between points are interpolated linearly.
// Measured about a point off the true centre, the absorption part leaks into the differences and
// turns the phase by up to about 20 degrees on a narrow line. angle is the half-angle term in
// [0, 90), quadrant 0..3 from the signs of the summed differences, phase = 90 quadrant + angle,
// in [0, 360).
struct PeakPhase {
  double angle = 0.0;
  int quadrant = 0;
  double phase = 0.0;
};
PeakPhase measure_peak_phase(std::span<const std::int32_t> re, std::span<const std::int32_t> im, ApkPeak peak);

// First-pass constants from the lines' positions (points) and phases. One line: ph0 = -phase,
// ph1 = 0. Several: a straight line phase = c + s position gives ph0 = -c (brought into
// [-360, 360] by whole turns) and ph1 = -s size, or 0 when |s| size >= 360. A measured phase is
// an angle, and a negative line's is half a turn off, so the line is found on the circle of
// doubled angles: the slope within the first-order range that gathers them best, then each phase
// taken by half turns to the nearest of that line, a least-squares line through them, and the
// intercept on the side of most lines as measured.
struct PhaseConstants {
  double ph0 = 0.0;
  double ph1 = 0.0;
};
PhaseConstants first_pass_phase(std::span<const double> positions, std::span<const double> phases, std::size_t size);

// Zero-order phase after the spectrum has been negated: half a turn added or taken away, so that
// it stays within [-360, 360].
double negated_ph0(double ph0);
// Negates both parts; the most negative value saturates.
void negate_line(std::span<std::int32_t> re, std::span<std::int32_t> im);

// Sum of the real values from position - width to position + width, clipped to the line.
double peak_integral(std::span<const std::int32_t> re, ApkPeak peak);

// Negative area of the real part over its positive area (infinite without positive area): how
// far a spectrum is from pure absorption, the measure by which a phasing is judged.
double negative_area_ratio(std::span<const std::int32_t> re);

// Multiplier of the next fine-tune step (the step is 10 degrees times it): reversed after the
// first step when the integral did not grow, otherwise halved, and reversed too when it did not
// grow.
double next_fine_tune_step(double step, bool improved, bool first_step);

// The zero-order fine tune: eight rotations of the whole line, each of 10 degrees times the
// current multiplier (starting at 1), steered by the reference line's integral. A worse step is
// not undone. Returns the starting integral, every step's angle and the integral after it.
struct FineTune {
  double start_integral = 0.0;
  std::array<double, apk_fine_tune_steps> angle{};
  std::array<double, apk_fine_tune_steps> integral{};
  double total() const;
};
FineTune fine_tune_zero_order(std::span<std::int32_t> re, std::span<std::int32_t> im, ApkPeak reference);

// ---------------------------------------------------------------------------------------------
// Operations.

// Automatic phase correction of the 1D spectrum: finds the zero- and first-order phase from
// isolated lines, applies it, turns the tallest of them upwards, refines the zero order and
// writes the trace phase.txt in the working folder. A result with more negative area than the
// spectrum it started from is not kept: that spectrum stays, only turned so that the tallest line
// points up. Sets F2Proc.PHC0/PHC1 and F2Data.PHC0 and clears the interactive phasing constants.
// Returns 1 when the spectrum was phased, 0 when there is no spectrum (status text) or no line
// was found (error box; nothing changes).
[[nodiscard]] int apk_phase(Workspace& ws);
// apk_phase for callers that report on their own (the Process panel).
void do_apk(Workspace& ws);
// The "Automatic Phase Correction" command: refuses a windowed FID on show; after phasing, the
// status text, Auto Save and a redraw.
void cmd_apk(Workspace& ws);

} // namespace vt
