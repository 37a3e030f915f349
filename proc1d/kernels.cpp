#include "proc1d/kernels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace vt {
namespace {

// Points per stretch of the angle-addition and product kernels below: each stretch starts from
// the direct formula, so rounding cannot build up over long lines.
constexpr std::size_t stretch = 256;

// Calls apply(k, cos phi_k, sin phi_k) for k = 0 ... n - 1 with phi_k = angle(k), the angles
// advancing by step from point to point. Each stretch takes cos and sin of its first angle from
// angle() and the rest by angle addition from a table of the step's multiples, so the per-point
// sin/cos become two multiplications and an addition each.
template <typename Angle, typename Apply>
void for_each_rotation(std::size_t n, Angle angle, double step, Apply apply)
{
  double step_cos[stretch];
  double step_sin[stretch];
  const std::size_t table = std::min(n, stretch);
  for (std::size_t j = 0; j < table; ++j) {
    step_cos[j] = std::cos(step * static_cast<double>(j));
    step_sin[j] = std::sin(step * static_cast<double>(j));
  }
  for (std::size_t start = 0; start < n; start += stretch) {
    const double first = angle(start);
    const double c0 = std::cos(first);
    const double s0 = std::sin(first);
    const std::size_t count = std::min(stretch, n - start);
    for (std::size_t j = 0; j < count; ++j)
      apply(start + j, c0 * step_cos[j] - s0 * step_sin[j], s0 * step_cos[j] + c0 * step_sin[j]);
  }
}

// Multiplies by the weight of each value's time: per value for real samples, per pair otherwise.
template <typename Weight>
bool apply_weights(std::span<double> fid, double sw_hz, bool real_samples, Weight weight)
{
  if (!(sw_hz > 0.0) || !std::isfinite(sw_hz)) return false;
  const double two_sw = 2.0 * sw_hz;
  const std::size_t n = fid.size();
  if (real_samples) {
    for (std::size_t i = 0; i < n; ++i) fid[i] *= weight(static_cast<double>(i) / two_sw);
  } else {
    for (std::size_t i = 0; i < n; i += 2) {
      const double w = weight(static_cast<double>(i) / two_sw);
      fid[i] *= w;
      if (i + 1 < n) fid[i + 1] *= w;
    }
  }
  return true;
}

// The weights exp(-a t - b t^2) of EM (b = 0) and GM, as apply_weights would give them with
// weight(t). Within a stretch starting at time t0, with tau = t - t0,
//   exp(-a t - b t^2) = exp(-a t0 - b t0^2) * exp(-a tau - b tau^2) * exp(-2 b t0 tau):
// the first factor once per stretch, the second from a table shared by all stretches, the third a
// running product. Each factor's exponent is rounded relative to its own size, so a stretch whose
// exponents exceed a few dozen, or whose first weight has left the normal range of doubles, takes
// weight(t) itself at every point.
template <typename Weight>
bool apply_quadratic_exp_weights(std::span<double> fid, double sw_hz, bool real_samples, double a, double b,
                                 Weight weight)
{
  if (!(sw_hz > 0.0) || !std::isfinite(sw_hz)) return false;
  constexpr double largest_exponent = 64.0;
  const double two_sw = 2.0 * sw_hz;
  const std::size_t n = fid.size();
  const std::size_t stride = real_samples ? 1 : 2;
  const std::size_t points = (n + stride - 1) / stride;
  const double dt = static_cast<double>(stride) / two_sw;
  const double tau_end = dt * static_cast<double>(stretch);
  double within[stretch];
  const std::size_t table = std::min(points, stretch);
  for (std::size_t j = 0; j < table; ++j) {
    const double tau = static_cast<double>(j * stride) / two_sw;
    within[j] = std::exp(-a * tau - b * tau * tau);
  }
  auto direct = [&](std::size_t i) { return weight(static_cast<double>(i) / two_sw); };
  for (std::size_t start = 0; start < points; start += stretch) {
    const std::size_t count = std::min(stretch, points - start);
    const double t0 = static_cast<double>(start * stride) / two_sw;
    const double first = weight(t0);
    const double cross_exponent = -2.0 * b * t0 * dt;
    const bool by_products = std::isnormal(first) &&
                             std::fabs(a * tau_end) + std::fabs(b * tau_end * tau_end) +
                                     std::fabs(cross_exponent * static_cast<double>(stretch)) <=
                                 largest_exponent;
    const double cross = std::exp(cross_exponent);
    double running = 1.0;
    for (std::size_t j = 0; j < count; ++j) {
      const std::size_t i = (start + j) * stride;
      // The factors near 1 first: a first weight near the bottom of the range is rounded once.
      const double w = by_products ? first * (within[j] * running) : direct(i);
      running *= cross;
      fid[i] *= w;
      if (stride == 2 && i + 1 < n) fid[i + 1] *= w;
    }
  }
  return true;
}

double acquisition_time(std::span<const double> fid, double sw_hz)
{
  return static_cast<double>(fid.size()) / (2.0 * sw_hz);
}

template <typename Shape>
void sine_bell(std::span<double> fid, double shift_degrees, Shape shape)
{
  const std::size_t n = fid.size();
  if (n < 2) return;
  const double theta = window_pi * (180.0 - shift_degrees) / 180.0;
  for (std::size_t i = 0; i + 1 < n; i += 2) {
    const double w = shape(std::sin(theta * static_cast<double>(i) / static_cast<double>(n)));
    fid[n - i - 2] *= w;
    fid[n - i - 1] *= w;
  }
}

double value_at(std::span<const double> values, std::size_t i)
{
  return i < values.size() ? values[i] : 0.0;
}

} // namespace

