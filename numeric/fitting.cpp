/*
 * Linear least-squares fitting and solving on the 1-based offset arrays. LFIT builds the normal
 * equations for a chosen subset of coefficients, then solves and inverts them with GAUSSJ. fit_svd
 * weights a design matrix by 1/sig and solves it through SVDCMP and svd_backsubstitute, and
 * svd_solve does the same for a flat row-major system. GAUSSJ, LFIT, SVDCMP, svd_solve and fit_svd
 * return fit_bad_arguments unless their arrays cover the indices they use, and otherwise return a
 * status from the elimination or decomposition. Messages go through the sink, and scratch arrays
 * come from the allocators, which throw AllocationFailed when memory runs short.
 */
#include "numeric/fitting.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace vt {
namespace {

template <typename T>
bool covers(const OffsetVector<T>& v, long n)
{
  // The lower bound must be at or below 1 and the upper at least n, so every index the loops use
  // exists. An absent array never covers.
  return v.present() && v.lower() <= 1 && v.upper() >= n;
}

template <typename T>
bool covers(const OffsetMatrix<T>& m, long rows, long cols)
{
  return m.present() && m.row_lower() <= 1 && m.row_upper() >= rows && m.col_lower() <= 1 && m.col_upper() >= cols;
}

// |a| with the sign of b, a zero b counting as positive.
double with_sign_of(double a, double b)
{
  return b >= 0.0 ? std::fabs(a) : -std::fabs(a);
}

// Sums ((y - model) / sig)^2 over the points, where the model is the dot product of a with the
// basis values. p is overwritten as scratch.
double chi_square(const DoubleVector& x, const DoubleVector& y, const DoubleVector& sig, int n, const DoubleVector& a,
                  int ma, DoubleVector& p, BasisFunction funcs)
{
  double chisq = 0.0;
  for (int i = 1; i <= n; ++i) {
    funcs(x[i], p, ma);
    double sum = 0.0;
    for (int j = 1; j <= ma; ++j) sum += a[j] * p[j];
    const double r = (y[i] - sum) / sig[i];
    chisq += r * r;
  }
  return chisq;
}

} // namespace

// p[j] gets x^(j - 1): ma = 3 and x = 2 give 1, 2, 4.
void poly_basis(double x, DoubleVector& p, int ma)
{
  if (ma < 1) return;
  p[1] = 1.0;
  for (int j = 2; j <= ma; ++j) p[j] = p[j - 1] * x;
}

// Gauss-Jordan elimination with full pivoting. When it succeeds, a holds its own inverse and each
// of the m columns of b holds its solution, and m = 0 only inverts. ipiv counts how often each
// column has served as pivot, and indxr and indxc record the row swaps.
int GAUSSJ(DoubleMatrix& a, int n, DoubleMatrix& b, int m, MessageSink& sink)
{
  if (n < 1 || m < 0 || !covers(a, n, n) || (m > 0 && !covers(b, n, m))) return fit_bad_arguments;

  std::vector<int> indxr(n + 1), indxc(n + 1), ipiv(n + 1, 0);
  int done = 0;
  int status = fit_ok;
  for (int i = 1; i <= n; ++i) {
    // Full pivoting: the largest element among the rows and columns not yet reduced.
    double big = 0.0;
    int irow = 0, icol = 0;
    for (int j = 1; j <= n; ++j) {
      if (ipiv[j] == 1) continue;
      for (int k = 1; k <= n; ++k) {
        // Because the test is >= and big starts at 0, a zero element can still be chosen. A zero
        // pivot is therefore caught as Singular Matrix-2 below rather than here.
        if (ipiv[k] == 0 && std::fabs(a[j][k]) >= big) {
          big = std::fabs(a[j][k]);
          irow = j;
          icol = k;
        }
      }
    }
    // Nothing usable (NaN everywhere) means an already reduced column would have to serve again.
    // Going on past either message only spreads infinities, so the elimination stops there.
    if (icol == 0) {
      sink.info_box("GAUSSJ: Singular Matrix-1");
      status = fit_singular;
      break;
    }
    ++ipiv[icol];
    // Swapping the pivot row into row icol puts the pivot on the diagonal, and the same swap in b
    // keeps the right-hand sides aligned.
    if (irow != icol) {
      for (int l = 1; l <= n; ++l) std::swap(a[irow][l], a[icol][l]);
      for (int l = 1; l <= m; ++l) std::swap(b[irow][l], b[icol][l]);
    }
    indxr[i] = irow;
    indxc[i] = icol;
    if (a[icol][icol] == 0.0) {
      sink.info_box("GAUSSJ: Singular Matrix-2");
      status = fit_singular;
      break;
    }
    const double pivinv = 1.0 / a[icol][icol];
    // Setting the diagonal to 1 before scaling leaves pivinv in it. This is how the inverse is
    // built in place, where the identity would otherwise stand.
    a[icol][icol] = 1.0;
    for (int l = 1; l <= n; ++l) a[icol][l] *= pivinv;
    for (int l = 1; l <= m; ++l) b[icol][l] *= pivinv;
    for (int ll = 1; ll <= n; ++ll) {
      if (ll == icol) continue;
      const double dum = a[ll][icol];
      // Zeroing this slot first makes the subtraction leave -dum x pivinv in it, which is the
      // matching entry of the inverse.
      a[ll][icol] = 0.0;
      for (int l = 1; l <= n; ++l) a[ll][l] -= a[icol][l] * dum;
      for (int l = 1; l <= m; ++l) b[ll][l] -= b[icol][l] * dum;
    }
    done = i;
  }
  // Undo the row interchanges as column interchanges, in reverse order.
  for (int l = done; l >= 1; --l) {
    if (indxr[l] != indxc[l])
      for (int k = 1; k <= n; ++k) std::swap(a[k][indxr[l]], a[k][indxc[l]]);
  }
  return status;
}

