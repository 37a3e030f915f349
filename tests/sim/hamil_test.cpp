/*
 * Tests the Hamiltonian stage of the simulation run. The Pipeline fixture writes a spin system as
 * the user's file, reads its parameters, builds the basis and then calls hamil, keeping groups,
 * couplings and the energy and eigenvector stores so tests can edit them between stages. Helpers
 * read scratch.1 (block structure), scratch.2 (levels and vectors) and scratch.3 (energy
 * derivatives) back in block order, then check them against closed forms, a full product-basis
 * reference, the eigenvector equation and central differences. Other tests damage the scratch
 * files or stores and expect -1 with an exact message, or drive the scratch readers and writers
 * directly.
 */
#include "sim/hamil.h"

#include "sim/basis.h"
#include "sim/couplings.h"
#include "sim/hamil_scratch.h"
#include "sim/sim_parameters.h"
#include "tests/sim/dense_reference.h"
#include "tests/sim/sim_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace vt {
namespace {

using namespace test;

// ----- spin systems, written as the user would write them --------------------------------------

// The run up to and including the Hamiltonian.
struct Pipeline : WorkspaceFixture {
  // Filled by prepare and reused by every later hamil call, so a test can damage or alter these
  // between the basis and the Hamiltonian without rebuilding them.
  RunGroups groups;
  RunCouplings couplings;
  BasisOutput basis_out;

  // Goes through the spin_system file, so parameters are read the same way a user's system is;
  // -100 marks a failed parameter read, otherwise basis's own code is returned.
  int prepare(const TestSystem& s)
  {
    write_bytes(tmp / "spin_system", spin_system_text(s));
    if (read_sim_parameters(ws, groups, couplings) != 0) return -100;
    return basis(ws, groups, basis_out);
  }
  // Stops at the first non-zero code so hamil never runs on a basis that was not built; the fifth
  // hamil argument is no_dump, which the debug test shows leaves energies.txt out.
  int run(const TestSystem& s, bool derivatives = false)
  {
    const int prepared = prepare(s);
    return prepared != 0 ? prepared : hamil(ws, groups, couplings, basis_out, false, derivatives);
  }
};

// Every mat(2) with its mat(3) records and levels as the transition stage reads them back.
struct Mat2Levels {
  Mat2Record record;
  std::vector<Mat3Levels> levels;
};

// Each mat(3) record of scratch.2 is read together with its scratch.1 block, so the reader can
// check the record against that block; one further read must report end, which makes a surplus
// record fail the test.
std::vector<Mat2Levels> read_levels(const std::filesystem::path& dir)
{
  std::vector<Mat2Levels> out;
  const auto structure = read_basis_scratch(dir / "scratch.1");
  EXPECT_TRUE(structure.has_value());
  // Without a readable scratch.1 an empty list comes back, and the callers' size assertions then
  // fail.
  if (!structure) return out;
  LevelScratchReader reader(dir / "scratch.2");
  EXPECT_TRUE(reader.is_open());
  for (const Mat2Record& r : *structure) {
    Mat2Levels m{r, {}};
    for (const Mat3Record& block : r.mat3) {
      Mat3Levels levels;
      EXPECT_EQ(reader.next(block, levels), ScratchRead::record);
      m.levels.push_back(std::move(levels));
    }
    out.push_back(std::move(m));
  }
  Mat3Levels extra;
  EXPECT_EQ(reader.next(extra), ScratchRead::end);
  return out;
}

// The composite basis leaves out a constant per mat(2): the halves' own spins in the coupling
// between the halves of a pair group, and the total spin in the dipolar coupling inside a plain
// group.
double mat2_constant(const TestSystem& s, const Mat2Header& h)
{
  // Worked example: a pair group with f1 = f2 = 1 and j(g,g) = 12 gives 12 * (3 + 3) / 8 = 9, so c
  // = -9; a plain group with doubled spin f1 = 3 and d(g,g) = 2 gives 2 * 3 * 5 / 8 = 3.75.
  double c = 0.0;
  for (std::size_t i = 0; i < s.groups.size(); ++i) {
    const int g = static_cast<int>(i + 1);
    const double f1 = h.f1[at(g)];
    const double f2 = h.f2[at(g)];
    if (s.groups[i].pair)
      c -= s.j(g, g) * ((f1 + 2.0) * f1 + (f2 + 2.0) * f2) / 8.0;
    else
      c -= s.d(g, g) * f1 * (f1 + 2.0) / 8.0;
  }
  return c;
}

// Every stored vector of a block is a unit eigenvector of the block's Hamiltonian with its
// stored energy, and the vectors are orthogonal.
void expect_stored_eigenvectors(const Pipeline& p, const std::vector<Mat2Levels>& all)
{
  // Rebuilds the system description hamil uses, so every Hamiltonian element is recomputed
  // independently of the stored vectors.
  const HamilSystem system = hamil_system(p.groups, p.couplings, packing_radices(p.groups));
  std::vector<HamilTerm> terms;
  for (const Mat2Levels& m2 : all)
    for (std::size_t b = 0; b < m2.record.mat3.size(); ++b) {
      const Mat3Record& block = m2.record.mat3[b];
      const Mat3Levels& levels = m2.levels[b];
      Mat3Spins spins;
      ASSERT_TRUE(decode_spins(system, m2.record.header, block, spins));
      // Eigenvector i of mat(4) block k takes size consecutive entries starting at offsets[k] + (i
      // - 1) * size; blocks of sizes 2 and 1 give offsets 1 and 5, so the second block's single
      // vector is entry 5.
      const std::vector<int> offsets = eigenvector_offsets(block);
      for (int k = 1; k <= block.nm43; ++k) {
        const int first = block.block_first(k);
        const int size = block.block_last(k) - first + 1;
        auto v = [&](int i, int r) { return levels.vectors[at(offsets[at(k)] + (i - 1) * size + r - 1)]; };
        for (int i = 1; i <= size; ++i) {
          // Within one mat(4) block the energies are stored largest first.
          if (i > 1) {
            EXPECT_GE(levels.energies[at(first + i - 2)], levels.energies[at(first + i - 1)]);
          }
          for (int r = 1; r <= size; ++r) {
            double hv = 0.0;
            for (int c = 1; c <= size; ++c) {
              // Only the element with row not above column is requested, relying on the
              // Hamiltonian being symmetric.
              element_terms(system, m2.record.header, spins, first + std::min(r, c) - 1, first + std::max(r, c) - 1,
                            terms);
              hv += element_value(system, terms) * v(i, c);
            }
            EXPECT_NEAR(hv, levels.energies[at(first + i - 1)] * v(i, r), 1e-9);
          }
          // The vectors of one block must be orthonormal: unit length and zero overlap to 1e-12.
          for (int j = 1; j <= size; ++j) {
            double dot = 0.0;
            for (int r = 1; r <= size; ++r) dot += v(i, r) * v(j, r);
            EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-12);
          }
        }
      }
    }
}