std::int32_t truncate_to_int32(double v)
{
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

void scale_first_point(std::span<double> fid, double factor, bool complex_data)
{
  if (!fid.empty()) fid[0] *= factor;
  if (complex_data && fid.size() > 1) fid[1] *= factor;
}

void negate_value_pairs(std::span<double> values, std::size_t first)
{
  for (std::size_t i = first; i < values.size(); i += 4) {
    values[i] = -values[i];
    if (i + 1 < values.size()) values[i + 1] = -values[i + 1];
  }
}

DcOffset tail_dc_offset(std::span<const double> fid)
{
  const std::size_t n = fid.size();
  const std::size_t m = n / 8;
  if (m == 0) return {};
  // Real parts sit at even indices; a stretch that starts on an odd index begins with the
  // imaginary part of a pair whose real part lies outside it.
  std::size_t start = n - m;
  if (start % 2 != 0) ++start;
  double sr = 0.0;
  double si = 0.0;
  for (std::size_t i = start; i < n; i += 2) {
    sr += fid[i];
    if (i + 1 < n) si += fid[i + 1];
  }
  const double stretch = static_cast<double>(n) * 0.125;
  return {sr / stretch, si / stretch};
}

void remove_dc_offset(std::span<double> fid, DcOffset offset)
{
  const std::size_t n = fid.size();
  std::size_t i = 0;
  for (; i + 1 < n; i += 2) {
    fid[i] -= offset.re;
    fid[i + 1] -= offset.im;
  }
  if (i < n) fid[i] -= offset.re;
}

double em_weight(double t, double lb)
{
  return std::exp(-window_pi * lb * t);
}

double gm_weight(double t, double lb, double gb, double aq)
{
  const double a = window_pi * lb;
  const double b = -a / (2.0 * gb * aq);
  return std::exp(-a * t - b * t * t);
}

double traf_weight(double t, double lb, double aq)
{
  // E(t) / (E(t)^2 + E(AQ - t)^2) with E(x) = exp(-pi LB x), scaled so that the larger term of
  // the denominator is 1: a strong LB then gives the limit instead of 0 / 0.
  const double x = window_pi * lb * t;
  const double y = window_pi * lb * (aq - t);
  const double m = std::min(2.0 * x, 2.0 * y);
  return std::exp(m - x) / (std::exp(m - 2.0 * x) + std::exp(m - 2.0 * y));
}

double trafs_weight(double t, double lb, double aq)
{
  // E(t)^2 (E(t) + E(AQ - t)) / (E(t)^3 + E(AQ - t)^3), scaled like traf_weight.
  const double x = window_pi * lb * t;
  const double y = window_pi * lb * (aq - t);
  const double m = std::min(3.0 * x, 3.0 * y);
  return (std::exp(m - 3.0 * x) + std::exp(m - 2.0 * x - y)) / (std::exp(m - 3.0 * x) + std::exp(m - 3.0 * y));
}

bool window_em(std::span<double> fid, double lb, double sw_hz, bool real_samples)
{
  return apply_quadratic_exp_weights(fid, sw_hz, real_samples, window_pi * lb, 0.0,
                                     [lb](double t) { return em_weight(t, lb); });
}

bool window_gm(std::span<double> fid, double lb, double gb, double sw_hz, bool real_samples)
{
  if (!(sw_hz > 0.0) || !std::isfinite(sw_hz)) return false;
  const double aq = acquisition_time(fid, sw_hz);
  const double b = -window_pi * lb / (2.0 * gb * aq);
  if (gb == 0.0 || aq == 0.0 || !std::isfinite(b)) return false;
  return apply_quadratic_exp_weights(fid, sw_hz, real_samples, window_pi * lb, b,
                                     [=](double t) { return gm_weight(t, lb, gb, aq); });
}

bool window_traf(std::span<double> fid, double lb, double sw_hz, bool real_samples)
{
  if (!(sw_hz > 0.0)) return false;
  const double aq = acquisition_time(fid, sw_hz);
  return apply_weights(fid, sw_hz, real_samples, [=](double t) { return traf_weight(t, lb, aq); });
}

bool window_trafs(std::span<double> fid, double lb, double sw_hz, bool real_samples)
{
  if (!(sw_hz > 0.0)) return false;
  const double aq = acquisition_time(fid, sw_hz);
  return apply_weights(fid, sw_hz, real_samples, [=](double t) { return trafs_weight(t, lb, aq); });
}

void window_sine(std::span<double> fid, double shift_degrees)
{
  sine_bell(fid, shift_degrees, [](double s) { return s; });
}

void window_sine2(std::span<double> fid, double shift_degrees)
{
  sine_bell(fid, shift_degrees, [](double s) { return s * s; });
}

void spread_real_to_complex(std::span<double> buffer, std::size_t n_real)
{
  n_real = std::min(n_real, buffer.size() / 2);
  // Top down, so that no value is overwritten before it has moved.
  for (std::size_t j = n_real; j-- > 0;) {
    const double v = buffer[j];
    buffer[2 * j + 1] = 0.0;
    buffer[2 * j] = v;
  }
}

double max_abs_value(std::span<const double> values)
{
  // Four running maxima side by side, so that no comparison waits for the one before; the
  // comparison is false for NaN, which is thereby skipped.
  double largest[4] = {0.0, 0.0, 0.0, 0.0};
  const std::size_t n = values.size();
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4)
    for (std::size_t lane = 0; lane < 4; ++lane) {
      const double a = std::fabs(values[i + lane]);
      largest[lane] = a > largest[lane] ? a : largest[lane];
    }
  for (; i < n; ++i) {
    const double a = std::fabs(values[i]);
    largest[0] = a > largest[0] ? a : largest[0];
  }
  return std::max(std::max(largest[0], largest[1]), std::max(largest[2], largest[3]));
}

