#pragma once

#include "numeric/arrays.h"
#include "numeric/message_sink.h"

#include <span>

namespace vt {

// Results of the solvers. The solvers report their problems through the sink and carry on as
// far as they safely can; the status tells the caller whether the numbers can be trusted.
inline constexpr int fit_ok = 1;
// Singular normal equations: the solution may hold infinities or NaNs.
inline constexpr int fit_singular = 0;
// The QR iteration of the decomposition did not converge for some singular value.
inline constexpr int fit_no_convergence = -1;
// The list of fitted terms is not a permutation; nothing was fitted.
inline constexpr int fit_bad_lista = -2;
// Sizes or bounds of the arguments do not match; nothing was computed.
inline constexpr int fit_bad_arguments = -3;

// Fills p[1..ma] with the basis functions at x.
using BasisFunction = void (*)(double x, DoubleVector& p, int ma);

// The polynomial basis: p[1] = 1, p[j] = p[j-1] * x.
void poly_basis(double x, DoubleVector& p, int ma);

// Gauss-Jordan elimination with full pivoting on a[1..n][1..n] and the right-hand sides
// b[1..n][1..m]: a becomes its inverse and b the solutions. A singular matrix is reported
// ("GAUSSJ: Singular Matrix-1" when no usable pivot is left, "GAUSSJ: Singular Matrix-2" for a
// zero pivot, each at most once per call) and gives fit_singular.
int GAUSSJ(DoubleMatrix& a, int n, DoubleMatrix& b, int m, MessageSink& sink);

// General linear least squares through the normal equations. x, y, sig are 1-based of n points;
// a[1..ma] holds the coefficients (the fixed ones on entry); lista[1..mfit] names the fitted
// terms and on return lista[mfit+1..ma] the fixed ones; covar[1..ma][1..ma] receives the
// covariance matrix in the order of all terms.
int LFIT(const DoubleVector& x, const DoubleVector& y, const DoubleVector& sig, int n, DoubleVector& a, int ma,
         IntVector& lista, int mfit, DoubleMatrix& covar, double& chisq, BasisFunction funcs, MessageSink& sink);

// Singular value decomposition a = u * diag(w) * v^T of a[1..m][1..n]; u overwrites a,
// w[1..n], v[1..n][1..n]. m < n is reported but decomposed all the same (u then has zero
// columns). Non-convergence is reported and gives fit_no_convergence.
int SVDCMP(DoubleMatrix& a, int m, int n, DoubleVector& w, DoubleMatrix& v, MessageSink& sink);

// Back substitution after SVDCMP of an m x n matrix: x[1..n] = v * diag(1/w) * u^T * b[1..m],
// the singular values below cutoff times the largest being set to zero in w first and skipped.
void svd_backsubstitute(const DoubleMatrix& u, DoubleVector& w, const DoubleMatrix& v, int m, int n,
                        const DoubleVector& b, double cutoff, DoubleVector& x, MessageSink& sink);

// Least squares a x = b by singular value decomposition for a 0-based, row-major a[0..rows-1]
// [0..cols-1], b[0..rows-1] and x[0..cols-1], with the cutoff of svd_backsubstitute. The status
// is that of SVDCMP; x is zero for fit_bad_arguments (sizes that do not match, no rows or
// columns), and holds the solution of the unconverged decomposition for fit_no_convergence.
int svd_solve(std::span<const double> a, int rows, int cols, std::span<const double> b, double cutoff,
              std::span<double> x, MessageSink& sink);

// Least squares by singular value decomposition: u[1..n][1..ma], v[1..ma][1..ma], w[1..ma] are
// work space that holds the decomposition of the design matrix on return. Singular values
// below 1e-5 times the largest are dropped.
int fit_svd(const DoubleVector& x, const DoubleVector& y, const DoubleVector& sig, int n, DoubleVector& a, int ma,
            DoubleMatrix& u, DoubleMatrix& v, DoubleVector& w, double& chisq, BasisFunction funcs,
            MessageSink& sink);

} // namespace vt
