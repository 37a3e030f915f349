#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vt {

// Pure building blocks of the FID -> spectrum chain. They work on spans (an FID of N values, one
// spectrum line) and know nothing of the workspace, so 1D, 2D rows and columns and HOGWASH share
// them. The size helpers transform_size and group_delay_degrees are declared in transform.h.

// pi as the window functions use it, and the degree-to-radian factor of every phase routine.
inline constexpr double window_pi = 3.141592654;
inline constexpr double degree_factor = 0.0174533;

// Truncation toward zero into a spectrum value; values beyond the 32-bit range saturate and NaN
// gives 0.
std::int32_t truncate_to_int32(double v);

// --- FID preparation ---

// Multiplies the first value (and for complex data the imaginary part of the first point) by
// factor.
void scale_first_point(std::span<double> fid, double factor, bool complex_data);

// Negates the values at 4m + first and 4m + first + 1: first 1 is the + - - + receiver pattern
// of sequential data, first 2 turns States into States-TPPI (every odd complex point).
void negate_value_pairs(std::span<double> values, std::size_t first);

struct DcOffset {
  double re = 0.0;
  double im = 0.0;
};

// Offset of the FID's tail: the real (even index) and imaginary (odd index) values of the last
// N/8 values are summed and each sum divided by N/8. fid holds the N stored values.
DcOffset tail_dc_offset(std::span<const double> fid);
// Subtracts the offsets from every even- and odd-indexed value.
void remove_dc_offset(std::span<double> fid, DcOffset offset);

// --- Window functions ---
// fid holds the N stored values; sw_hz is the spectral width in Hz, AQ = N / (2 sw_hz). With
// real_samples each value has its own time i / (2 sw_hz); otherwise each pair (i, i + 1) shares
// the weight of time i / (2 sw_hz). Each returns false and leaves the data unchanged when the
// weights are undefined (sw_hz not a positive number; for GM also GB or AQ of 0).

double em_weight(double t, double lb);
double gm_weight(double t, double lb, double gb, double aq);
double traf_weight(double t, double lb, double aq);
double trafs_weight(double t, double lb, double aq);

bool window_em(std::span<double> fid, double lb, double sw_hz, bool real_samples);
bool window_gm(std::span<double> fid, double lb, double gb, double sw_hz, bool real_samples);
bool window_traf(std::span<double> fid, double lb, double sw_hz, bool real_samples);
bool window_trafs(std::span<double> fid, double lb, double sw_hz, bool real_samples);

// Shifted sine and squared sine bells, always on pairs counted from the end of the buffer: the
// last pair gets weight 0, the first about sin(shift).
void window_sine(std::span<double> fid, double shift_degrees);
void window_sine2(std::span<double> fid, double shift_degrees);

// --- Transform output into integer spectra ---

// Spreads the first n_real values to the real parts of n_real complex points (imaginary parts
// 0), from the top down; buffer must hold 2 n_real values.
void spread_real_to_complex(std::span<double> buffer, std::size_t n_real);

// Largest absolute value (NaN ignored).
double max_abs_value(std::span<const double> values);
// Divisor that keeps an FFT maximum inside the 32-bit range: 1, 4, 16, 64 or 1000.
double transform_divisor_for(double max_abs);

// Complex transform of re.size() points: spectrum point k takes FFT point SI/2 + k for the left
// half and k - SI/2 for the right half. fft holds interleaved values; missing values count as 0.
void store_swapped_halves(std::span<const double> fft, std::span<std::int32_t> re, std::span<std::int32_t> im,
                          double divisor);
// Real transform: spectrum point k takes FFT point SI - 1 - k of the first half.
void store_reversed_first_half(std::span<const double> fft, std::span<std::int32_t> re,
                               std::span<std::int32_t> im, double divisor);

// --- Spectrum lines (1D spectrum or one row of the 2D matrices) ---

// Digital-filter group delay of degrees over the line: with phi = degrees * k / SI,
// re' = cos phi re + sin phi im, im' = sin phi re - cos phi im.
void rotate_group_delay(std::span<std::int32_t> re, std::span<std::int32_t> im, double degrees);
// Zero- and first-order phase, pivot at k = 0: phi = ph0 + ph1 * k / SI (degrees),
// re' = cos phi re - sin phi im, im' = sin phi re + cos phi im.
void rotate_phase(std::span<std::int32_t> re, std::span<std::int32_t> im, double ph0, double ph1);
// End-for-end swap of both parts.
void reverse_line(std::span<std::int32_t> re, std::span<std::int32_t> im);

} // namespace vt
