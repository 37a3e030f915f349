#pragma once

#include "core/processing_settings.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vt {

struct Workspace;
class MessageSink;

// Polynomial terms a baseline fit may use; the entered number is held to 1..6.
inline constexpr int max_abs_terms = 6;
// The click handler refuses further user points once this many are defined.
inline constexpr int max_user_baseline_points = 199;

enum class BaselineSolver { least_squares, svd };

// --- Kernels ---

// Level of a user point at point index p: mean of y[max(p-8, 0) .. min(p+8, size-1)];
// nullopt when that range holds no value (p further than 8 points outside y).
std::optional<double> baseline_level(std::span<const std::int32_t> y, long long p);

// The automatic choice: sixteen segments, the smallest |y| of each, its weighted local level,
// kept when that level is below three times the mean level. At most 16 points, segment order.
// A segment whose five-value neighbourhood would leave y gives no point and adds nothing to the
// mean level.
std::vector<BaselinePoint> choose_baseline_points(std::span<const std::int32_t> y);

// Coefficients a[0..ma-1] of the polynomial in the point index through the points; nullopt when
// the solver found the system singular, did not converge, or gave a non-finite coefficient (the
// solver's own message has then been shown).
std::optional<std::vector<double>> fit_baseline(std::span<const BaselinePoint> points, int ma,
                                                BaselineSolver solver, MessageSink& sink);

// y[i] -= trunc(sum_j a[j] * i^j) for start <= i < end (clipped to y), saturating.
void subtract_baseline(std::span<std::int32_t> y, std::span<const double> coefficients, std::size_t start,
                       std::size_t end);

// Straight line through the mean levels of the two end stretches (max(n/16, 4) values each)
// removed from y; false, y unchanged, when y is not longer than one stretch.
bool remove_drift(std::span<std::int32_t> y);

// --- Operations on the workspace ---

// One user point at frequency f_hz (Hz), or at fractional point index x. Returns 1 when added;
// 0 after "Too many baseline points", or without a spectrum value near the point.
int add_baseline_point(Workspace& ws, double f_hz);
int add_baseline_point_at(Workspace& ws, double x);
// "%3d baseline points defined" for the current count, as the view writes it.
std::string baseline_points_text(const Workspace& ws);
// "Clear the defined baseline points".
void clear_baseline_points(Workspace& ws);

// Fits the defined points and subtracts the polynomial over the displayed region. Returns 1 when
// the spectrum was corrected, 0 when nothing changed.
int abs_correct(Workspace& ws, BaselineSolver solver);
// Fully automatic correction of the whole real spectrum; 1 when corrected, 0 otherwise.
int abs_auto(Workspace& ws);
// The same along column `column` of the 2D real matrix.
int abs_auto_column(Workspace& ws, long long column);
// The fully automatic correction of any line (a 2D row or column), its messages going to sink:
// a whole-matrix command gathers them instead of showing one box per line.
int abs_auto_line(Workspace& ws, std::span<std::int32_t> y, MessageSink& sink);
// Linear drift correction of the real spectrum, or of one column of the 2D real matrix.
int drift_correct(Workspace& ws);
int drift_correct_column(Workspace& ws, long long column);

// --- Menu commands ---
// Each runs its correction; on success shows "Baseline correction complete" and saves the
// processed data when Auto Save is on. Always redraws.
void cmd_abs_least_squares(Workspace& ws);  // "Automatic Baseline (least squares)"
void cmd_abs_svd(Workspace& ws);            // "Automatic Baseline (SVD)"
void cmd_abs_auto(Workspace& ws);           // "Fully Automatic Baseline"

} // namespace vt
