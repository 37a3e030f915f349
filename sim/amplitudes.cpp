#include "sim/amplitudes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace vt {
namespace {

std::size_t at(long long i) { return static_cast<std::size_t>(i); }

// Four doubles: two SSE2 registers on the baseline, one AVX2 register in the AVX2 build of
// multiply_dense.
typedef double Quad __attribute__((vector_size(32)));

// c[i0..i0+3][j0..j0+3]: sixteen sums held in registers over the whole of k. Loads and stores go
// through memcpy, so that no vector crosses a function boundary (whose ABI differs with AVX).
inline void tile_4x4(const double* a, const double* b, double* c, int i0, int j0, int kn, int n)
{
  const double* a0 = a + at(i0) * at(kn);
  const double* a1 = a0 + kn;
  const double* a2 = a1 + kn;
  const double* a3 = a2 + kn;
  Quad c0{}, c1{}, c2{}, c3{};
  const double* bk = b + j0;
  for (int k = 0; k < kn; ++k, bk += n) {
    Quad bv;
    std::memcpy(&bv, bk, sizeof bv);
    c0 += a0[k] * bv;
    c1 += a1[k] * bv;
    c2 += a2[k] * bv;
    c3 += a3[k] * bv;
  }
  double* out = c + at(i0) * at(n) + j0;
  std::memcpy(out, &c0, sizeof c0);
  std::memcpy(out + n, &c1, sizeof c1);
  std::memcpy(out + 2 * n, &c2, sizeof c2);
  std::memcpy(out + 3 * n, &c3, sizeof c3);
}

// The elements outside whole tiles, one sum at a time in the same order.
inline void element(const double* a, const double* b, double* c, int i, int j, int kn, int n)
{
  const double* ai = a + at(i) * at(kn);
  double sum = 0.0;
  for (int k = 0; k < kn; ++k) sum += ai[k] * b[at(k) * at(n) + at(j)];
  c[at(i) * at(n) + at(j)] = sum;
}

// Pair spin of group g in a function with pair code agp.
int pair_spin(const RunGroups& groups, const PackingRadices& radices, int agp, int g)
{
  const int radix = groups.total_spin[at(g)] * (groups.symmetry[at(g)] == 2 ? 2 : 1) + 1;
  const int weight = radices.agpb[at(g)];
  if (weight < 1 || radix < 1 || agp < 0) return -1;
  return (agp / weight) % radix;
}

// A function's quantum numbers (pair code, then m of every group) folded to one key; a match is
// confirmed number by number.
std::uint64_t function_key(const Mat3Record& r, int f, int groups, int changed_group, int change)
{
  std::uint64_t h = 1469598103934665603ull ^ static_cast<std::uint32_t>(r.agp[at(f)]);
  for (int g = 1; g <= groups; ++g) {
    const int m = r.mg[at(g)][at(f)] + (g == changed_group ? change : 0);
    h = (h ^ static_cast<std::uint32_t>(m)) * 1099511628211ull;
  }
  return h;
}

} // namespace

// Without FMA the AVX2 build rounds as the baseline does: the same bits either way.
__attribute__((target_clones("avx2", "default")))
void multiply_dense(const double* a, const double* b, double* c, int m, int kn, int n)
{
  const int m4 = m - m % 4;
  const int n4 = n - n % 4;
  for (int i = 0; i < m4; i += 4) {
    for (int j = 0; j < n4; j += 4) tile_4x4(a, b, c, i, j, kn, n);
    for (int ii = i; ii < i + 4; ++ii)
      for (int j = n4; j < n; ++j) element(a, b, c, ii, j, kn, n);
  }
  for (int i = m4; i < m; ++i)
    for (int j = 0; j < n; ++j) element(a, b, c, i, j, kn, n);
}

void lowering_operator(const RunGroups& groups, const PackingRadices& radices, int species, const Mat3Record& upper,
                       int ub, const Mat3Record& lower, int lb, SparseRows& op)
{
  const int u0 = upper.block_first(ub);
  const int nu = upper.block_last(ub) - u0 + 1;
  const int l0 = lower.block_first(lb);
  const int nl = lower.block_last(lb) - l0 + 1;
  std::unordered_multimap<std::uint64_t, int> lower_by_key;
  lower_by_key.reserve(at(nl));
  for (int r = 0; r < nl; ++r) lower_by_key.emplace(function_key(lower, l0 + r, groups.n, 0, 0), r);

  op.start.assign(1, 0);
  op.column.clear();
  op.value.clear();
  std::vector<std::pair<int, double>> row;
  for (int k = 0; k < nu; ++k) {
    const int fu = u0 + k;
    row.clear();
    for (int g = 1; g <= groups.n; ++g) {
      if (groups.species[at(g)] != species) continue;
      const auto [first, last] = lower_by_key.equal_range(function_key(upper, fu, groups.n, g, -2));
      for (auto it = first; it != last; ++it) {
        const int fl = l0 + it->second;
        bool same = upper.agp[at(fu)] == lower.agp[at(fl)];
        for (int h = 1; same && h <= groups.n; ++h)
          same = lower.mg[at(h)][at(fl)] == upper.mg[at(h)][at(fu)] - (h == g ? 2 : 0);
        if (!same) continue;
        const int m = upper.mg[at(g)][at(fu)];
        const int F = pair_spin(groups, radices, upper.agp[at(fu)], g);
        const double q = static_cast<double>(F - m + 2) * static_cast<double>(F + m);
        if (F < 0 || q <= 0.0) continue;
        row.emplace_back(it->second, std::sqrt(q) * 0.5);
      }
    }
    std::sort(row.begin(), row.end());
    for (const auto& [r, v] : row) {
      op.column.push_back(r);
      op.value.push_back(v);
    }
    op.start.push_back(static_cast<int>(op.column.size()));
  }
}

void transition_amplitudes(const RunGroups& groups, const PackingRadices& radices, int species,
                           const Mat3Record& upper, int ub, const Mat3Record& lower, int lb, const double* uu,
                           const double* ul, AmplitudeWork& work, std::vector<double>& amp)
{
  const int nu = upper.block_last(ub) - upper.block_first(ub) + 1;
  const int nl = lower.block_last(lb) - lower.block_first(lb) + 1;
  lowering_operator(groups, radices, species, upper, ub, lower, lb, work.op);

  // O · U_l row by row: each row of O has a few entries, each adding a row of U_l^T.
  work.lower_t.resize(at(nl) * at(nl));
  for (int j = 0; j < nl; ++j)
    for (int r = 0; r < nl; ++r) work.lower_t[at(r) * at(nl) + at(j)] = ul[at(j) * at(nl) + at(r)];
  work.product.assign(at(nu) * at(nl), 0.0);
  for (int k = 0; k < nu; ++k) {
    double* out = work.product.data() + at(k) * at(nl);
    for (int e = work.op.start[at(k)]; e < work.op.start[at(k) + 1]; ++e) {
      const double o = work.op.value[at(e)];
      const double* in = work.lower_t.data() + at(work.op.column[at(e)]) * at(nl);
      for (int j = 0; j < nl; ++j) out[j] += o * in[j];
    }
  }
  amp.resize(at(nu) * at(nl));
  multiply_dense(uu, work.product.data(), amp.data(), nu, nu, nl);
}

} // namespace vt