int LFIT(const DoubleVector& x, const DoubleVector& y, const DoubleVector& sig, int n, DoubleVector& a, int ma,
         IntVector& lista, int mfit, DoubleMatrix& covar, double& chisq, BasisFunction funcs, MessageSink& sink)
{
  if (n < 1 || ma < 1 || mfit < 1 || mfit > ma || !funcs || !covers(x, n) || !covers(y, n) || !covers(sig, n) ||
      !covers(a, ma) || !covers(lista, ma) || !covers(covar, ma, ma))
    return fit_bad_arguments;

  // The fitted terms must be distinct indices 1..ma; the remaining ones are appended as fixed.
  bool repeated = false;
  // Example: with ma = 4, mfit = 2 and lista = {3, 1}, terms 2 and 4 are appended as lista[3] and
  // lista[4], and kk ends at 5 = ma + 1.
  int kk = mfit + 1;
  for (int j = 1; j <= ma; ++j) {
    int hits = 0;
    for (int k = 1; k <= mfit; ++k)
      if (lista[k] == j) ++hits;
    if (hits == 0) {
      // The kk <= ma guard stops writes past lista when entries are out of range or repeated. kk
      // still counts those cases, so the check below sees the mismatch.
      if (kk <= ma) lista[kk] = j;
      ++kk;
    } else if (hits > 1) {
      repeated = true;
    }
  }
  if (repeated) sink.error_box("Bad LISTA permutation in LFIT-1");
  if (kk != ma + 1) sink.error_box("Bad LISTA permutation in LFIT-2");
  // A list that is not a permutation would index outside the coefficient arrays.
  if (repeated || kk != ma + 1) return fit_bad_lista;

  // Both arrays start zeroed by the allocator, and the += sums into beta rely on that.
  DoubleMatrix beta = matrix(sink, 1, mfit, 1, 1);
  DoubleVector p = dvector(sink, 1, ma);
  // Only the fitted block is cleared here, because the whole ma x ma matrix is rewritten after the
  // solve.
  covar.fill(1, mfit, 1, mfit, 0.0);
  for (int i = 1; i <= n; ++i) {
    funcs(x[i], p, ma);
    double ym = y[i];
    // The fixed terms are subtracted from the observation, so only the mfit fitted coefficients
    // enter the normal equations.
    for (int j = mfit + 1; j <= ma; ++j) ym -= a[lista[j]] * p[lista[j]];
    const double sig2i = 1.0 / (sig[i] * sig[i]);
    for (int j = 1; j <= mfit; ++j) {
      const double wt = p[lista[j]] * sig2i;
      // Only the lower triangle is summed, and the loop below mirrors it into the upper triangle.
      for (int k = 1; k <= j; ++k) covar[j][k] += wt * p[lista[k]];
      beta[j][1] += ym * wt;
    }
  }
  for (int j = 2; j <= mfit; ++j)
    for (int k = 1; k < j; ++k) covar[k][j] = covar[j][k];

  // GAUSSJ turns covar into its inverse, the covariance of the fitted terms, and turns beta into
  // their values. Its status is returned after a and chisq are updated from whatever it left in
  // beta.
  const int status = GAUSSJ(covar, mfit, beta, 1, sink);
  for (int j = 1; j <= mfit; ++j) a[lista[j]] = beta[j][1];
  chisq = chi_square(x, y, sig, n, a, ma, p, funcs);

  // Spread the fitted block over all ma terms; fixed terms get zero rows and columns.
  std::vector<double> block(static_cast<std::size_t>(mfit) * mfit);
  for (int j = 1; j <= mfit; ++j)
    for (int k = 1; k <= mfit; ++k) block[static_cast<std::size_t>(j - 1) * mfit + (k - 1)] = covar[j][k];
  covar.fill(1, ma, 1, ma, 0.0);
  for (int j = 1; j <= mfit; ++j)
    for (int k = 1; k <= mfit; ++k)
      covar[lista[j]][lista[k]] = block[static_cast<std::size_t>(j - 1) * mfit + (k - 1)];
  return status;
}

