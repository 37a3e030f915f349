#include "sim/eigen.h"

#include "sim/sim_report.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vt {

// The row loops of the reduction and of the QL rotations run on AVX2 where the processor has it
// (dispatched at load time, the binary stays generic). AVX2 without FMA rounds every operation as
// the baseline does, so the results are the same bits either way.
#define VT_WIDE_ROWS __attribute__((target_clones("avx2", "default")))

VT_WIDE_ROWS
void householder_tridiagonal(DoubleMatrix& a, int n, DoubleVector& d, DoubleVector& e)
{
  for (int i = n; i >= 2; --i) {
    const int l = i - 1;
    double h = 0.0;
    double scale = 0.0;
    if (l > 1) {
      for (int k = 1; k <= l; ++k) scale += std::fabs(a[i][k]);
      if (scale == 0.0) {
        // Nothing to annihilate in this row.
        e[i] = a[i][l];
      } else {
        for (int k = 1; k <= l; ++k) {
          a[i][k] /= scale;
          h += a[i][k] * a[i][k];
        }
        double f = a[i][l];
        double g = f >= 0.0 ? -std::sqrt(h) : std::sqrt(h);
        e[i] = scale * g;
        h -= f * g;
        a[i][l] = f - g;
        // p = A u / h from the lower triangle, walked row by row so that memory is read in
        // order; e[1..l] holds p.
        const auto u = a[i];
        for (int j = 1; j <= l; ++j) {
          a[j][i] = u[j] / h;
          e[j] = 0.0;
        }
        for (int k = 1; k <= l; ++k) {
          const auto row = a[k];
          const double uk = u[k];
          double acc = 0.0;
          for (int j = 1; j < k; ++j) {
            acc += row[j] * u[j];
            e[j] += row[j] * uk;
          }
          e[k] += acc + row[k] * uk;
        }
        f = 0.0;
        for (int j = 1; j <= l; ++j) {
          e[j] /= h;
          f += e[j] * u[j];
        }
        const double hh = f / (h + h);
        for (int j = 1; j <= l; ++j) {
          f = a[i][j];
          g = e[j] - hh * f;
          e[j] = g;
          for (int k = 1; k <= j; ++k) a[j][k] -= f * e[k] + g * a[i][k];
        }
      }
    } else {
      e[i] = a[i][l];
    }
    d[i] = h;
  }
  if (n >= 1) {
    d[1] = 0.0;
    e[1] = 0.0;
  }
  // Accumulate the transformations.
  for (int i = 1; i <= n; ++i) {
    const int l = i - 1;
    if (d[i] != 0.0) {
      // Q -= (Q u) v' over the leading l x l block, row by row; each column's update uses
      // only its own column, so they can all be formed first.
      std::vector<double> g(static_cast<std::size_t>(l) + 1, 0.0);
      const auto ui = a[i];
      for (int k = 1; k <= l; ++k) {
        const auto row = a[k];
        const double uk = ui[k];
        for (int j = 1; j <= l; ++j) g[static_cast<std::size_t>(j)] += uk * row[j];
      }
      for (int k = 1; k <= l; ++k) {
        const auto row = a[k];
        const double vk = row[i];
        for (int j = 1; j <= l; ++j) row[j] -= g[static_cast<std::size_t>(j)] * vk;
      }
    }
    d[i] = a[i][i];
    a[i][i] = 1.0;
    for (int j = 1; j <= l; ++j) a[j][i] = a[i][j] = 0.0;
  }
}