// ----- hand-checkable systems ----------------------------------------------------------------

TEST(Hamil, AbEnergiesFollowTheClosedForm)
{
  Pipeline p;
  // With these values root = 0.5 * sqrt(900 + 144) ≈ 16.155, so the levels are 118, 13.155,
  // -19.155 and -112 in the order M = 1, 0, -1.
  const double na = 100.0, nb = 130.0, J = 12.0;
  TestSystem s{{{"A", na}, {"B", nb}}, {{{1, 2}, J}}, {}, {}};
  ASSERT_EQ(p.run(s), 0);
  const std::vector<Mat2Levels> all = read_levels(p.tmp.path());
  ASSERT_EQ(all.size(), 1u);
  const std::vector<Mat3Levels>& m = all[0].levels;
  ASSERT_EQ(m.size(), 3u);
  const double root = 0.5 * std::sqrt((na - nb) * (na - nb) + J * J);
  EXPECT_NEAR(m[0].energies[1], (na + nb) / 2 + J / 4, 1e-12);
  EXPECT_NEAR(m[1].energies[1], root - J / 4, 1e-12);
  EXPECT_NEAR(m[1].energies[2], -root - J / 4, 1e-12);
  EXPECT_NEAR(m[2].energies[1], -(na + nb) / 2 + J / 4, 1e-12);
  // The stores hold the same levels in block order.
  const std::vector<double> stored = {p.basis_out.energies[1], p.basis_out.energies[2], p.basis_out.energies[3],
                                      p.basis_out.energies[4]};
  EXPECT_EQ(stored, (std::vector<double>{m[0].energies[1], m[1].energies[1], m[1].energies[2], m[2].energies[1]}));
  EXPECT_EQ(p.basis_out.eigenvectors[2], m[1].vectors[1]);
  EXPECT_EQ(p.basis_out.eigenvectors[5], m[1].vectors[4]);
  expect_stored_eigenvectors(p, all);
  // Nothing is reported on success, and no debug files appear.
  EXPECT_FALSE(contains(sim_out(p.ws), "hamil"));
  EXPECT_FALSE(std::filesystem::exists(p.tmp / "quant_hamil.txt"));
  EXPECT_FALSE(std::filesystem::exists(p.tmp / "scratch.3"));
}

TEST(Hamil, FirstOrderSystemsArePureZeemanAndCouplingTerms)
{
  // Each case lists its expected levels per mat(3), in the order the file holds them.
  struct Case {
    const char* name;
    TestSystem system;
    std::vector<std::vector<double>> levels;  // per mat(3), largest first
  };
  // With J = 0 the M = 0 block holds no off-diagonal element; between two species the flip
  // terms fall out and every block holds one function.
  const std::vector<Case> cases = {
    {"AX, J = 0", {{{"A", 100.0}, {"X", -40.0}}, {}, {}, {}}, {{30.0}, {70.0, -70.0}, {-30.0}}},
    {"AX heteronuclear",
     {{{"A", 100.0}, {"X", -40.0, 1, false, "13C"}}, {{{1, 2}, 8.0}}, {}, {}},
     {{32.0}, {68.0, -72.0}, {-28.0}}},
    // A deuteron: z-components 1, 0, -1 (doubled 2, 0, -2).
    {"proton and deuteron",
     {{{"A", 100.0}, {"X", -40.0, 1, false, "2H", 2}}, {{{1, 2}, 8.0}}, {}, {}},
     {{14.0}, {50.0, -94.0}, {86.0, -50.0}, {-6.0}}},
  };
  // Each case gets a fresh Pipeline and temporary directory, so no scratch file carries over
  // between cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pipeline p;
    ASSERT_EQ(p.run(c.system), 0);
    const std::vector<Mat2Levels> all = read_levels(p.tmp.path());
    ASSERT_EQ(all.size(), 1u);
    ASSERT_EQ(all[0].levels.size(), c.levels.size());
    for (std::size_t b = 0; b < c.levels.size(); ++b) {
      std::vector<double> got(all[0].levels[b].energies.begin() + 1, all[0].levels[b].energies.end());
      // A mat(3) split into several one-function mat(4) blocks has no overall order, so its levels
      // are sorted largest first before the comparison.
      if (all[0].record.mat3[b].nm43 > 1) std::sort(got.rbegin(), got.rend());
      EXPECT_EQ(got, c.levels[b]) << "mat(3) " << b + 1;
    }
    // Without off-diagonal elements no function mixes, so every vector entry is exactly 0 or 1.
    for (const Mat3Levels& m : all[0].levels)
      for (int i = 1; i <= m.vector_count(); ++i) EXPECT_TRUE(m.vectors[at(i)] == 0.0 || m.vectors[at(i)] == 1.0);
  }
}

