/*
 * Checks three numeric kernels of the simulation against plain reference code: multiply_dense
 * against a triple loop, transition_amplitudes against reference::block_amplitudes on real block
 * pairs, and eigen against a Householder reduction followed by tqli. The amplitude test runs the
 * read-parameters, basis and Hamiltonian stages, then reads their scratch.1 structure and
 * scratch.2 levels back in step, so it sees the blocks the transition stage would. Inputs come
 * from noise() and symmetric(), which give the same values for the same seed. The product and
 * amplitude comparisons are exact, so any change to the order of floating-point operations fails
 * them.
 */
#include "sim/amplitudes.h"

#include "sim/basis.h"
#include "sim/eigen.h"
#include "sim/hamil.h"
#include "sim/hamil_scratch.h"
#include "sim/sim_parameters.h"
#include "tests/sim/reference_kernels.h"
#include "tests/sim/sim_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vt {
namespace {

using namespace test;

// Fixed-seed values in [-1, 1).
std::vector<double> noise(std::size_t n, std::uint64_t seed)
{
  std::vector<double> v(n);
  for (double& x : v) {
    // One step of a 64-bit linear congruential generator; unsigned wraparound is defined, so each
    // seed yields the same sequence on every platform.
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    // Keeps the top 53 bits of the state and scales them into [0, 2) before the shift down to [-1,
    // 1).
    x = static_cast<double>(seed >> 11) / 4503599627370496.0 - 1.0;
  }
  return v;
}

// ASSERT_EQ below demands bit-for-bit equality, so multiply_dense must form each element as the
// sum over k in increasing order starting from 0.0, as the inner loop here does.
TEST(MultiplyDense, EqualsTheOrderedSumOfEveryElement)
{
  // Whole tiles, ragged edges on either side, single rows and columns, an empty inner dimension.
  const int shapes[][3] = {{1, 1, 1}, {4, 4, 4}, {5, 3, 7}, {8, 13, 9}, {3, 6, 4}, {9, 2, 1}, {2, 0, 5}, {17, 31, 23}};
  for (const auto& [m, kn, n] : shapes) {
    SCOPED_TRACE(::testing::Message() << m << " x " << kn << " x " << n);
    const auto a = noise(at(m) * at(kn), 1);
    auto b = noise(at(kn) * at(n), 2);
    if (!b.empty()) b[0] = 0.0;  // exact zeros are summed like any other value
    // Prefilled with 99.0 so that an element left unwritten, or added to instead of overwritten,
    // fails; with kn = 0, as in {2, 0, 5}, every element must come out 0.0.
    std::vector<double> c(at(m) * at(n), 99.0);
    multiply_dense(a.data(), b.data(), c.data(), m, kn, n);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) {
        double sum = 0.0;
        for (int k = 0; k < kn; ++k) sum += a[at(i * kn + k)] * b[at(k * n + j)];
        ASSERT_EQ(c[at(i * n + j)], sum) << i << ", " << j;
      }
  }
}

// n protons with shifts spread over a few hundred Hz and every pair coupled.
TestSystem coupled_protons(int n)
{
  TestSystem s;
  for (int i = 0; i < n; ++i) s.groups.push_back({std::string(1, static_cast<char>('A' + i)), 100.0 + 37.0 * i + 3.0 * (i % 3)});
  for (int a = 1; a <= n; ++a)
    for (int b = a + 1; b <= n; ++b) s.J[{a, b}] = b - a == 1 ? 7.0 + 0.3 * a : 0.4 + 0.1 * ((a * b) % 7);
  return s;
}

struct Case {
  const char* name;
  TestSystem system;
};

// Spin systems of 4 to 10 spins, with and without equivalent nuclei, pair groups and a second
// species.
std::vector<Case> spin_systems()
{
  return {
    {"ABCD", coupled_protons(4)},
    {"A3B2C", {{{"A", 20.0, 3}, {"B", 95.0, 2}, {"C", 130.0}}, {{{1, 2}, 7.1}, {{1, 3}, 0.8}, {{2, 3}, 6.4}}, {}}},
    {"AA'BB' pair groups",
     {{{"A", 100.0, 1, true}, {"B", 130.0, 1, true}}, {{{1, 1}, 11.0}, {{2, 2}, 8.0}, {{1, 2}, 7.0}, {{2, 1}, 1.5}}, {}}},
    {"[A2]2[B2]2 pair groups",
     {{{"A", 0.0, 2, true}, {"B", 18.0, 2, true}}, {{{1, 1}, 4.0}, {{2, 2}, 3.0}, {{1, 2}, 6.0}, {{2, 1}, 0.7}}, {}}},
    {"A2BC with 19F",
     {{{"A", 20.0, 2}, {"B", 35.0}, {"C", 52.0}, {"X", -30.0, 1, false, "19F"}},
      {{{1, 2}, 7.0}, {{1, 3}, 1.0}, {{2, 3}, 9.5}, {{1, 4}, 45.0}, {{2, 4}, 12.0}},
      {}}},
    {"8 protons", coupled_protons(8)},
    {"10 protons", coupled_protons(10)},
  };
}

