#pragma once

#include "numeric/message_sink.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vt {

// Linear prediction kernels. They work on spans and know nothing of the workspace, so that 1D,
// the F2 rows and the F1 columns of 2D processing share them. Sequences are 0-based here: x[0]
// is the first value, d[0] the coefficient of the nearest neighbour.

// Root reflection keeps at most this many roots; longer predictors are refused.
inline constexpr std::size_t lp_max_reflected_coefficients = 99;

// Relative singular-value cutoff of the SVD coefficient fits (the forward window fit takes its own).
inline constexpr double lp_svd_cutoff = 0.001;

// Burg's maximum-entropy coefficients: x_t ~ sum_j d[j] x_(t-1-j), d.size() coefficients. Returns
// the mean square residual. A step with nothing left to fit (fewer values than coefficients, or
// all zero) gets a zero coefficient.
double burg_coefficients(std::span<const double> x, std::span<double> d);

// Least-squares coefficients of the backward relation x[r] ~ sum_k d[k] x[r+1+k] over the
// x.size() - d.size() rows that fit, by SVDCMP with the singular values below lp_svd_cutoff times
// the largest dropped. Returns the SVDCMP status; d is zero when no row fits. The coefficients are
// used as they are by the forward extrapolation: root reflection turns the backward roots into
// forward ones.
int lp_svd_coefficients(std::span<const double> x, std::span<double> d, MessageSink& sink);

// One root of the polynomial a[0] + a[1] z + ... + a[m] z^m by Laguerre's method, starting from
// and returned in x. Without polishing it stops when a step is below 6e-8 of |x|; with polishing
// it goes on to the rounding limit. After 100 iterations "Iteration limit exceeded in laguer()"
// is shown and the last estimate kept. Returns the iterations made.
int laguer(std::span<const std::complex<double>> a, std::complex<double>& x, bool polish, MessageSink& sink);

// All roots of a[0..m] (roots.size() = m = a.size() - 1, a[m] != 0): one at a time from 0 on the
// deflated polynomial, nearly real ones made real, optionally polished on the full polynomial,
// sorted by increasing real part.
void poly_roots(std::span<const std::complex<double>> a, std::span<std::complex<double>> roots, bool polish,
                MessageSink& sink);

// Reflects every root of z^m - sum_j d[j] z^(m-1-j) that lies outside the unit circle to
// 1/conj(root) and rewrites d from the new roots. false, with d unchanged, for more than
// lp_max_reflected_coefficients coefficients or coefficients that are not finite.
bool reflect_roots(std::span<double> d, MessageSink& sink);

// future[k] = sum_j d[j] reg[j] over the last d.size() values of x, each new value pushed in front.
void lp_extrapolate(std::span<const double> x, std::span<const double> d, std::span<double> future);

// Forward prediction of one real sequence: coefficients by method (LpMethodCode), optional root
// reflection, extrapolation into future.
void lp_predict(std::span<const double> x, std::size_t coefficients, std::int32_t method, bool reflect,
                std::span<double> future, MessageSink& sink);

struct LpForwardSettings {
  std::int32_t coefficients = 16;  // M
  std::int32_t predicted = 256;    // P, values appended
  std::int32_t method = 0;         // LpMethodCode
  std::int32_t type = 0;           // LpTypeCode
  bool reflect = false;
};

// Appends predicted values to the first `length` values of buffer. Complex type: the real and
// imaginary parts of the length / 2 points are predicted as two sequences, P / 2 new values each,
// stored interleaved; real type: one sequence, P new values. Nothing is stored beyond the buffer.
// Returns the new number of values.
std::size_t lp_forward_extend(std::span<double> buffer, std::size_t length, const LpForwardSettings& s,
                              MessageSink& sink);

enum class LpFit {
  done,
  no_convergence,  // the decomposition failed: every coefficient is 0
  too_few_values,  // the fit reaches beyond the values; nothing changed
};

// Rebuilds y[0..predicted-1] backwards from the values after them: a fit of `input` rows of
// `coefficients` values, row r being y[P+1+r ..] with right-hand side y[P+r], cutoff lp_svd_cutoff.
LpFit lp_backward(std::span<double> y, std::int32_t input, std::int32_t coefficients, std::int32_t predicted,
                  MessageSink& sink);

// Fills y[n ..] forward from a fit of `coefficients` values on the last `input` rows of y[0..n-1]
// (row r: y[n-2-r] down to y[n-1-r-M], right-hand side y[n-1-r]), singular values below cutoff
// times the largest dropped.
LpFit lp_forward_window(std::span<double> y, std::size_t n, std::int32_t input, std::int32_t coefficients,
                        double cutoff, MessageSink& sink);

} // namespace vt