// Decomposes the m x n matrix a into U W V^T: U replaces a, the singular values go to w, and V
// itself (not its transpose) goes to v. The steps are Householder bidiagonalisation, accumulation
// of the right and left transformations, then implicit-shift QR on the bidiagonal. The result is
// fit_ok, or fit_no_convergence when some value needs more than 30 sweeps.
int SVDCMP(DoubleMatrix& a, int m, int n, DoubleVector& w, DoubleMatrix& v, MessageSink& sink)
{
  if (m < 1 || n < 1 || !covers(a, m, n) || !covers(w, n) || !covers(v, n, n)) return fit_bad_arguments;
  // Rows beyond m are implicitly zero: the reduction below handles m < n by stopping the left
  // transformations at m, so the decomposition still holds (u gets zero columns).
  if (m < n) sink.info_box("SVDCMP: You must augment A with extra zero rows");

  DoubleVector rv1 = dvector(sink, 1, n);
  double g = 0.0, scale = 0.0, anorm = 0.0;
  int l = 1;

  // Householder reduction to bidiagonal form: diagonal in w, superdiagonal in rv1.
  for (int i = 1; i <= n; ++i) {
    l = i + 1;
    // rv1[i] receives the superdiagonal element left by the previous step's row reflection. For i
    // = 1, scale is still 0, so rv1[1] is 0.
    rv1[i] = scale * g;
    g = scale = 0.0;
    double s = 0.0;
    if (i <= m) {
      // Column i below the diagonal is scaled by its absolute sum before its norm is taken. An
      // all-zero column skips the reflection and leaves w[i] at 0.
      for (int k = i; k <= m; ++k) scale += std::fabs(a[k][i]);
      if (scale != 0.0) {
        for (int k = i; k <= m; ++k) {
          a[k][i] /= scale;
          s += a[k][i] * a[k][i];
        }
        double f = a[i][i];
        g = -with_sign_of(std::sqrt(s), f);
        const double h = f * g - s;
        a[i][i] = f - g;
        for (int j = l; j <= n; ++j) {
          double sum = 0.0;
          for (int k = i; k <= m; ++k) sum += a[k][i] * a[k][j];
          f = sum / h;
          for (int k = i; k <= m; ++k) a[k][j] += f * a[k][i];
        }
        for (int k = i; k <= m; ++k) a[k][i] *= scale;
      }
    }
    w[i] = scale * g;
    g = s = scale = 0.0;
    if (i <= m && i != n) {
      for (int k = l; k <= n; ++k) scale += std::fabs(a[i][k]);
      if (scale != 0.0) {
        for (int k = l; k <= n; ++k) {
          a[i][k] /= scale;
          s += a[i][k] * a[i][k];
        }
        const double f = a[i][l];
        g = -with_sign_of(std::sqrt(s), f);
        const double h = f * g - s;
        a[i][l] = f - g;
        for (int k = l; k <= n; ++k) rv1[k] = a[i][k] / h;
        for (int j = l; j <= m; ++j) {
          double sum = 0.0;
          for (int k = l; k <= n; ++k) sum += a[j][k] * a[i][k];
          for (int k = l; k <= n; ++k) a[j][k] += sum * rv1[k];
        }
        for (int k = l; k <= n; ++k) a[i][k] *= scale;
      }
    }
    // anorm is the largest |w| + |rv1|, the yardstick that negligible uses for zero.
    anorm = std::max(anorm, std::fabs(w[i]) + std::fabs(rv1[i]));
  }

  // Right-hand transformations into v.
  for (int i = n; i >= 1; --i) {
    if (i < n) {
      if (g != 0.0) {
        // Dividing twice avoids a possible underflow of the product.
        for (int j = l; j <= n; ++j) v[j][i] = (a[i][j] / a[i][l]) / g;
        for (int j = l; j <= n; ++j) {
          double sum = 0.0;
          for (int k = l; k <= n; ++k) sum += a[i][k] * v[k][j];
          for (int k = l; k <= n; ++k) v[k][j] += sum * v[k][i];
        }
      }
      for (int j = l; j <= n; ++j) v[i][j] = v[j][i] = 0.0;
    }
    v[i][i] = 1.0;
    g = rv1[i];
    l = i;
  }

  // Left-hand transformations into u (in place of a).
  for (int i = std::min(m, n); i >= 1; --i) {
    l = i + 1;
    g = w[i];
    for (int j = l; j <= n; ++j) a[i][j] = 0.0;
    if (g != 0.0) {
      g = 1.0 / g;
      for (int j = l; j <= n; ++j) {
        double sum = 0.0;
        for (int k = l; k <= m; ++k) sum += a[k][i] * a[k][j];
        const double f = (sum / a[i][i]) * g;
        for (int k = i; k <= m; ++k) a[k][j] += f * a[k][i];
      }
      for (int j = i; j <= m; ++j) a[j][i] *= g;
    } else {
      for (int j = i; j <= m; ++j) a[j][i] = 0.0;
    }
    a[i][i] += 1.0;
  }

  // Diagonalisation of the bidiagonal form by implicit-shift QR.
  auto negligible = [&anorm](double value) { return std::fabs(value) + anorm == anorm; };
  bool converged = true;
  for (int k = n; k >= 1; --k) {
    for (int its = 1; its <= 30; ++its) {
      // Look for a split: a negligible superdiagonal element, or a negligible diagonal element
      // above it whose superdiagonal neighbour must be cancelled first. rv1[1] is always zero.
      bool cancel = true;
      int nm = 0;
      for (l = k; l >= 1; --l) {
        nm = l - 1;
        if (l == 1 || negligible(rv1[l])) {
          cancel = false;
          break;
        }
        if (negligible(w[nm])) break;
      }
      if (cancel) {
        double c = 0.0, s = 1.0;
        for (int i = l; i <= k; ++i) {
          const double f = s * rv1[i];
          rv1[i] = c * rv1[i];
          if (negligible(f)) break;
          g = w[i];
          double h = std::hypot(f, g);
          w[i] = h;
          h = 1.0 / h;
          c = g * h;
          s = -f * h;
          for (int j = 1; j <= m; ++j) {
            const double y = a[j][nm];
            const double z = a[j][i];
            a[j][nm] = y * c + z * s;
            a[j][i] = z * c - y * s;
          }
        }
      }
      double z = w[k];
      // A split at k means w[k] has converged. A negative value is made positive by also flipping
      // the sign of V's column k, which keeps U W V^T unchanged.
      if (l == k) {
        if (z < 0.0) {
          w[k] = -z;
          for (int j = 1; j <= n; ++j) v[j][k] = -v[j][k];
        }
        break;
      }
      // On the 30th pass the message shows only once per call, the last sweep still runs, and the
      // loop then moves on to k - 1 with w[k] as that sweep left it.
      if (its == 30) {
        if (converged) sink.info_box("No convergence in 30 SVDCMP iterations");
        converged = false;
      }
      // Shift from the bottom 2 x 2 minor.
      double x = w[l];
      nm = k - 1;
      double y = w[nm];
      g = rv1[nm];
      double h = rv1[k];
      double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
      g = std::hypot(f, 1.0);
      f = ((x - z) * (x + z) + h * ((y / (f + with_sign_of(g, f))) - h)) / x;
      // Next QR transformation.
      double c = 1.0, s = 1.0;
      for (int j = l; j <= nm; ++j) {
        const int i = j + 1;
        g = rv1[i];
        y = w[i];
        h = s * g;
        g = c * g;
        z = std::hypot(f, h);
        rv1[j] = z;
        c = f / z;
        s = h / z;
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y *= c;
        for (int jj = 1; jj <= n; ++jj) {
          const double vx = v[jj][j];
          const double vz = v[jj][i];
          v[jj][j] = vx * c + vz * s;
          v[jj][i] = vz * c - vx * s;
        }
        z = std::hypot(f, h);
        w[j] = z;
        // The rotation can be arbitrary when z is zero.
        if (z != 0.0) {
          z = 1.0 / z;
          c = f * z;
          s = h * z;
        }
        f = c * g + s * y;
        x = c * y - s * g;
        for (int jj = 1; jj <= m; ++jj) {
          const double uy = a[jj][j];
          const double uz = a[jj][i];
          a[jj][j] = uy * c + uz * s;
          a[jj][i] = uz * c - uy * s;
        }
      }
      rv1[l] = 0.0;
      rv1[k] = f;
      w[k] = x;
    }
  }
  return converged ? fit_ok : fit_no_convergence;
}