double transform_divisor_for(double max_abs)
{
  if (max_abs <= 2e9) return 1.0;
  if (max_abs < 8e9) return 4.0;
  if (max_abs < 3.2e10) return 16.0;
  if (max_abs < 1.28e11) return 64.0;
  if (max_abs >= 1.28e11) return 1000.0;
  return 1.0;  // NaN
}

void store_swapped_halves(std::span<const double> fft, std::span<std::int32_t> re, std::span<std::int32_t> im,
                          double divisor)
{
  const std::size_t n = std::min(re.size(), im.size());
  const std::size_t half = n / 2;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t p = k < half ? half + k : k - half;
    re[k] = truncate_to_int32(value_at(fft, 2 * p) / divisor);
    im[k] = truncate_to_int32(value_at(fft, 2 * p + 1) / divisor);
  }
}

void store_reversed_first_half(std::span<const double> fft, std::span<std::int32_t> re,
                               std::span<std::int32_t> im, double divisor)
{
  const std::size_t n = std::min(re.size(), im.size());
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t p = n - 1 - k;
    re[k] = truncate_to_int32(value_at(fft, 2 * p) / divisor);
    im[k] = truncate_to_int32(value_at(fft, 2 * p + 1) / divisor);
  }
}

void rotate_group_delay(std::span<std::int32_t> re, std::span<std::int32_t> im, double degrees)
{
  const std::size_t n = std::min(re.size(), im.size());
  const double points = static_cast<double>(n);
  auto angle = [=](std::size_t k) { return degrees * (static_cast<double>(k) / points) * degree_factor; };
  for_each_rotation(n, angle, degrees / points * degree_factor, [&](std::size_t k, double c, double s) {
    const double r = re[k];
    const double i = im[k];
    re[k] = truncate_to_int32(c * r + s * i);
    im[k] = truncate_to_int32(s * r - c * i);
  });
}

void rotate_phase(std::span<std::int32_t> re, std::span<std::int32_t> im, double ph0, double ph1)
{
  const std::size_t n = std::min(re.size(), im.size());
  const double points = static_cast<double>(n);
  auto angle = [=](std::size_t k) { return (static_cast<double>(k) / points * ph1 + ph0) * degree_factor; };
  for_each_rotation(n, angle, ph1 / points * degree_factor, [&](std::size_t k, double c, double s) {
    const double r = re[k];
    const double i = im[k];
    re[k] = truncate_to_int32(c * r - s * i);
    im[k] = truncate_to_int32(s * r + c * i);
  });
}

void reverse_line(std::span<std::int32_t> re, std::span<std::int32_t> im)
{
  std::reverse(re.begin(), re.end());
  std::reverse(im.begin(), im.end());
}

} // namespace vt