TEST(Hamil, EquivalentPairKeepsOnlyItsTripletLevels)
{
  // Two equivalent protons: the composite spin 1 gives the triplet of the explicit two-spin
  // problem (its coupling only shifts all three); the singlet, of one M value, is dropped.
  Pipeline p;
  TestSystem s{{{"A", 50.0, 2}}, {}, {}, {}};
  ASSERT_EQ(p.run(s), 0);
  const std::vector<Mat2Levels> all = read_levels(p.tmp.path());
  ASSERT_EQ(all.size(), 1u);
  std::vector<double> levels;
  for (const Mat3Levels& m : all[0].levels) levels.insert(levels.end(), m.energies.begin() + 1, m.energies.end());
  EXPECT_EQ(levels, (std::vector<double>{50.0, 0.0, -50.0}));
  // The dense reference gives all four levels of the explicit two-spin problem.
  std::vector<double> explicit_levels = product_basis_levels(s);
  ASSERT_EQ(explicit_levels.size(), 4u);
  // Remove the singlet (0 Hz, as is the triplet's M = 0 level).
  explicit_levels.erase(std::find(explicit_levels.begin(), explicit_levels.end(), 0.0));
  std::sort(levels.begin(), levels.end());
  EXPECT_EQ(levels, explicit_levels);
}

// ----- the composite basis against the full product basis ------------------------------------

TEST(Hamil, CompositeLevelsMatchTheProductBasis)
{
  struct Case {
    const char* name;
    TestSystem system;
  };
  std::vector<Case> cases;
  cases.push_back({"ABC", {{{"A", 0.0}, {"B", 10.0}, {"C", 25.0}}, {{{1, 2}, 8.0}, {{1, 3}, -3.0}, {{2, 3}, 5.0}}, {}, {}}});
  cases.push_back({"A2X", {{{"A", 0.0, 2}, {"X", 8.0}}, {{{1, 2}, 5.0}}, {}, {}}});
  cases.push_back({"A3X with dipolar couplings",
                   {{{"A", 0.0, 3}, {"X", 12.0}}, {{{1, 2}, 7.0}}, {{{1, 1}, 2.0}, {{1, 2}, 0.8}}, {}}});
  cases.push_back({"[AX]2",
                   {{{"A", 0.0, 1, true}, {"X", 25.0, 1, true}},
                    {{{1, 1}, 12.0}, {{2, 2}, 2.5}, {{1, 2}, 7.0}, {{2, 1}, 1.5}},
                    {},
                    {}}});
  cases.push_back({"[AX]2 with a dipolar coupling between the pairs",
                   {{{"A", 0.0, 1, true}, {"X", 25.0, 1, true}},
                    {{{1, 1}, 12.0}, {{2, 2}, 2.5}, {{1, 2}, 7.0}, {{2, 1}, 1.5}},
                    {{{1, 2}, 3.0}},
                    {}}});
  cases.push_back({"[AX]2 heteronuclear",
                   {{{"A", 0.0, 1, true}, {"X", 25.0, 1, true, "13C"}},
                    {{{1, 1}, 12.0}, {{2, 2}, 2.5}, {{1, 2}, 7.0}, {{2, 1}, 1.5}},
                    {{{1, 2}, 3.0}},
                    {}}});
  cases.push_back({"[A2B2]2C",
                   {{{"A", 0.0, 2, true}, {"B", 15.0, 2, true}, {"C", 40.0}},
                    {{{1, 1}, 9.0}, {{2, 2}, 4.0}, {{1, 2}, 6.5}, {{2, 1}, -2.0}, {{1, 3}, 3.0}, {{2, 3}, 1.0}},
                    {{{1, 2}, 1.1}},
                    {}}});
  cases.push_back({"[A3X]2",
                   {{{"A", 0.0, 3, true}, {"X", 30.0, 1, true}},
                    {{{1, 1}, 5.0}, {{2, 2}, 8.0}, {{1, 2}, 4.0}, {{2, 1}, -1.0}},
                    {{{1, 2}, 1.2}},
                    {}}});
  cases.push_back({"[AB]2 with a plain group first",
                   {{{"M", 5.0, 2}, {"A", 0.0, 1, true}, {"B", 11.0, 1, true}},
                    {{{1, 2}, 2.0}, {{1, 3}, -1.5}, {{2, 2}, 3.0}, {{3, 3}, 6.0}, {{2, 3}, 9.0}, {{3, 2}, 0.5}},
                    {{{1, 1}, 0.7}},
                    {}}});
  // Each composite level stands for wgt2 equal levels of the product basis and lacks its mat(2)'s
  // constant, so it is repeated and shifted before the sorted lists are compared.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pipeline p;
    ASSERT_EQ(p.run(c.system), 0);
    const std::vector<Mat2Levels> all = read_levels(p.tmp.path());
    std::vector<double> composite;
    for (const Mat2Levels& m2 : all) {
      const double constant = mat2_constant(c.system, m2.record.header);
      for (const Mat3Levels& m3 : m2.levels)
        for (int i = 1; i <= m3.ne3; ++i)
          for (int w = 0; w < m2.record.header.wgt2; ++w) composite.push_back(m3.energies[at(i)] + constant);
    }
    std::sort(composite.begin(), composite.end());
    const std::vector<double> expected = product_basis_levels(c.system);
    ASSERT_EQ(composite.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(composite[i], expected[i], 1e-9) << "level " << i;
    // Besides the level values, the stored vectors of every block must solve the recomputed
    // Hamiltonian.
    expect_stored_eigenvectors(p, all);
  }
}