// Computes x = V diag(1/w) U^T b over the kept singular values. Values below cutoff x the largest
// are set to 0 in w itself, so the caller's w shows which were dropped. For example, cutoff 1e-5
// with a largest value of 100 drops those under 0.001.
void svd_backsubstitute(const DoubleMatrix& u, DoubleVector& w, const DoubleMatrix& v, int m, int n,
                        const DoubleVector& b, double cutoff, DoubleVector& x, MessageSink& sink)
{
  double wmax = 0.0;
  for (int j = 1; j <= n; ++j) wmax = std::max(wmax, w[j]);
  const double thresh = cutoff * wmax;
  for (int j = 1; j <= n; ++j)
    if (w[j] < thresh) w[j] = 0.0;

  // tmp starts at zero, so a dropped value contributes nothing to x instead of causing a division
  // by zero.
  DoubleVector tmp = dvector(sink, 1, n);
  for (int j = 1; j <= n; ++j) {
    if (w[j] == 0.0) continue;
    double sum = 0.0;
    for (int i = 1; i <= m; ++i) sum += u[i][j] * b[i];
    tmp[j] = sum / w[j];
  }
  for (int j = 1; j <= n; ++j) {
    double sum = 0.0;
    for (int k = 1; k <= n; ++k) sum += v[j][k] * tmp[k];
    x[j] = sum;
  }
}

