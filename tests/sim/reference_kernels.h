#pragma once

// The transition amplitudes and the eigen-solver as they were before their loops were blocked and
// vectorised: the reference the faster routines are compared with.

#include "numeric/arrays.h"
#include "sim/basis.h"
#include "sim/basis_scratch.h"
#include "sim/eigen.h"
#include "sim/run_groups.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace vt::test::reference {

inline std::size_t at(long long i) { return static_cast<std::size_t>(i); }

// Pair spin of group g in a function with pair code agp.
inline int pair_spin(const RunGroups& groups, const PackingRadices& radices, int agp, int g)
{
  const int radix = groups.total_spin[at(g)] * (groups.symmetry[at(g)] == 2 ? 2 : 1) + 1;
  const int weight = radices.agpb[at(g)];
  if (weight < 1 || radix < 1 || agp < 0) return -1;
  return (agp / weight) % radix;
}

// The lowering operator of species s between the functions of blocks u (upper) and l (lower),
// transformed to their eigenbases: amp[i * nl + j].
inline void block_amplitudes(const RunGroups& groups, const PackingRadices& radices, int species, const Mat3Record& upper,
                      int ub, const Mat3Record& lower, int lb, const double* uu, const double* ul,
                      std::vector<double>& op, std::vector<double>& work, std::vector<double>& amp)
{
  const int u0 = upper.block_first(ub);
  const int nu = upper.block_last(ub) - u0 + 1;
  const int l0 = lower.block_first(lb);
  const int nl = lower.block_last(lb) - l0 + 1;
  op.assign(at(nu) * at(nl), 0.0);
  for (int k = 0; k < nu; ++k) {
    const int fu = u0 + k;
    for (int r = 0; r < nl; ++r) {
      const int fl = l0 + r;
      if (upper.agp[at(fu)] != lower.agp[at(fl)]) continue;
      int changed = 0;
      int group = 0;
      for (int g = 1; g <= groups.n; ++g)
        if (upper.mg[at(g)][at(fu)] != lower.mg[at(g)][at(fl)]) {
          ++changed;
          group = g;
        }
      if (changed != 1 || groups.species[at(group)] != species) continue;
      const int m = upper.mg[at(group)][at(fu)];
      if (m - lower.mg[at(group)][at(fl)] != 2) continue;
      const int F = pair_spin(groups, radices, upper.agp[at(fu)], group);
      const double q = static_cast<double>(F - m + 2) * static_cast<double>(F + m);
      if (F < 0 || q <= 0.0) continue;
      op[at(k) * at(nl) + at(r)] = std::sqrt(q) * 0.5;
    }
  }
  // work = O · U_l, then amp = U_u^T · work. Component r of level i is at (i - 1) * N + (r - 1).
  work.assign(at(nu) * at(nl), 0.0);
  for (int k = 0; k < nu; ++k)
    for (int r = 0; r < nl; ++r) {
      const double o = op[at(k) * at(nl) + at(r)];
      if (o == 0.0) continue;
      for (int j = 0; j < nl; ++j) work[at(k) * at(nl) + at(j)] += o * ul[at(j) * at(nl) + at(r)];
    }
  amp.assign(at(nu) * at(nl), 0.0);
  for (int i = 0; i < nu; ++i)
    for (int k = 0; k < nu; ++k) {
      const double c = uu[at(i) * at(nu) + at(k)];
      if (c == 0.0) continue;
      for (int j = 0; j < nl; ++j) amp[at(i) * at(nl) + at(j)] += c * work[at(k) * at(nl) + at(j)];
    }
}

inline void householder_tridiagonal(DoubleMatrix& a, int n, DoubleVector& d, DoubleVector& e)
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

inline int tqli(DoubleVector& d, DoubleVector& e, int n, DoubleMatrix& z, std::string* message)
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
        if (message) *message = "no convergence";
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

} // namespace vt::test::reference