// ----- derivatives ---------------------------------------------------------------------------

// dE/dp_k of every level in the order of the energy store, from scratch.3.
std::vector<std::vector<double>> read_derivatives(const std::filesystem::path& dir, int parameters)
{
  // Indexed by parameter from 1 (entry 0 stays empty); each parameter's list joins the ne3
  // derivatives of every block in block order, which is the order of the energy store.
  std::vector<std::vector<double>> out(at(parameters) + 1);
  const auto structure = read_basis_scratch(dir / "scratch.1");
  EnergyDerivativeReader reader(dir / "scratch.3");
  EXPECT_TRUE(structure && reader.is_open());
  if (!structure || !reader.is_open()) return out;
  EXPECT_EQ(reader.parameters(), parameters);
  for (const Mat2Record& r : *structure)
    for (const Mat3Record& block : r.mat3) {
      Mat3Derivatives d;
      EXPECT_EQ(reader.next(block, d), ScratchRead::record);
      // A record of the wrong shape ends the read early rather than index past de.
      if (d.de.size() != at(parameters) + 1) return out;
      for (int k = 1; k <= parameters; ++k)
        for (int i = 1; i <= block.ne3; ++i) out[at(k)].push_back(d.de[at(k)][at(i)]);
    }
  EnergyDerivativeRecord extra;
  EXPECT_EQ(reader.next(extra), ScratchRead::end);
  return out;
}

// Copies the energy store from index 1 in order, matching read_derivatives.
std::vector<double> stored_energies(const BasisOutput& b)
{
  std::vector<double> e;
  for (long i = 1; i < b.energies.upper(); ++i) e.push_back(b.energies[i]);
  return e;
}

// Size of the largest mat(4) block in scratch.1, or -1 if it cannot be read; tests compare it with
// coefficients_in_memory to know whether coefficients go to scratch.4.
int largest_block(const std::filesystem::path& dir)
{
  int largest = 0;
  const auto structure = read_basis_scratch(dir / "scratch.1");
  if (!structure) return -1;
  for (const Mat2Record& r : *structure)
    for (const Mat3Record& m : r.mat3)
      for (int k = 1; k <= m.nm43; ++k) largest = std::max(largest, m.block_last(k) - m.block_first(k) + 1);
  return largest;
}

// Central differences of the energies when the coupling or shift that parameter k names moves
// (couplings as the file gives them, put into working form again).
void expect_derivatives_match_differences(Pipeline& p, int expected_parameters)
{
  // The count comes from the varied parameters named in the spin system file.
  ASSERT_EQ(p.ws.sim.param_count, expected_parameters);
  // Only this first call writes derivatives; the later calls pass no_dump and skip derivatives, so
  // scratch.3 keeps the base values.
  ASSERT_EQ(hamil(p.ws, p.groups, p.couplings, p.basis_out, true, true), 0);
  const std::vector<std::vector<double>> de = read_derivatives(p.tmp.path(), expected_parameters);
  const std::vector<double> base = stored_energies(p.basis_out);
  // Central differences have an error of order step squared, far below the 1e-6 tolerance for
  // these level sizes.
  const double step = 1e-4;
  for (int k = 1; k <= expected_parameters; ++k) {
    SCOPED_TRACE(::testing::Message() << "parameter " << k);
    const ParamMapEntry e = p.ws.sim.map.entries[at(k)];
    auto move = [&](double by) {
      if (e.kind == ParamKind::shift) {
        p.groups.shift[at(e.group1)] += by;
        return;
      }
      // Between two pair groups j(A,B) and j(B,A) are separate parameters, so the named order is
      // kept; otherwise the coupling is moved in its lower-first entry, after which the working
      // matrices WJ and WD are rebuilt from the changed couplings.
      const bool both_pairs = p.groups.symmetry[at(e.group1)] == 2 && p.groups.symmetry[at(e.group2)] == 2;
      const int a = both_pairs ? e.group1 : std::min(e.group1, e.group2);
      const int b = both_pairs ? e.group2 : std::max(e.group1, e.group2);
      GroupMatrix& k = e.kind == ParamKind::j ? p.couplings.J : p.couplings.D;
      k[at(a)][at(b)] += by;
      prepare_couplings(p.couplings.n, p.groups.symmetry, p.couplings.J, p.couplings.WJ);
      prepare_couplings(p.couplings.n, p.groups.symmetry, p.couplings.D, p.couplings.WD);
    };
    move(step);
    ASSERT_EQ(hamil(p.ws, p.groups, p.couplings, p.basis_out, true, false), 0);
    const std::vector<double> up = stored_energies(p.basis_out);
    // From +step to -step; the following move(step) restores the base values before the next
    // parameter.
    move(-2.0 * step);
    ASSERT_EQ(hamil(p.ws, p.groups, p.couplings, p.basis_out, true, false), 0);
    const std::vector<double> down = stored_energies(p.basis_out);
    move(step);
    ASSERT_EQ(de[at(k)].size(), base.size());
    double largest = 0.0;
    for (std::size_t i = 0; i < base.size(); ++i) {
      EXPECT_NEAR(de[at(k)][i], (up[i] - down[i]) / (2.0 * step), 1e-6) << "level " << i;
      largest = std::max(largest, std::fabs(de[at(k)][i]));
    }
    // Guards against a derivative that matches only because both it and the difference are zero.
    EXPECT_GT(largest, 0.01);  // the parameter does move the levels
  }
}

