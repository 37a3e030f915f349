#pragma once

#include <cstdint>
#include <span>

namespace vt {

struct Workspace;

// At most this many regions come back from 1D_integ.
inline constexpr int integral_file_max_regions = 400;

// Point index of a frequency on a scale whose point i lies at left_hz - i * hz_per_point,
// truncated toward zero (not rounded) and saturated to the range of long long; NaN gives 0.
long long trunc_point(double left_hz, double hz_per_point, double f);

// Sum of y from the point of start_hz up to, not including, the point of stop_hz; the first point
// is raised to 0 and the end point lowered to the last point of y. 0 when they coincide.
double integrate_region(std::span<const std::int32_t> y, double left_hz, double hz_per_point, double start_hz,
                        double stop_hz);

// DataDir + "1D_integ": one line "start  stop" (Hz) per region that is not deleted. Returns the
// number of entries looked at (0, writing nothing, for an empty table); -1 when the file cannot be
// written (or there is no data set folder).
int write_integrals(Workspace& ws);

// Replaces the integral table with the regions of DataDir + "1D_integ" (at most 400 lines), sums
// each over the real spectrum and scales them to the first. Lines that do not hold two numbers are
// skipped. Returns the number of regions; -1 when the file cannot be opened.
int read_integrals(Workspace& ws);

} // namespace vt
