/*
 * Fits linear-prediction coefficients to a real sequence and uses them to extend the sequence
 * forward or rebuild its start backward. lp_forward_extend splits complex data into two real
 * sequences and passes each to lp_predict. lp_predict takes Burg or SVD coefficients, can move the
 * predictor's roots inside the unit circle (reflect_roots, via poly_roots and laguer), and then
 * runs lp_extrapolate. lp_backward and lp_forward_window build their own SVD fit through
 * solve_coefficients and overwrite values of y in place. No state is shared between calls: every
 * scratch buffer is local.
 */
#include "proc1d/lp.h"

#include "core/processing_settings.h"
#include "numeric/fitting.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace vt {
namespace {

using Complex = std::complex<double>;

constexpr int laguer_max_iterations = 100;
constexpr double laguer_tolerance = 6.0e-8;
// Roots closer to the real axis than this, relative to their real part, are taken as real.
constexpr double real_root_tolerance = 2.0 * 2.0e-6;

// Zero or negative counts become 0, so workspace settings cannot wrap around to huge sizes.
std::size_t count_of(std::int32_t n)
{
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool all_finite(std::span<const double> v)
{
  return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

// Solves the 0-based fit; a decomposition that did not converge gives no predictor at all.
LpFit solve_coefficients(const std::vector<double>& a, std::size_t rows, std::span<const double> b, double cutoff,
                         std::span<double> c, MessageSink& sink)
{
  // On failure the coefficients are zeroed, so the callers' extrapolation writes zeros:
  // lp_backward then sets y[0..P-1] to 0.
  const int status = svd_solve(a, static_cast<int>(rows), static_cast<int>(c.size()), b, cutoff, c, sink);
  if (status == fit_ok) return LpFit::done;
  std::fill(c.begin(), c.end(), 0.0);
  return LpFit::no_convergence;
}

} // namespace

double burg_coefficients(std::span<const double> x, std::span<double> d)
{
  // Zeroed first so that the early returns leave zero coefficients.
  std::fill(d.begin(), d.end(), 0.0);
  const std::size_t n = x.size();
  const std::size_t m = d.size();
  if (n == 0) return 0.0;
  double p = 0.0;
  for (double v : x) p += v * v;
  // Order-0 error power is the mean square, e.g. x = {1, -1} gives 1.
  p /= static_cast<double>(n);
  if (n < 2 || m == 0) return p;

  // Forward and backward prediction errors, both of n - 1 values to start with.
  std::vector<double> wk1(x.begin(), x.end() - 1);
  std::vector<double> wk2(x.begin() + 1, x.end());
  std::vector<double> wkm(m, 0.0);
  // Step k finds the reflection coefficient dk from the forward (wk1) and backward (wk2) errors.
  // It updates the earlier coefficients from wkm, the copy of order k - 1. Since 2|fb| <= f^2 +
  // b^2, |dk| <= 1 and p never turns negative.
  for (std::size_t k = 1; k <= m; ++k) {
    // Each order leaves one error value fewer, so k >= n has no terms and gets dk = 0.
    const std::size_t terms = n > k ? n - k : 0;
    double num = 0.0, den = 0.0;
    for (std::size_t j = 0; j < terms; ++j) {
      num += wk1[j] * wk2[j];
      den += wk1[j] * wk1[j] + wk2[j] * wk2[j];
    }
    // Example: wk1 = {1}, wk2 = {1} gives num 1, den 2, dk = 1, and p drops to 0.
    const double dk = den > 0.0 ? 2.0 * num / den : 0.0;
    d[k - 1] = dk;
    p *= 1.0 - dk * dk;
    for (std::size_t i = 1; i < k; ++i) d[i - 1] = wkm[i - 1] - dk * wkm[k - i - 1];
    // The last order needs no error update.
    if (k == m) break;
    std::copy_n(d.begin(), k, wkm.begin());
    // wk2[j] reads wk1[j + 1] before this loop updates it, so it still sees the previous order's
    // forward error.
    for (std::size_t j = 0; j + 1 < terms; ++j) {
      wk1[j] -= dk * wk2[j];
      wk2[j] = wk2[j + 1] - dk * wk1[j + 1];
    }
  }
  return p;
}

int lp_svd_coefficients(std::span<const double> x, std::span<double> d, MessageSink& sink)
{
  std::fill(d.begin(), d.end(), 0.0);
  const std::size_t m = d.size();
  // At least one row is needed: x must hold more than m values.
  if (m == 0 || x.size() <= m) return fit_bad_arguments;
  const std::size_t rows = x.size() - m;
  std::vector<double> a(rows * m);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t k = 0; k < m; ++k) a[r * m + k] = x[r + 1 + k];
  // Non-convergence has been reported; the coefficients of the last iteration serve.
  return svd_solve(a, static_cast<int>(rows), static_cast<int>(m), x.first(rows), lp_svd_cutoff, d, sink);
}

int laguer(std::span<const Complex> a, Complex& x, bool polish, MessageSink& sink)
{
  // A constant polynomial has no root; x is left as given.
  if (a.size() < 2) return 0;
  const int m = static_cast<int>(a.size()) - 1;
  // Fractional steps, taken every tenth iteration, break a limit cycle.
  constexpr double fractions[] = {0.5, 0.25, 0.75, 0.13, 0.38, 0.62, 0.88, 1.0};
  constexpr double rounding = std::numeric_limits<double>::epsilon();
  double previous_step = std::abs(x);
  for (int iter = 1; iter <= laguer_max_iterations; ++iter) {
    // The polynomial (b) and its first two derivatives (d, 2f) at x, with a bound on the rounding.
    Complex b = a[static_cast<std::size_t>(m)], d = 0.0, f = 0.0;
    // err bounds the rounding in evaluating b; if |b| is within it, x is a root to working
    // precision.
    double err = std::abs(b);
    const double abx = std::abs(x);
    for (int j = m - 1; j >= 0; --j) {
      f = x * f + d;
      d = x * d + b;
      b = x * b + a[static_cast<std::size_t>(j)];
      err = std::abs(b) + abx * err;
    }
    if (std::abs(b) <= err * rounding) return iter;
    const Complex g = d / b;
    const Complex g2 = g * g;
    const Complex h = g2 - 2.0 * f / b;
    // Laguerre's denominator g +- sqrt((m-1)(m h - g^2)); the sign giving the larger magnitude is
    // chosen so the step is the smaller one.
    const Complex sq = std::sqrt(static_cast<double>(m - 1) * (static_cast<double>(m) * h - g2));
    Complex gp = g + sq;
    const Complex gm = g - sq;
    if (std::abs(gp) < std::abs(gm)) gp = gm;
    // When both denominators vanish, a step of length 1 + |x| at angle iter radians moves x off
    // the stationary point.
    const Complex dx = std::abs(gp) > 0.0 ? static_cast<double>(m) / gp : std::polar(1.0 + abx, static_cast<double>(iter));
    const Complex x1 = x - dx;
    // The step no longer changes x in floating point.
    if (x1 == x) return iter;
    const double step = std::abs(dx);
    // On iteration 10 the step is scaled by 0.5, on 20 by 0.25, and so on; from 80 on the full
    // step is taken.
    if (iter % 10 != 0) x = x1;
    else x -= fractions[std::min<std::size_t>(static_cast<std::size_t>(iter / 10) - 1, std::size(fractions) - 1)] * dx;
    // A non-finite estimate ends the loop with the iteration-limit message, and x stays
    // non-finite.
    if (!std::isfinite(x.real()) || !std::isfinite(x.imag())) break;
    if (polish) {
      // Near a root: steps that stop shrinking are rounding noise.
      if (iter > 6 && step >= previous_step) return iter;
    } else if (step <= laguer_tolerance * std::abs(x)) {
      return iter;
    }
    previous_step = step;
  }
  sink.error_box("Iteration limit exceeded in laguer()");
  return laguer_max_iterations;
}

void poly_roots(std::span<const Complex> a, std::span<Complex> roots, bool polish, MessageSink& sink)
{
  const std::size_t m = roots.size();
  // Mismatched sizes return with roots unchanged.
  if (m == 0 || a.size() != m + 1) return;
  std::vector<Complex> ad(a.begin(), a.end());
  // Each pass finds one root of the deflated polynomial of degree j, storing it from the top index
  // down.
  for (std::size_t j = m; j >= 1; --j) {
    Complex x = 0.0;
    laguer(std::span<const Complex>(ad).first(j + 1), x, false, sink);
    // Example: x = 2 + 1e-6i has 1e-6 <= 4e-6 * 2, so it becomes 2.
    if (std::fabs(x.imag()) <= real_root_tolerance * std::fabs(x.real())) x = x.real();
    roots[j - 1] = x;
    // Deflation by synthetic division.
    Complex b = ad[j];
    // Synthetic division by (z - x): ad[0..j-1] becomes the quotient, and the remainder left in b
    // is dropped.
    for (std::size_t jj = j; jj-- > 0;) {
      const Complex c = ad[jj];
      ad[jj] = b;
      b = x * b + c;
    }
  }
  if (polish)
    for (auto& r : roots) laguer(a, r, true, sink);
  // Insertion sort, stable for roots with equal real parts.
  for (std::size_t j = 1; j < m; ++j) {
    const Complex x = roots[j];
    std::size_t i = j;
    for (; i > 0 && roots[i - 1].real() > x.real(); --i) roots[i] = roots[i - 1];
    roots[i] = x;
  }
}

bool reflect_roots(std::span<double> d, MessageSink& sink)
{
  const std::size_t m = d.size();
  if (m == 0) return true;
  // The refusal comes before anything is written, so d keeps its values.
  if (m > lp_max_reflected_coefficients || !all_finite(d)) return false;
  std::vector<Complex> a(m + 1);
  // The polynomial is monic: z^m - d[0] z^(m-1) - ... - d[m-1].
  a[m] = 1.0;
  for (std::size_t j = 1; j <= m; ++j) a[m - j] = -d[j - 1];
  std::vector<Complex> roots(m);
  poly_roots(a, roots, true, sink);
  // The angle is kept and the modulus inverted, e.g. |r| = 2 becomes 0.5.
  for (auto& r : roots)
    if (std::abs(r) > 1.0) r = 1.0 / std::conj(r);
  // The polynomial again, as the product of (z - r) over the roots.
  std::vector<Complex> p(m + 1, 0.0);
  p[0] = 1.0;
  for (std::size_t j = 0; j < m; ++j) {
    // Multiplies p by (z - roots[j]), shifting each coefficient up one power.
    for (std::size_t i = j + 1; i > 0; --i) p[i] = p[i - 1] - roots[j] * p[i];
    p[0] = -roots[j] * p[0];
  }
  // Imaginary parts are dropped; for conjugate root pairs they cancel up to rounding.
  for (std::size_t j = 1; j <= m; ++j) d[j - 1] = -p[m - j].real();
  return true;
}

void lp_extrapolate(std::span<const double> x, std::span<const double> d, std::span<double> future)
{
  const std::size_t n = x.size();
  const std::size_t m = d.size();
  // reg[j] is the value j + 1 places back; before the first value there is nothing to go on.
  std::vector<double> reg(m, 0.0);
  // With fewer than m values, the remaining registers stay 0.
  for (std::size_t j = 0; j < m && j < n; ++j) reg[j] = x[n - 1 - j];
  for (double& out : future) {
    double s = 0.0;
    for (std::size_t j = 0; j < m; ++j) s += d[j] * reg[j];
    if (m > 0) {
      // Shifts the registers one place back and puts the new value first, so it feeds the next
      // prediction.
      std::copy_backward(reg.begin(), reg.end() - 1, reg.end());
      reg[0] = s;
    }
    out = s;
  }
}

void lp_predict(std::span<const double> x, std::size_t coefficients, std::int32_t method, bool reflect,
                std::span<double> future, MessageSink& sink)
{
  std::vector<double> d(coefficients, 0.0);
  // Any method other than lp_method_burg uses the SVD fit. Failure results are ignored: a refused
  // reflection leaves d as fitted.
  if (method == lp_method_burg) burg_coefficients(x, d);
  else lp_svd_coefficients(x, d, sink);
  if (reflect) reflect_roots(d, sink);
  lp_extrapolate(x, d, future);
}

std::size_t lp_forward_extend(std::span<double> buffer, std::size_t length, const LpForwardSettings& s,
                              MessageSink& sink)
{
  length = std::min(length, buffer.size());
  const std::size_t m = count_of(s.coefficients);
  const std::size_t p = count_of(s.predicted);
  if (s.type == lp_type_real) {
    // Example: buffer 1024, length 1000, P 256 gives room 24, and 1024 is returned.
    const std::size_t room = std::min(p, buffer.size() - length);
    std::vector<double> future(room);
    lp_predict(buffer.first(length), m, s.method, s.reflect, future, sink);
    std::copy(future.begin(), future.end(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
    return length + room;
  }
  // An odd length drops its last value, which start = 2n then overwrites.
  const std::size_t n = length / 2;
  const std::size_t start = 2 * n;
  // Each part gets P / 2 values. With buffer 1024, length 1000, P 256, room is min(128, 12) = 12.
  const std::size_t room = std::min(p / 2, (buffer.size() - start) / 2);
  std::vector<double> part(n);
  std::vector<double> future(room);
  for (std::size_t component = 0; component < 2; ++component) {
    for (std::size_t i = 0; i < n; ++i) part[i] = buffer[2 * i + component];
    lp_predict(part, m, s.method, s.reflect, future, sink);
    for (std::size_t k = 0; k < room; ++k) buffer[start + 2 * k + component] = future[k];
  }
  return start + 2 * room;
}

LpFit lp_backward(std::span<double> y, std::int32_t input, std::int32_t coefficients, std::int32_t predicted,
                  MessageSink& sink)
{
  const std::size_t rows = count_of(input);
  const std::size_t m = count_of(coefficients);
  const std::size_t p = count_of(predicted);
  // The deepest value read is y[P + rows + M - 1].
  if (p + rows + m > y.size()) return LpFit::too_few_values;
  // With nothing to predict, no fit is done.
  if (p == 0) return LpFit::done;
  std::vector<double> a(rows * m);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t k = 0; k < m; ++k) a[r * m + k] = y[p + 1 + r + k];
  std::vector<double> c(m, 0.0);
  const LpFit fit = solve_coefficients(a, rows, y.subspan(p, rows), lp_svd_cutoff, c, sink);
  // Runs from y[P-1] down to y[0], so each new value can use the values predicted just after it.
  for (std::size_t j = p; j-- > 0;) {
    double s = 0.0;
    for (std::size_t k = 0; k < m; ++k) s += c[k] * y[j + 1 + k];
    y[j] = s;
  }
  return fit;
}

LpFit lp_forward_window(std::span<double> y, std::size_t n, std::int32_t input, std::int32_t coefficients,
                        double cutoff, MessageSink& sink)
{
  const std::size_t rows = count_of(input);
  const std::size_t m = count_of(coefficients);
  // The oldest value read is y[n - rows - M], which must exist.
  if (n > y.size() || rows + m > n) return LpFit::too_few_values;
  std::vector<double> a(rows * m);
  std::vector<double> b(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t k = 0; k < m; ++k) a[r * m + k] = y[n - 2 - r - k];
    b[r] = y[n - 1 - r];
  }
  std::vector<double> c(m, 0.0);
  const LpFit fit = solve_coefficients(a, rows, b, cutoff, c, sink);
  // Predicted values feed the later predictions; k < t keeps the sum from reaching before y[0].
  for (std::size_t t = n; t < y.size(); ++t) {
    double s = 0.0;
    for (std::size_t k = 0; k < m && k < t; ++k) s += c[k] * y[t - 1 - k];
    y[t] = s;
  }
  return fit;
}

} // namespace vt
