#pragma once

// A spin system solved the plain way: the full product basis of its spin-1/2 nuclei, one dense
// symmetric block per set of species z-components, diagonalised by Jacobi rotations. Slow and
// simple on purpose, to check the composite-spin engine against.

#include "tests/sim/sim_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vt::test {

struct DenseEigensystem {
  std::vector<double> values;
  std::vector<std::vector<double>> vectors;  // vectors[k][i]: component i of the unit vector of values[k]
};

// Cyclic Jacobi rotations on a small dense symmetric matrix. Each rotation zeroes its element
// outright, so the off-diagonal part falls to rounding of its own size rather than of the
// diagonal's, and a relative stopping test is always reached.
inline DenseEigensystem jacobi_eigensystem(std::vector<std::vector<double>> a)
{
  const std::size_t n = a.size();
  std::vector<std::vector<double>> v(n, std::vector<double>(n, 0.0));
  double norm = 0.0;
  for (std::size_t p = 0; p < n; ++p) {
    v[p][p] = 1.0;
    for (std::size_t q = 0; q < n; ++q) norm += a[p][q] * a[p][q];
  }
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0.0;
    for (std::size_t p = 0; p < n; ++p)
      for (std::size_t q = p + 1; q < n; ++q) off += a[p][q] * a[p][q];
    if (off <= 1e-34 * norm) break;
    for (std::size_t p = 0; p < n; ++p)
      for (std::size_t q = p + 1; q < n; ++q) {
        if (a[p][q] == 0.0) continue;
        const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0);
        const double s = t * c;
        for (std::size_t k = 0; k < n; ++k) {
          const double akp = a[k][p];
          const double akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        for (std::size_t k = 0; k < n; ++k) {
          const double apk = a[p][k];
          const double aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        a[p][q] = a[q][p] = 0.0;
        for (std::size_t k = 0; k < n; ++k) {
          const double vkp = v[k][p];
          const double vkq = v[k][q];
          v[k][p] = c * vkp - s * vkq;
          v[k][q] = s * vkp + c * vkq;
        }
      }
  }
  DenseEigensystem out;
  out.vectors.assign(n, std::vector<double>(n, 0.0));
  for (std::size_t k = 0; k < n; ++k) {
    out.values.push_back(a[k][k]);
    for (std::size_t i = 0; i < n; ++i) out.vectors[k][i] = v[i][k];
  }
  return out;
}

inline std::vector<double> jacobi_eigenvalues(std::vector<std::vector<double>> a)
{
  return jacobi_eigensystem(std::move(a)).values;
}

// One block of the product basis: the states (bit p set = nucleus p up) sharing the doubled
// z-component m[s] of every species s, and the block's levels.
struct DenseBlock {
  std::vector<int> m;
  std::vector<unsigned> states;
  DenseEigensystem levels;  // vectors over states
};

struct DenseSystem {
  std::vector<int> species_of;  // per nucleus, 0-based in order of first appearance among the groups
  int species_count = 0;
  std::vector<DenseBlock> blocks;
};

// The system in the product basis of its nuclei: H = sum nu Iz + sum J Ii.Ij
// + sum D (3 Iiz Ijz - Ii.Ij), flip-flop terms only between nuclei of one species. Couplings
// inside a set of equivalent nuclei are left out; between the halves of a pair group they are
// J[g][g]; between pair groups a < b the same halves take J[a][b], crossed halves J[b][a].
inline DenseSystem product_basis_system(const TestSystem& s)
{
  struct Nucleus {
    int group;
    int half;
    double shift;
    int species;
  };
  std::vector<std::string> species;
  std::vector<Nucleus> nuclei;
  for (std::size_t g = 0; g < s.groups.size(); ++g) {
    const TestGroup& group = s.groups[g];
    if (group.spin != 1) throw std::invalid_argument("the product basis holds spin-1/2 nuclei only");
    auto it = std::find(species.begin(), species.end(), group.species);
    if (it == species.end()) it = species.insert(species.end(), group.species);
    const int sp = static_cast<int>(it - species.begin());
    for (int half = 1; half <= (group.pair ? 2 : 1); ++half)
      for (int k = 0; k < group.nuclei; ++k) nuclei.push_back({static_cast<int>(g + 1), half, group.shift, sp});
  }
  const std::size_t n = nuclei.size();
  if (n > 16) throw std::invalid_argument("too many nuclei for a dense product basis");
  std::vector<std::vector<double>> J(n, std::vector<double>(n, 0.0)), D = J;
  for (std::size_t p = 0; p < n; ++p)
    for (std::size_t q = p + 1; q < n; ++q) {
      const Nucleus& a = nuclei[p];
      const Nucleus& b = nuclei[q];
      const TestGroup& ga = s.groups[static_cast<std::size_t>(a.group - 1)];
      const TestGroup& gb = s.groups[static_cast<std::size_t>(b.group - 1)];
      double j = 0.0;
      double d = 0.0;
      if (a.group == b.group) {
        if (ga.pair && a.half != b.half) j = s.j(a.group, a.group);
        if (!ga.pair) d = s.d(a.group, a.group);
      } else if (ga.pair && gb.pair) {
        const bool same = a.half == b.half;
        j = same ? s.j(a.group, b.group) : s.j(b.group, a.group);
        d = same ? s.d(a.group, b.group) : s.d(b.group, a.group);
      } else {
        j = s.j(a.group, b.group);
        d = s.d(a.group, b.group);
      }
      J[p][q] = J[q][p] = j;
      D[p][q] = D[q][p] = d;
    }

  DenseSystem out;
  out.species_count = static_cast<int>(species.size());
  for (const Nucleus& x : nuclei) out.species_of.push_back(x.species);
  std::map<std::vector<int>, std::vector<unsigned>> blocks;
  for (unsigned state = 0; state < (1u << n); ++state) {
    std::vector<int> key(species.size(), 0);
    for (std::size_t p = 0; p < n; ++p) key[static_cast<std::size_t>(nuclei[p].species)] += (state >> p) & 1u ? 1 : -1;
    blocks[key].push_back(state);
  }
  for (const auto& [key, states] : blocks) {
    const std::size_t size = states.size();
    std::vector<std::vector<double>> h(size, std::vector<double>(size, 0.0));
    for (std::size_t i = 0; i < size; ++i) {
      const unsigned st = states[i];
      auto mz = [&](std::size_t p) { return (st >> p) & 1u ? 0.5 : -0.5; };
      for (std::size_t p = 0; p < n; ++p) {
        h[i][i] += nuclei[p].shift * mz(p);
        for (std::size_t q = p + 1; q < n; ++q) {
          h[i][i] += (J[p][q] + 2.0 * D[p][q]) * mz(p) * mz(q);
          if (nuclei[p].species != nuclei[q].species || mz(p) == mz(q)) continue;
          const unsigned flipped = st ^ (1u << p) ^ (1u << q);
          const auto j = static_cast<std::size_t>(std::find(states.begin(), states.end(), flipped) - states.begin());
          h[i][j] += 0.5 * (J[p][q] - D[p][q]);
        }
      }
    }
    out.blocks.push_back({key, states, jacobi_eigensystem(std::move(h))});
  }
  return out;
}

