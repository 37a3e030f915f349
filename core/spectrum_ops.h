#pragma once

#include "core/data_set.h"

#include <cstdint>
#include <span>
#include <string>

namespace vt {

struct Workspace;

// Largest element count any data-set buffer may have. Parameter files are untrusted: a garbage
// SI or TD must be refused before it turns into a multi-gigabyte allocation.
inline constexpr std::size_t max_buffer_elements = std::size_t{1} << 28;

// Buffer allocation through the workspace's platform: an impossible size or an exhausted heap is
// reported with the allocator messages and raises AllocationFailed, which stops the operation.
void allocate_checked(Workspace& ws, Buffer<std::int32_t>& buffer, long long n);
void allocate_checked(Workspace& ws, Buffer<double>& buffer, long long n);
void allocate_checked(Workspace& ws, Grid<std::int32_t>& grid, long long rows, long long cols);

void free_spectrum(DataSet& ds);
void free_spectrum_arrays(DataSet& ds);
void alloc_spectrum_arrays(Workspace& ws);
void free_raw_fid(DataSet& ds);
void free_raw_2d(DataSet& ds);
void alloc_fid_work(Workspace& ws, long long n);
void free_fid_work(DataSet& ds);
void clear_fid_work(DataSet& ds);
// The FID work buffer's first min(TD, SI) values, or the first `values` ones, as stored
// (interleaved), into the real spectrum array; the rest of it is cleared.
void fid_to_spectrum(DataSet& ds);
void fid_to_spectrum(DataSet& ds, std::size_t values);
void alloc_2d(Workspace& ws, long long rows, long long cols);
void free_2d(DataSet& ds, bool rr, bool ri, bool ir, bool ii);
void free_all_2d(DataSet& ds);
void row_to_spectrum(Workspace& ws, long long r);
void spectrum_to_row(Workspace& ws, long long r);
void raw_row_to_spectrum(DataSet& ds, long long r);

// The real 1D spectrum as far as both the array and SI reach; empty without one.
std::span<std::int32_t> real_spectrum(DataSet& ds);
std::span<const std::int32_t> real_spectrum(const DataSet& ds);

// Point index of frequency f on the F2 scale (unclamped, saturated to the long long range).
long long point_of_hz(const DataSet& ds, double f);
double hz_of_point(const DataSet& ds, long long i);

// Largest |value| of the real (which = 0) or simulated (which = 1) spectrum between the points
// of f1 and f2; 1e6 when that spectrum is absent.
double max_abs_in_range(const DataSet& ds, double f1, double f2, int which);

// Noise level from the first and last 40 points of y.
std::int32_t noise_estimate(std::span<const std::int32_t> y);
std::int32_t noise_estimate(const DataSet& ds);

// After a load or transform: refreshes the noise level, the spectrum maximum and ExptScale.
void update_scale(Workspace& ws);
// The noise level and the spectrum maximum alone, for a change of the spectrum that keeps the
// vertical scale the user has set (phasing, baseline correction).
void refresh_spectrum_stats(Workspace& ws);

// Hz of the first spectrum point when the carrier sits in the middle of the spectrum and sf is
// the frequency of 0 ppm: SW x SFO1 / 2 + (SFO1 - sf) x 1e6 from the acquisition record.
double reference_left_hz(const ParamRecord& data, double sf);

enum class Dimension { f2, f1 };
// A new frequency of 0 ppm for one dimension: SF of both records, the left end and OFFSET
// re-derived from it, the displayed region moved with the axis so that the same points stay in
// view. A value that is not a positive finite frequency changes nothing (false).
bool set_reference_frequency(Workspace& ws, Dimension dim, double sf);

// 180 / ssb for ssb >= 1, else 0.
double sine_shift_degrees(double ssb);

// "XwinNMR", "DISNMR", … for a DataFormat code; "UNKNOWN" for any other.
const char* format_text(std::uint16_t data_format);
// The status bar's data-type text for the current format, mode and simulation mode.
std::string data_type_status(const DataSet& ds);

} // namespace vt