TEST(HamilDerivatives, MatchFiniteDifferencesForEveryKindOfParameter)
{
  Pipeline p;
  // Shifts, the coupling of a pair's halves, sum and difference couplings of two pair groups,
  // a coupling named in reverse order, and dipolar couplings of both kinds.
  TestSystem s{{{"A", 0.0, 1, true}, {"B", 18.0, 2, true}, {"C", 33.0, 2}},
               {{{1, 1}, 11.0}, {{2, 2}, 3.5}, {{1, 2}, 6.0}, {{2, 1}, -2.5}, {{2, 3}, 4.0}, {{3, 1}, 1.3}},
               {{{1, 2}, 0.9}, {{3, 3}, 1.7}, {{2, 3}, 0.4}},
               {"v(A)", "v(C)", "j(A,A)", "j(A,B)", "j(B,A)", "j(B,C)", "j(C,A)", "d(A,B)", "d(C,C)", "d(B,C)"}};
  // Every block fits in memory here, so no coefficient spill file may appear.
  ASSERT_EQ(p.prepare(s), 0);
  ASSERT_LE(largest_block(p.tmp.path()), coefficients_in_memory);
  expect_derivatives_match_differences(p, 10);
  EXPECT_FALSE(std::filesystem::exists(p.tmp / "scratch.4"));
}

TEST(HamilDerivatives, LargeBlocksSpillTheirCoefficients)
{
  Pipeline p;
  // A ring of seven single protons makes the largest block exceed coefficients_in_memory, which
  // forces coefficients into scratch.4.
  TestSystem s{{{"A", 0.0}, {"B", 7.0}, {"C", 15.5}, {"D", 24.0}, {"E", 31.0}, {"F", 44.0}, {"G", 52.5}},
               {{{1, 2}, 6.0}, {{2, 3}, -3.0}, {{3, 4}, 7.5}, {{4, 5}, 2.0}, {{5, 6}, 5.5}, {{6, 7}, -1.5}, {{1, 7}, 4.0}},
               {},
               {"v(B)", "j(C,D)", "j(A,G)"}};
  ASSERT_EQ(p.prepare(s), 0);
  ASSERT_GT(largest_block(p.tmp.path()), coefficients_in_memory);
  expect_derivatives_match_differences(p, 3);
  EXPECT_TRUE(std::filesystem::exists(p.tmp / "scratch.4"));
}

// ----- failures ------------------------------------------------------------------------------

const TestSystem ab{{{"A", 100.0}, {"B", 130.0}}, {{{1, 2}, 12.0}}, {}, {}};
// Shared by every failure that comes from reading scratch.1.
const std::string unreadable = "SIMULATION: hamil(): ERROR: cannot read scratch file scratch.1\n";

TEST(HamilFailures, DiagonalizationFailureNamesTheBlock)
{
  Pipeline p;
  ASSERT_EQ(p.prepare(ab), 0);
  // The report is emptied before each call so the message can be compared whole.
  write_bytes(p.tmp / "sim_out.txt", "");
  // A NaN shift makes the iteration in the M = 0 block run past its limit.
  p.groups.shift[1] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(hamil(p.ws, p.groups, p.couplings, p.basis_out, false, false), -1);
  // The one-function block of M = 1 needs no iteration; the M = 0 block fails.
  EXPECT_EQ(sim_out(p.ws), "SIMULATION: tqli(): iter = 31,  maxitr = 30\n"
                           "\nSIMULATION: hamil(): diagonalization failed!\n"
                           "  M(2,3,4), level =   1   2   1\n\n");
}

TEST(HamilFailures, DamagedOrMissingScratchFilesGiveMinusOne)
{
  Pipeline p;
  ASSERT_EQ(p.prepare(ab), 0);
  const std::string good = read_text(p.tmp / "scratch.1");
  auto attempt = [&](const std::string& bytes) {
    write_bytes(p.tmp / "scratch.1", bytes);
    write_bytes(p.tmp / "sim_out.txt", "");
    const int code = hamil(p.ws, p.groups, p.couplings, p.basis_out, false, false);
    return std::make_pair(code, sim_out(p.ws));
  };
  // Every cut, except the one after the file header (no mat(2) at all), is a damaged file. The
  // coefficient tables in the middle are sampled, the records around them cut everywhere.
  for (std::size_t cut = 0; cut < good.size(); cut += cut < 240 || cut + 120 > good.size() ? 1 : 7) {
    const auto [code, report] = attempt(good.substr(0, cut));
    // A cut of 8 keeps only the file header, which reads as a system with no mat(2) and succeeds.
    if (cut == 8) {
      EXPECT_EQ(code, 0);
      continue;
    }
    ASSERT_EQ(code, -1) << "cut at " << cut;
    EXPECT_EQ(report, unreadable) << "cut at " << cut;
  }
  // A z-component beyond its spin (the last integer of the file is the m of group 2).
  std::string bad_m = good;
  // Writes 3 into the first byte of the file's last four-byte integer.
  bad_m[bad_m.size() - 4] = 3;
  EXPECT_EQ(attempt(bad_m), std::make_pair(-1, unreadable));
  // A pair code that names no pair spin of the group.
  std::string bad_code = good;
  // This byte offset follows from the scratch.1 layout of the two-group ab system; changing ab or
  // the layout changes it.
  const std::size_t first_agp = 8 + 4 * (5 + 4 * 12) + 8 * 2 * 9 * 12 + 4 * 6;
  bad_code[first_agp] = 9;
  EXPECT_EQ(attempt(bad_code), std::make_pair(-1, unreadable));
  // No file at all.
  std::filesystem::remove(p.tmp / "scratch.1");
  write_bytes(p.tmp / "sim_out.txt", "");
  EXPECT_EQ(hamil(p.ws, p.groups, p.couplings, p.basis_out, false, false), -1);
  EXPECT_EQ(sim_out(p.ws), unreadable);
}

