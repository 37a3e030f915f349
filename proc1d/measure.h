#pragma once

#include "import/integral_file.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace vt {

struct Workspace;
struct IntegralTable;

// ---------------------------------------------------------------------------------------------
// Kernels: the arithmetic of peak picking over a real spectrum y whose point i lies at
// left_hz - i * hz_per_point (trunc_point and integrate_region: import/integral_file.h).

// Frequency of the vertex of the parabola through points i - 1, i, i + 1 (signed values);
// -1e20 when the three points lie (almost) on a line. Needs 1 <= i <= y.size() - 2.
double interpolate_peak(std::span<const std::int32_t> y, std::size_t i, double left_hz, double hz_per_point);

// Thresholds of one search: a peak rises by more than `rise` above both neighbours and is larger
// than `minimum`.
struct PeakCriteria {
  long long rise = 0;
  long long minimum = 0;
};

// Both tests on absolute values, so negative peaks count (picking).
bool is_peak_abs(std::span<const std::int32_t> y, std::size_t i, const PeakCriteria& c);
// Both tests on signed values: positive peaks only (searches near a frequency).
bool is_peak_positive(std::span<const std::int32_t> y, std::size_t i, const PeakCriteria& c);

// Interpolated frequency of a positive peak at i when it lies between its neighbours' frequencies.
std::optional<double> positive_peak_hz(std::span<const std::int32_t> y, std::size_t i, double left_hz,
                                       double hz_per_point, const PeakCriteria& c);

// Marks every later repeat of a value with the deletion marker.
void remove_duplicate_peaks(std::span<double> slots);
// Sorts by frequency, descending; returns the index of the first deleted slot (the new count).
std::int32_t sort_peaks(std::span<double> slots);

// Whole entries sorted by start, descending (exchange sort, as the lists show them).
void sort_integrals(IntegralTable& table);

// ---------------------------------------------------------------------------------------------
// Peak list operations.

// The thresholds from the noise level, the spectrum maximum and the peak-pick parameters.
PeakCriteria peak_criteria(const Workspace& ws);

// Picks peaks of the displayed region into the next free slots, removes duplicates and sorts.
// Returns the count.
std::int32_t pick_peaks(Workspace& ws);
// "Pick Peaks and Append to List" / "Pick peaks in displayed region": pick_peaks, then the total.
void cmd_pick_peaks(Workspace& ws);
// "Clear Peak List".
void clear_peak_list(Workspace& ws);
// "Clear Peaks in Region": peaks strictly inside the displayed region are deleted.
void clear_peaks_in_region(Workspace& ws);

// The frequency of a positive peak near f (growing windows of the search width), or f itself.
double find_peak_near(const Workspace& ws, double f);
// The nearest positive peak within five search widths of f, or 0.0.
double find_nearest_peak(const Workspace& ws, double f);

// "List and possibly print peaks": writes peaks.lst in the scratch folder and shows it. Returns the
// number of peaks listed, or -1 when the file cannot be written.
int list_peaks(Workspace& ws);
// The same list written to `path` (replacing it) and not shown.
int write_peak_list(Workspace& ws, const std::filesystem::path& path);

// Units in which calibration values are typed and plot peaks labelled (Hz or ppm).
void set_peak_units(Workspace& ws, std::uint16_t units);
// The "Interpolation" On/Off switch: calibration snaps to the nearest peak.
void set_interpolation(Workspace& ws, bool on);

// ---------------------------------------------------------------------------------------------
// Integrals.

// Appends a region; the larger frequency becomes its start.
void append_integral(Workspace& ws, double hz_a, double hz_b);
// From two cursors; returns 1 when a region was added, 0 without two cursors.
int define_integral(Workspace& ws);
// Raw and scaled values of every region from the real spectrum.
void compute_integrals(Workspace& ws);
// "Calibrate" of the integration dialog: the region holding the cursor is called
// ws.integrals.reference_value. Returns 1 when the reference was set.
int set_integral_reference(Workspace& ws);
// "Delete" "Current": the region holding the cursor. Returns 1 when one was deleted.
int delete_current_integral(Workspace& ws);
// "Delete" "All".
void delete_all_integrals(Workspace& ws);
// "*2" and "/2": scale of the integral curves.
void integral_curves_double(Workspace& ws);
void integral_curves_half(Workspace& ws);
// "List": sorts the regions, writes integ.lst in the scratch folder and shows it. Returns the
// number of regions listed, or -1 when the file cannot be written.
int list_integrals(Workspace& ws);
// The same list written to `path` (replacing it) and not shown.
int write_integral_list(Workspace& ws, const std::filesystem::path& path);
// "Read": the regions kept with the processed data. Returns read_integrals' result.
int cmd_read_integrals(Workspace& ws);

// ---------------------------------------------------------------------------------------------
// Calibration.

// "Calibrate...": asks for the frequency of the cursor position in the peak-picking units and
// moves the frequency axis. On the 2D map the cross-hair is the point and a second value, offered
// at the cross-hair's present F1 value, moves the F1 axis. Returns 1 when calibrated, 0 when
// refused or cancelled.
int calibrate(Workspace& ws);
// The same with the value(s) already typed (in the peak-picking units); the F1 value only counts
// on the 2D map.
int calibrate_to(Workspace& ws, double typed, std::optional<double> typed_f1 = std::nullopt);

} // namespace vt