int svd_solve(std::span<const double> a, int rows, int cols, std::span<const double> b, double cutoff,
              std::span<double> x, MessageSink& sink)
{
  // x is cleared first, so a bad-argument return leaves zeros in it.
  std::fill(x.begin(), x.end(), 0.0);
  if (rows < 1 || cols < 1 || a.size() < static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols) ||
      b.size() < static_cast<std::size_t>(rows) || x.size() < static_cast<std::size_t>(cols))
    return fit_bad_arguments;
  DoubleMatrix u = matrix(sink, 1, rows, 1, cols);
  DoubleVector rhs = dvector(sink, 1, rows);
  // Copies element (r, c) of the row-major a, found at (r - 1) x cols + c - 1, into the 1-based u,
  // and copies b into rhs.
  for (int r = 1; r <= rows; ++r) {
    const std::size_t row = static_cast<std::size_t>(r - 1) * static_cast<std::size_t>(cols);
    for (int c = 1; c <= cols; ++c) u[r][c] = a[row + static_cast<std::size_t>(c - 1)];
    rhs[r] = b[static_cast<std::size_t>(r - 1)];
  }
  DoubleVector w = dvector(sink, 1, cols);
  DoubleMatrix v = matrix(sink, 1, cols, 1, cols);
  // The solution is formed even when SVDCMP reports no convergence, and SVDCMP's status is
  // returned.
  const int status = SVDCMP(u, rows, cols, w, v, sink);
  DoubleVector solution = dvector(sink, 1, cols);
  svd_backsubstitute(u, w, v, rows, cols, rhs, cutoff, solution, sink);
  for (int c = 1; c <= cols; ++c) x[static_cast<std::size_t>(c - 1)] = solution[c];
  return status;
}

// Each basis row and its y are weighted by 1 / sig, so the SVD solution minimises chi-square. On
// return, u, v and w hold the decomposition, with w's small values zeroed by the fixed cutoff of
// 1e-5.
int fit_svd(const DoubleVector& x, const DoubleVector& y, const DoubleVector& sig, int n, DoubleVector& a, int ma,
            DoubleMatrix& u, DoubleMatrix& v, DoubleVector& w, double& chisq, BasisFunction funcs,
            MessageSink& sink)
{
  if (n < 1 || ma < 1 || !funcs || !covers(x, n) || !covers(y, n) || !covers(sig, n) || !covers(a, ma) ||
      !covers(u, n, ma) || !covers(v, ma, ma) || !covers(w, ma))
    return fit_bad_arguments;

  DoubleVector b = dvector(sink, 1, n);
  DoubleVector p = dvector(sink, 1, ma);
  for (int i = 1; i <= n; ++i) {
    funcs(x[i], p, ma);
    const double weight = 1.0 / sig[i];
    // u is filled in place as the weighted design matrix, and SVDCMP then overwrites it with U.
    for (int j = 1; j <= ma; ++j) u[i][j] = p[j] * weight;
    b[i] = y[i] * weight;
  }
  const int status = SVDCMP(u, n, ma, w, v, sink);
  svd_backsubstitute(u, w, v, n, ma, b, 1.0e-5, a, sink);
  chisq = chi_square(x, y, sig, n, a, ma, p, funcs);
  return status;
}

} // namespace vt
