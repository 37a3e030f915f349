#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vt {

struct Workspace;

// HOGWASH: the tallest point is repeatedly taken away with a scaled mask line shape and recorded,
// then every recorded height comes back as a narrow Lorentzian. The kernels below work on one
// real spectrum line (1D, or a column of a 2D matrix) and know nothing of the workspace.

inline constexpr long long hogwash_max_half_width = 2000;
inline constexpr std::size_t hogwash_table_size = 29'999;
// Height of a synthetic mask at its centre.
inline constexpr double hogwash_synthetic_height = 1e8;
// The extracted mask peak must lie this far inside the spectrum (tested on its point minus 8).
inline constexpr long long hogwash_edge_margin = 50;

// The mask line shape: one value per offset -half_width .. +half_width, and its maximum (the
// height the mask stands for).
struct HogwashMask {
  std::vector<double> values;
  long long half_width = 0;
  double maximum = 0.0;

  double at(long long k) const { return values[static_cast<std::size_t>(k + half_width)]; }
};

struct HogwashPeak {
  long long position = 0;
  double height = 0.0;
};

// A synthetic Lorentzian (shape_lorentzian) or Gaussian (shape_gaussian) of full width
// linewidth_hz at half height, 40 line widths each side (at most 2000 points), 1e8 high.
HogwashMask synthetic_mask(std::int32_t shape, double linewidth_hz, double hz_per_point);

// The line of y near point p as mask: the largest point q of p - 8 .. p + 8 (the first on ties)
// and y[q + k] for |k| <= width_hz / hz_per_point (at most 2000; 0 for offsets that fall on the
// first or last point or outside y). nullopt when p - 8 lies fewer than 50 points inside either
// end.
std::optional<HogwashMask> extracted_mask(std::span<const std::int32_t> y, long long p, double width_hz,
                                          double hz_per_point);

// The largest signed value of y[first .. last] (the first on ties); height -1e7 when the range
// holds no point of y. The float overloads serve the F1 columns, which are worked on as floats.
HogwashPeak tallest_point(std::span<const std::int32_t> y, long long first, long long last);
HogwashPeak tallest_point(std::span<const double> y, long long first, long long last);

// One pass: y[i] -= trunc(mask[i - p] * (height / mask maximum) * gain) for every i within the
// mask's reach of p, saturating.
void hogwash_subtract(std::span<std::int32_t> y, const HogwashMask& mask, const HogwashPeak& peak, double gain);
// The same on floats, not truncated.
void hogwash_subtract(std::span<double> y, const HogwashMask& mask, const HogwashPeak& peak, double gain);

// The passes over y[first .. last]: each records the tallest point, then subtracts it. The first
// pass always runs; they stop after a pass whose height was at or below threshold times the
// first tallest height (truncated), or when the table holds `capacity` entries. Returns the table;
// empty when first .. last holds no point of y.
std::vector<HogwashPeak> hogwash_passes(std::span<std::int32_t> y, long long first, long long last,
                                        const HogwashMask& mask, double gain, double threshold,
                                        std::size_t capacity = hogwash_table_size);

// The passes over the whole of y against a fixed stop level: they stop after a pass whose height
// was at or below `stop`, or when the table holds `capacity` entries.
std::vector<HogwashPeak> hogwash_passes_to(std::span<double> y, const HogwashMask& mask, double gain, double stop,
                                           std::size_t capacity = hogwash_table_size);

// Puts every recorded height back as a Lorentzian of gain * height and full width
// linewidth_hz at half height, out to 30 line widths each side, on points 1 .. y.size() - 1.
void hogwash_restore(std::span<std::int32_t> y, std::span<const HogwashPeak> table, double gain,
                     double linewidth_hz, double hz_per_point);
// The same on floats with a Lorentzian (shape_lorentzian) or a Gaussian (shape_gaussian, out to 50
// line widths each side); each addition is truncated.
void hogwash_restore(std::span<double> y, std::span<const HogwashPeak> table, double gain, double linewidth_hz,
                     double hz_per_point, std::int32_t shape);

// --- Operations on the workspace ---

// "HOGWASH" on the displayed region of the real 1D spectrum with the 1D HOGWASH parameters.
// Returns 1 when the spectrum was enhanced, 0 when it was left as it was (error shown).
int hogwash(Workspace& ws);
// The menu command: refuses a FID on show, runs hogwash, shows "HOGWASH complete", saves the
// processed data when Auto Save is on and redraws.
void cmd_hogwash(Workspace& ws);

} // namespace vt