VT_WIDE_ROWS
int tqli(DoubleVector& d, DoubleVector& e, int n, DoubleMatrix& z, std::string* message)
{
  // The rotations walk two eigenvectors at a time; held as rows of a contiguous copy they are
  // read in order instead of a matrix stride apart.
  const auto un = static_cast<std::size_t>(std::max(n, 0));
  std::vector<double> zt(un * un);
  auto vec = [&](int i) { return zt.data() + static_cast<std::size_t>(i - 1) * un; };
  for (int k = 1; k <= n; ++k)
    for (int i = 1; i <= n; ++i) vec(i)[k - 1] = z[k][i];
  struct CopyBack {
    std::vector<double>& zt;
    DoubleMatrix& z;
    int n;
    ~CopyBack()
    {
      const auto un = static_cast<std::size_t>(std::max(n, 0));
      for (int i = 1; i <= n; ++i)
        for (int k = 1; k <= n; ++k) z[k][i] = zt[static_cast<std::size_t>(i - 1) * un + static_cast<std::size_t>(k - 1)];
    }
  } copy_back{zt, z, n};

  for (int i = 2; i <= n; ++i) e[i - 1] = e[i];
  if (n >= 1) e[n] = 0.0;
  for (int l = 1; l <= n; ++l) {
    int iter = 0;
    int m = l;
    do {
      for (m = l; m <= n - 1; ++m) {
        const double dd = std::fabs(d[m]) + std::fabs(d[m + 1]);
        if (std::fabs(e[m]) + dd == dd) break;
      }
      if (m == l) break;
      if (iter++ == tqli_max_iterations) {
        if (message) *message = c_format("SIMULATION: tqli(): iter = %d,  maxitr = %d\n", iter, tqli_max_iterations);
        return -1;
      }
      double g = (d[l + 1] - d[l]) / (2.0 * e[l]);
      double r = std::hypot(g, 1.0);
      g = d[m] - d[l] + e[l] / (g + std::copysign(r, g));
      double s = 1.0;
      double c = 1.0;
      double p = 0.0;
      bool underflow = false;
      for (int i = m - 1; i >= l; --i) {
        double f = s * e[i];
        const double b = c * e[i];
        if (f == 0.0 && g == 0.0) {
          // Both rotation inputs underflowed: deflate here and start the sweep again.
          d[i + 1] -= p;
          e[m] = 0.0;
          underflow = true;
          break;
        }
        // The rotation in the form that cannot overflow.
        if (std::fabs(f) >= std::fabs(g)) {
          c = g / f;
          r = std::sqrt(c * c + 1.0);
          e[i + 1] = f * r;
          s = 1.0 / r;
          c *= s;
        } else {
          s = f / g;
          r = std::sqrt(s * s + 1.0);
          e[i + 1] = g * r;
          c = 1.0 / r;
          s *= c;
        }
        g = d[i + 1] - p;
        r = (d[i] - g) * s + 2.0 * c * b;
        p = s * r;
        d[i + 1] = g + p;
        g = c * r - b;
        double* zi = vec(i);
        double* zi1 = vec(i + 1);
        for (std::size_t k = 0; k < un; ++k) {
          f = zi1[k];
          zi1[k] = s * zi[k] + c * f;
          zi[k] = c * zi[k] - s * f;
        }
      }
      if (underflow) continue;
      d[l] -= p;
      e[l] = g;
      e[m] = 0.0;
    } while (m != l);
  }
  return 0;
}

void sort_eigenvalues(DoubleVector& d, DoubleMatrix& v, int n, int direction)
{
  for (int i = 1; i < n; ++i) {
    int k = i;
    double p = d[i];
    for (int j = i + 1; j <= n; ++j) {
      if (direction == 0 ? d[j] >= p : d[j] <= p) {
        k = j;
        p = d[j];
      }
    }
    if (k == i) continue;
    d[k] = d[i];
    d[i] = p;
    for (int r = 1; r <= n; ++r) std::swap(v[r][i], v[r][k]);
  }
}

int eigen(int max_dim, int n, DoubleMatrix& a, DoubleVector& d, DoubleVector& e, int sort, int direction,
          std::string* message)
{
  if (n < 0 || n > max_dim || (n > 0 && (!a.present() || a.row_lower() != 1 || a.col_lower() != 1 ||
                                         a.row_upper() < n || a.col_upper() < n || !d.present() ||
                                         d.lower() != 1 || d.upper() < n || !e.present() || e.lower() != 1 ||
                                         e.upper() < n))) {
    if (message) *message = c_format("SIMULATION: eigen(): cannot diagonalize a matrix of order %d\n", n);
    return -1;
  }
  if (n == 0) return 0;
  householder_tridiagonal(a, n, d, e);
  if (tqli(d, e, n, a, message) != 0) return -1;
  if (sort == 1) sort_eigenvalues(d, a, n, direction);
  return 0;
}

std::string matrix_dump_text(const char* title, const DoubleMatrix& a, int n)
{
  std::string text = "\n\n*****************  matrix dump *****************\n";
  text += c_format("***  of %s\n", title);
  for (int r = 1; r <= n; ++r) {
    if (r > 1) text += "\n";
    for (int c = 1; c <= n; ++c) text += c_format("  %10.3f", a[r][c]);
  }
  text += "\n************************************************\n";
  return text;
}

} // namespace vt