// All 2^N levels, ascending.
inline std::vector<double> product_basis_levels(const TestSystem& s)
{
  std::vector<double> levels;
  for (const DenseBlock& b : product_basis_system(s).blocks)
    levels.insert(levels.end(), b.levels.values.begin(), b.levels.values.end());
  std::sort(levels.begin(), levels.end());
  return levels;
}

struct DenseLine {
  double hz = 0.0;  // E(upper) - E(lower)
  double intensity = 0.0;
};

// Per species (0-based, in order of first appearance among the groups) every pair of levels
// that the species' lowering operator sum I-_k connects, from a block to the block with that
// species' M one lower, with intensity |<lower| sum I-_k |upper>|^2. The composite engine gives
// each composite transition |<F,m-1| F- |F,m>|^2 times the number of identical copies of its
// manifold; that is the same high-temperature intensity summed over every product-basis state,
// so both agree once coinciding lines are summed. The reference leaves equivalent nuclei
// uncoupled among themselves, so their manifolds are degenerate and mixed arbitrarily by the
// rotations: only such sums, not single lines inside a degenerate set, can be compared.
inline std::vector<std::vector<DenseLine>> product_basis_transitions(const TestSystem& s)
{
  const DenseSystem sys = product_basis_system(s);
  const std::size_t n = sys.species_of.size();
  std::vector<std::size_t> index_of(std::size_t{1} << n);
  for (const DenseBlock& b : sys.blocks)
    for (std::size_t i = 0; i < b.states.size(); ++i) index_of[b.states[i]] = i;
  std::vector<std::vector<DenseLine>> out(static_cast<std::size_t>(sys.species_count));
  for (int sp = 0; sp < sys.species_count; ++sp)
    for (const DenseBlock& up : sys.blocks) {
      std::vector<int> lower_key = up.m;
      lower_key[static_cast<std::size_t>(sp)] -= 2;
      const auto lo_it = std::find_if(sys.blocks.begin(), sys.blocks.end(),
                                      [&](const DenseBlock& b) { return b.m == lower_key; });
      if (lo_it == sys.blocks.end()) continue;
      const DenseBlock& lo = *lo_it;
      for (std::size_t u = 0; u < up.levels.values.size(); ++u) {
        // sum I-_k applied to the upper level, in the lower block's states.
        std::vector<double> lowered(lo.states.size(), 0.0);
        for (std::size_t i = 0; i < up.states.size(); ++i)
          for (std::size_t p = 0; p < n; ++p)
            if (sys.species_of[p] == sp && ((up.states[i] >> p) & 1u) != 0) {
              const unsigned target = up.states[i] ^ (1u << p);
              lowered[index_of[target]] += up.levels.vectors[u][i];
            }
        for (std::size_t l = 0; l < lo.levels.values.size(); ++l) {
          double amplitude = 0.0;
          for (std::size_t i = 0; i < lo.states.size(); ++i) amplitude += lo.levels.vectors[l][i] * lowered[i];
          out[static_cast<std::size_t>(sp)].push_back(
            {up.levels.values[u] - lo.levels.values[l], amplitude * amplitude});
        }
      }
    }
  return out;
}

} // namespace vt::test