// The levels of every block as the Hamiltonian stage left them, walked pair by pair as the
// transition stage walks them; each pair's amplitudes come from the routine and from the reference.
TEST(TransitionAmplitudes, EqualTheReferenceOnEveryBlockPair)
{
  for (const Case& c : spin_systems()) {
    SCOPED_TRACE(c.name);
    WorkspaceFixture f;
    write_bytes(f.tmp / "spin_system", spin_system_text(c.system));
    RunGroups groups;
    RunCouplings couplings;
    BasisOutput basis_out;
    // The stages run in this order because each takes the previous one's output; hamil writes the
    // levels into scratch.2 beside the basis structure in scratch.1.
    ASSERT_EQ(read_sim_parameters(f.ws, groups, couplings), 0);
    ASSERT_EQ(basis(f.ws, groups, basis_out), 0);
    ASSERT_EQ(hamil(f.ws, groups, couplings, basis_out, true, false), 0);
    BasisScratchReader structure(f.tmp / "scratch.1");
    LevelScratchReader levels(f.tmp / "scratch.2");
    ASSERT_TRUE(structure.is_open() && levels.is_open());
    AmplitudeWork work;
    std::vector<double> amp, op, ref_work, ref_amp;
    int pairs = 0;
    Mat2Record mat2;
    // For each mat(2) record the levels file holds one entry per mat(3), read here in the same
    // order, so the two scratch files must stay in step.
    while (structure.next(mat2) == ScratchRead::record) {
      std::vector<Mat3Levels> lv(mat2.mat3.size());
      for (std::size_t b = 0; b < lv.size(); ++b) ASSERT_EQ(levels.next(mat2.mat3[b], lv[b]), ScratchRead::record);
      for (int s = 1; s <= groups.species_count; ++s)
        for (std::size_t b = 0; b + 1 < lv.size(); ++b) {
          const Mat3Record& up = mat2.mat3[b];
          const Mat3Record& lo = mat2.mat3[b + 1];
          const auto up_offsets = eigenvector_offsets(up);
          const auto lo_offsets = eigenvector_offsets(lo);
          for (int ub = 1; ub <= up.nm43; ++ub)
            for (int lb = 1; lb <= lo.nm43; ++lb) {
              // Only block pairs whose species codes differ by exactly 2 * misopb[s], the radix of
              // species s doubled, are compared; other pairs are skipped and not counted.
              if (up.miso43[at(ub)] - lo.miso43[at(lb)] != 2 * basis_out.radices.misopb[at(s)]) continue;
              const double* uu = lv[b].vectors.data() + up_offsets[at(ub)];
              const double* ul = lv[b + 1].vectors.data() + lo_offsets[at(lb)];
              transition_amplitudes(groups, basis_out.radices, s, up, ub, lo, lb, uu, ul, work, amp);
              reference::block_amplitudes(groups, basis_out.radices, s, up, ub, lo, lb, uu, ul, op, ref_work, ref_amp);
              ASSERT_EQ(amp, ref_amp) << "mat(2) " << mat2.header.nm2 << ", mat(3) " << b + 1 << ", blocks " << ub
                                      << " and " << lb << ", species " << s;
              ++pairs;
            }
        }
    }
    EXPECT_GT(pairs, 0);
  }
}

// A symmetric n x n matrix with a spread diagonal, as a Hamiltonian block has; `ties` repeats
// diagonal values and leaves rows uncoupled, so that eigenvalues coincide.
std::vector<double> symmetric(int n, std::uint64_t seed, bool ties)
{
  const auto v = noise(at(n) * at(n), seed);
  std::vector<double> m(at(n) * at(n));
  for (int i = 0; i < n; ++i) {
    // Without ties the diagonal spans about ±500 against off-diagonals of at most ±10; with ties
    // the diagonal cycles 0, 50, 100 and zeroing every entry with i + j odd splits the matrix into
    // even and odd index sets that share those values, so eigenvalues can coincide.
    m[at(i * n + i)] = ties ? 50.0 * (i % 3) : 500.0 * v[at(i * n + i)];
    for (int j = 0; j < i; ++j) m[at(i * n + j)] = m[at(j * n + i)] = (ties && (i + j) % 2 == 1) ? 0.0 : 10.0 * v[at(i * n + j)];
  }
  return m;
}

TEST(EigenSolver, EqualsTheReferenceRoutines)
{
  auto square = [](int n) { return DoubleMatrix(1, n, 1, n, std::make_unique<double[]>(at(n) * at(n))); };
  auto vector = [](int n) { return DoubleVector(1, n, std::make_unique<double[]>(at(n))); };
  for (const int n : {1, 2, 3, 7, 32, 101, 252})
    for (const bool ties : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "n = " << n << (ties ? ", repeated values" : ""));
      const auto m = symmetric(n, 40 + static_cast<std::uint64_t>(n), ties);
      DoubleMatrix a = square(n), ra = square(n);
      DoubleVector d = vector(n), e = vector(n), rd = vector(n), re = vector(n);
      for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) a[i][j] = ra[i][j] = m[at((i - 1) * n + j - 1)];
      // eigen overwrites a with the eigenvectors as columns and d with the eigenvalues, as the
      // comparisons below read them; the reference works on its own copies ra, rd and re.
      ASSERT_EQ(eigen(n, n, a, d, e, 0, 0), 0);
      reference::householder_tridiagonal(ra, n, rd, re);
      ASSERT_EQ(reference::tqli(rd, re, n, ra, nullptr), 0);
      double largest = 0.0;
      // Eigenvalues are compared relative to the largest magnitude, vector components absolutely;
      // signs are compared too, so eigen must pick the same signs and, for repeated eigenvalues,
      // the same vectors as the reference.
      for (int i = 1; i <= n; ++i) largest = std::max(largest, std::fabs(rd[i]));
      for (int i = 1; i <= n; ++i) {
        ASSERT_NEAR(d[i], rd[i], 1e-12 * largest) << "value " << i;
        for (int k = 1; k <= n; ++k) ASSERT_NEAR(a[k][i], ra[k][i], 1e-12) << "vector " << i << ", component " << k;
      }
    }
}

} // namespace
} // namespace vt