TEST(HamilFailures, InputsThatDoNotFitTheBasis)
{
  struct Case {
    const char* name;
    void (*edit)(Pipeline&);
    std::string message;
  };
  // Each case breaks one input after a sound prepare and expects -1 with its message.
  const std::vector<Case> cases = {
    {"stores too small", [](Pipeline& p) { p.basis_out.energies = DoubleVector(1, 3, std::make_unique<double[]>(3)); },
     "SIMULATION: hamil(): ERROR: the energy and eigenvector stores do not fit scratch.1\n"},
    {"no stores", [](Pipeline& p) { p.basis_out.eigenvectors.release(); },
     "SIMULATION: hamil(): ERROR: the energy and eigenvector stores do not fit scratch.1\n"},
    {"another group count",
     [](Pipeline& p) {
       // A sound three-group description against the two-group scratch.1.
       p.groups.resize(3, 1);
       // Consistent among themselves, so the failure comes from the mismatch with scratch.1,
       // reported as unreadable.
       for (int g = 1; g <= 3; ++g) p.groups.nuclei[at(g)] = p.groups.species[at(g)] = p.groups.total_spin[at(g)] = 1;
       p.couplings.n = 3;
     },
     unreadable},
    {"couplings of another system", [](Pipeline& p) { p.couplings.n = 1; },
     "SIMULATION: hamil(): ERROR: the groups of the spin system cannot be handled\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pipeline p;
    ASSERT_EQ(p.prepare(ab), 0);
    c.edit(p);
    write_bytes(p.tmp / "sim_out.txt", "");
    EXPECT_EQ(hamil(p.ws, p.groups, p.couplings, p.basis_out, false, false), -1);
    EXPECT_EQ(sim_out(p.ws), c.message);
  }
}

// ----- debug output --------------------------------------------------------------------------

TEST(HamilDebug, DumpsDescribeEveryBlock)
{
  Pipeline p;
  // Worked example: the levels are ±(100 + 130) / 2 = ±115 and ±(130 - 100) / 2 = ±15.
  TestSystem s{{{"A", 100.0}, {"B", 130.0}}, {}, {}, {}};  // J = 0: every number is exact
  ASSERT_EQ(p.prepare(s), 0);
  p.ws.sim.debug = true;
  write_bytes(p.tmp / "sim_out.txt", "");
  ASSERT_EQ(hamil(p.ws, p.groups, p.couplings, p.basis_out, false, false), 0);

  const std::string quant = read_text(p.tmp / "quant_hamil.txt");
  // Blocks of sizes 1, 2 and 1 appear in M order 2, 0, -2 (doubled), each followed by its dump of
  // energies and vectors.
  EXPECT_TRUE(in_order(quant, {"HAMIL: reading quant\n", "   km2= 1  ne2= 4, nm32= 3, wgt2= 1, sym2= 0\n",
                               "HAMIL: read QUANT (scratch1)\n", "  km32= 1, m= 2, nm43= 1, ne3= 1\n",
                               "  le43[1]=1, miso43[1]=4;  \n", "  agp[1]=", "  mg[1][1]=1\n", "  mg[2][1]=1\n",
                               "\n***  hamil(): dumping to eu:\n", "   ne3 = 1,   ne4 = 1,   nu3 = 1\n",
                               " 1 115.000000\n", " 1 1.000000\n", "  objects written = 4\n",
                               "  km32= 2, m= 0, nm43= 1, ne3= 2\n", "   ne3 = 2,   ne4 = 2,   nu3 = 4\n",
                               " 1 15.000000\n", " 2 -15.000000\n", "  objects written = 8\n",
                               "  km32= 3, m= -2, nm43= 1, ne3= 1\n", " 1 -115.000000\n"}))
    << quant;

  const std::string energies = read_text(p.tmp / "energies.txt");
  EXPECT_TRUE(in_order(energies, {"********************************\n\n", " Mat(2):   1 Weight:   1 Not  Symmetric\n",
                                  " Group F Values (*2):  1  1\n",
                                  "  Matrix(3) Matrix(4) Isotopic species  Z-spins E-levels\n", "  mat(3) = 1\n",
                                  "   mat(4)=     1  2   115.000000\n", "  mat(3) = 2\n",
                                  "   mat(4)=     1  0   15.000000  -15.000000\n", "  mat(3) = 3\n",
                                  "   mat(4)=     1  -2   -115.000000\n"}))
    << energies;

  const std::string dump = read_text(p.tmp / "matdump.txt");
  EXPECT_TRUE(in_order(dump, {"***  of dh (Hamiltonian)\n     115.000\n", "***  of dh (Hamiltonian)\n",
                              "***  of dh (Hamiltonian)\n    -115.000\n"}))
    << dump;

  // The u3 size is the vector entries of the three blocks: 1 + 4 + 1 = 6.
  EXPECT_EQ(sim_out(p.ws), "***  hamil(): end of mat(3) km43 = 1   nm43 = 1\n"
                           "***  hamil(): end of mat(3) km43 = 1   nm43 = 1\n"
                           "***  hamil(): end of mat(3) km43 = 1   nm43 = 1\n"
                           "\n***  hamil(): exiting, return code = 0\n"
                           "***  hamil(): u3 size = 6 words\n");

  // no_dump leaves the energy listing out.
  std::filesystem::remove(p.tmp / "energies.txt");
  // The same run with no_dump true must still write the quant dump but not the energy listing.
  ASSERT_EQ(hamil(p.ws, p.groups, p.couplings, p.basis_out, true, false), 0);
  EXPECT_FALSE(std::filesystem::exists(p.tmp / "energies.txt"));
  EXPECT_TRUE(std::filesystem::exists(p.tmp / "quant_hamil.txt"));
}

// ----- scratch files -------------------------------------------------------------------------

// A mat(3) of two mat(4) blocks of sizes 2 and 1.
Mat3Record two_blocks()
{
  // Index 0 of each array is unused; le43 gives the last level of each mat(4) block, so blocks
  // 1..2 and 3 have sizes 2 and 1.
  Mat3Record r;
  r.km32 = 1;
  r.nm43 = 2;
  r.ne3 = 3;
  r.le43 = {0, 2, 3};
  r.miso43 = {0, 5, 4};
  r.agp = {0, 0, 0, 0};
  return r;
}

// Fills the 1-based energy and vector arrays with distinct values from the seed, leaving slot 0 at
// zero.
Mat3Levels levels_of(int ne3, int count, double seed)
{
  Mat3Levels l;
  l.ne3 = ne3;
  l.energies.assign(at(ne3) + 1, 0.0);
  l.vectors.assign(at(count) + 1, 0.0);
  for (int i = 1; i <= ne3; ++i) l.energies[at(i)] = seed / (i + 2.0);
  for (int i = 1; i <= count; ++i) l.vectors[at(i)] = -seed / (3.0 * i + 1.0);
  return l;
}

TEST(HamilScratch, LevelsRoundTripAndSurviveDamage)
{
  WorkspaceFixture f;
  const auto path = f.tmp / "scratch.2";
  const Mat3Record block = two_blocks();
  // Offsets 1, 1 + 2 * 2 = 5 and 5 + 1 = 6 for blocks of sizes 2 and 1.
  EXPECT_EQ(eigenvector_offsets(block), (std::vector<int>{0, 1, 5, 6}));
  // The -0.0 energy and the value near the smallest doubles test an exact round trip; the bit
  // comparison below tells -0.0 from 0.0, which == would not.
  std::vector<Mat3Levels> written = {levels_of(3, 5, 1.0 / 7.0), levels_of(1, 1, -2e-300)};
  written[0].energies[2] = -0.0;
  {
    LevelScratchWriter w;
    ASSERT_TRUE(w.open(path));
    for (const Mat3Levels& l : written) ASSERT_TRUE(w.write(l));
    ASSERT_TRUE(w.close());
  }
  {
    LevelScratchReader r(path);
    ASSERT_TRUE(r.is_open());
    Mat3Levels got;
    ASSERT_EQ(r.next(block, got), ScratchRead::record);
    EXPECT_EQ(got.ne3, 3);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(std::bit_cast<std::uint64_t>(got.energies[at(i)]),
                                           std::bit_cast<std::uint64_t>(written[0].energies[at(i)]));
    EXPECT_EQ(got.vectors, written[0].vectors);
    // Later records are read without a block; only the first takes it.
    ASSERT_EQ(r.next(got), ScratchRead::record);
    EXPECT_EQ(got.energies, written[1].energies);
    EXPECT_EQ(r.next(got), ScratchRead::end);
  }

  const std::string good = read_text(path);
  auto read_all = [&](const std::string& bytes) {
    write_bytes(path, bytes);
    LevelScratchReader r(path);
    if (!r.is_open()) return ScratchRead::malformed;
    Mat3Levels l;
    ScratchRead got = r.next(block, l);
    while (got == ScratchRead::record) got = r.next(l);
    return got;
  };
  // Four tag bytes, two four-byte counts, then three energies and five vector entries of eight
  // bytes each: 4 + 8 + 64 = 76.
  const std::size_t first_record = 4 + 8 + 8 * (3 + 5);
  // Only a cut after the tag or exactly after the first record ends cleanly; every other cut is
  // damage.
  for (std::size_t cut = 0; cut < good.size(); ++cut)
    EXPECT_EQ(read_all(good.substr(0, cut)), cut == 4 || cut == first_record ? ScratchRead::end : ScratchRead::malformed)
      << "cut at " << cut;
  // Writes the vector count into bytes 4 to 7 and ne3 into bytes 8 to 11, low byte first.
  auto with_counts = [&](int count, int ne3) {
    std::string bytes = good;
    for (int i = 0; i < 4; ++i) {
      bytes[at(4 + i)] = static_cast<char>(static_cast<unsigned>(count) >> (8 * i));
      bytes[at(8 + i)] = static_cast<char>(static_cast<unsigned>(ne3) >> (8 * i));
    }
    return bytes;
  };
  // The unchanged counts 5 and 3 still read, confirming the offsets used here.
  EXPECT_EQ(read_all(with_counts(5, 3)), ScratchRead::end);
  EXPECT_EQ(read_all(with_counts(4, 3)), ScratchRead::malformed);  // not the block's 2^2 + 1^2
  EXPECT_EQ(read_all(with_counts(10, 3)), ScratchRead::malformed); // above ne3^2
  EXPECT_EQ(read_all(with_counts(2, 3)), ScratchRead::malformed);  // below ne3
  EXPECT_EQ(read_all(with_counts(5, 0)), ScratchRead::malformed);
  EXPECT_EQ(read_all(with_counts(0x7fffffff, 257)), ScratchRead::malformed);
  EXPECT_EQ(read_all(with_counts(-1, -1)), ScratchRead::malformed);
  EXPECT_EQ(read_all("VTD3" + good.substr(4)), ScratchRead::malformed);  // another file's tag
  EXPECT_FALSE(LevelScratchReader(f.tmp / "missing").is_open());
}

TEST(HamilScratch, EnergyDerivativesRoundTripAndSurviveDamage)
{
  WorkspaceFixture f;
  const auto path = f.tmp / "scratch.3";
  const Mat3Record block = two_blocks();
  // Derivatives of levels 1..2 for the first mat(4) block and level 3 for the second, one list per
  // parameter.
  const std::vector<double> block1[2] = {{0.5, -1.0 / 3.0}, {2.0, 1e-17}};
  const std::vector<double> block2[2] = {{7.0}, {-0.25}};
  {
    EnergyDerivativeWriter w;
    ASSERT_TRUE(w.open(path, 2));
    for (int k = 1; k <= 2; ++k) ASSERT_TRUE(w.write(1, 2, k, block1[k - 1]));
    for (int k = 1; k <= 2; ++k) ASSERT_TRUE(w.write(3, 3, k, block2[k - 1]));
    ASSERT_TRUE(w.close());
  }
  {
    EnergyDerivativeReader r(path);
    ASSERT_TRUE(r.is_open());
    EXPECT_EQ(r.parameters(), 2);
    Mat3Derivatives d;
    ASSERT_EQ(r.next(block, d), ScratchRead::record);
    // Each parameter's derivatives come back over the whole mat(3) from index 1, with slot 0 zero.
    EXPECT_EQ(d.de[1], (std::vector<double>{0.0, 0.5, -1.0 / 3.0, 7.0}));
    EXPECT_EQ(d.de[2], (std::vector<double>{0.0, 2.0, 1e-17, -0.25}));
    EXPECT_EQ(r.next(block, d), ScratchRead::end);
  }

  const std::string good = read_text(path);
  auto read_all = [&](const std::string& bytes) {
    write_bytes(path, bytes);
    EnergyDerivativeReader r(path);
    if (!r.is_open()) return ScratchRead::malformed;
    Mat3Derivatives d;
    ScratchRead got = r.next(block, d);
    while (got == ScratchRead::record) got = r.next(block, d);
    return got;
  };
  for (std::size_t cut = 0; cut < good.size(); ++cut)
    EXPECT_EQ(read_all(good.substr(0, cut)), cut == 8 ? ScratchRead::end : ScratchRead::malformed) << "cut at " << cut;
  // Offsets 8, 12 and 16 hold the first record's first level, last level and parameter number.
  auto with_int = [&](std::size_t offset, int v) {
    std::string bytes = good;
    for (int i = 0; i < 4; ++i) bytes[offset + at(i)] = static_cast<char>(static_cast<unsigned>(v) >> (8 * i));
    return bytes;
  };
  EXPECT_EQ(read_all(with_int(4, 79)), ScratchRead::malformed);   // more parameters than a fit has
  EXPECT_EQ(read_all(with_int(4, -1)), ScratchRead::malformed);
  EXPECT_EQ(read_all(with_int(8, 2)), ScratchRead::malformed);    // first index not the block's
  EXPECT_EQ(read_all(with_int(12, 0)), ScratchRead::malformed);   // last before first
  EXPECT_EQ(read_all(with_int(12, 300)), ScratchRead::malformed); // beyond a mat(3)
  EXPECT_EQ(read_all(with_int(16, 2)), ScratchRead::malformed);   // parameters out of order
  EXPECT_EQ(read_all(with_int(16, 3)), ScratchRead::malformed);   // beyond the header's count
}

TEST(HamilScratch, CoefficientSpillReadsBackEachBlock)
{
  WorkspaceFixture f;
  // Opened for two coefficients per element; put takes row, column and the coefficients.
  CoefficientSpill spill;
  ASSERT_TRUE(spill.open(f.tmp / "scratch.4", 2));
  ElementCoefficients e;
  const std::vector<double> c1 = {0.5, 0.0};
  const std::vector<double> c2 = {-0.125, 3.0};
  ASSERT_TRUE(spill.begin_block());
  ASSERT_TRUE(spill.put(1, 1, c1));
  ASSERT_TRUE(spill.put(2, 40, c2));
  ASSERT_TRUE(spill.begin_reading());
  ASSERT_EQ(spill.next(40, e), ScratchRead::record);
  EXPECT_EQ(std::make_pair(e.row, e.col), std::make_pair(1, 1));
  // The coefficients come back 1-based with a zero slot 0.
  EXPECT_EQ(e.c, (std::vector<double>{0.0, 0.5, 0.0}));
  ASSERT_EQ(spill.next(40, e), ScratchRead::record);
  EXPECT_EQ(e.c, (std::vector<double>{0.0, -0.125, 3.0}));
  EXPECT_EQ(spill.next(40, e), ScratchRead::end);

  // The next block writes over the first; only its own elements come back.
  ASSERT_TRUE(spill.begin_block());
  ASSERT_TRUE(spill.put(3, 3, c2));
  ASSERT_TRUE(spill.begin_reading());
  ASSERT_EQ(spill.next(3, e), ScratchRead::record);
  EXPECT_EQ(e.row, 3);
  EXPECT_EQ(spill.next(3, e), ScratchRead::end);

  // An index beyond the block is a damaged record.
  ASSERT_TRUE(spill.begin_block());
  ASSERT_TRUE(spill.put(2, 40, c2));
  ASSERT_TRUE(spill.begin_reading());
  // The argument to next bounds the indices, so column 40 against 39 is a damaged record.
  EXPECT_EQ(spill.next(39, e), ScratchRead::malformed);
}

} // namespace
} // namespace vt
