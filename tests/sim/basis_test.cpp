/*
 * Tests basis-function generation for groups that are plain or symmetric pairs of equivalent
 * halves. Functions fall into mat(2) records, one per combination of composite spins with a weight
 * and exchange symmetry, each cut into mat(3) blocks of one total M and those into mat(4) blocks
 * of one species code. make_groups builds RunGroups as the loader would, generate collects every
 * record from generate_basis, and BasisRun runs the whole basis() stage in a temporary workspace
 * and reads its report back. Further tests cover the multiplicity and pair-coefficient tables,
 * transition counts and intensities, failure messages, the scratch.1 format and the debug dump.
 */
#include "sim/basis.h"

#include "core/workspace.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace vt {
namespace {

using test::read_text;
using test::WorkspaceFixture;
using test::write_bytes;

// One group as a test describes it; the defaults make a single proton, and the doubled spin means
// 1, 2 and 3 stand for 1/2, 1 and 3/2.
struct GroupSpec {
  int nuclei = 1;      // per half for a pair group
  int spin = 1;        // doubled
  bool pair = false;
  std::string species = "1H";
};

// Groups as load_shifts would derive them: a new species number whenever the species text changes.
RunGroups make_groups(const std::vector<GroupSpec>& specs)
{
  std::vector<int> species;
  std::vector<int> spins;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    // A species number is only reused by adjacent groups, so {1H, 13C, 1H} gives three species;
    // species_spin keeps the spin of each species' first group.
    if (i == 0 || specs[i].species != specs[i - 1].species) spins.push_back(specs[i].spin);
    species.push_back(static_cast<int>(spins.size()));
  }
  RunGroups g;
  g.resize(static_cast<int>(specs.size()), static_cast<int>(spins.size()));
  for (std::size_t i = 0; i < specs.size(); ++i) {
    g.nuclei[i + 1] = specs[i].nuclei;
    g.species[i + 1] = species[i];
    // total_spin is the doubled spin times the nuclei, e.g. 3 for three protons; the arrays are
    // indexed from 1.
    g.total_spin[i + 1] = specs[i].spin * specs[i].nuclei;
    g.symmetry[i + 1] = specs[i].pair ? 2 : 1;
  }
  for (std::size_t s = 0; s < spins.size(); ++s) g.species_spin[s + 1] = spins[s];
  return g;
}

std::vector<GroupSpec> protons(int groups)
{
  return std::vector<GroupSpec>(static_cast<std::size_t>(groups), GroupSpec{});
}

struct Generated {
  BasisError error = BasisError::none;
  PackingRadices radices;
  BasisTotals totals;
  std::vector<Mat2Record> mat2;
};

Generated generate(const RunGroups& groups)
{
  Generated out;
  // The callback keeps every mat(2) record and returns true so that generation continues; the
  // returned error is kept for the test to check.
  out.radices = packing_radices(groups);
  out.error = generate_basis(
    groups, out.radices,
    [&](const Mat2Record& r) {
      out.mat2.push_back(r);
      return true;
    },
    out.totals);
  return out;
}

// mat(4) sizes of each mat(3) of a mat(2).
std::vector<std::vector<int>> block_sizes(const Mat2Record& r)
{
  std::vector<std::vector<int>> sizes;
  for (const Mat3Record& m3 : r.mat3) {
    sizes.emplace_back();
    for (int k = 1; k <= m3.nm43; ++k) sizes.back().push_back(m3.block_last(k) - m3.block_first(k) + 1);
  }
  return sizes;
}

// ---------------------------------------------------------------------------------------------

TEST(BasisMultiplicity, EveryTableColumnAccountsForAllSpinStates)
{
  for (int n = 1; n <= 9; ++n) {
    long states = 0;
    long total_multiplicity = 0;
    for (int f = n % 2; f <= n; f += 2) {
      // For n spin-1/2 nuclei the doubled composite spin f has the parity of n and f + 1 states,
      // so n = 3 gives 2 * 2 + 1 * 4 = 8 = 2^3 states from multiplicities 2 and 1.
      states += static_cast<long>(composite_multiplicity(n, f)) * (f + 1);
      total_multiplicity += composite_multiplicity(n, f);
    }
    EXPECT_EQ(states, 1L << n) << "n = " << n;
    // The multiplicities also count the standard tableaux: C(n, n/2) in all.
    long binomial = 1;
    // Each partial product is itself a binomial coefficient, so the division is exact, e.g. n = 4
    // gives 4, then 4 * 3 / 2 = 6.
    for (int k = 1; k <= n / 2; ++k) binomial = binomial * (n - k + 1) / k;
    EXPECT_EQ(total_multiplicity, binomial) << "n = " << n;
  }
  // Spins that n nuclei cannot form.
  EXPECT_EQ(composite_multiplicity(4, 1), 0);
  EXPECT_EQ(composite_multiplicity(3, 5), 0);
  EXPECT_EQ(composite_multiplicity(10, 0), 0);
}

TEST(BasisCoefficients, PairTablesMatchHandValues)
{
  // Halves of spin 1 and 1: pair spins 2, 1, 0.
  const PairCoefficients equal = pair_coefficients(2, 2);
  // Arguments are the doubled spins of the two halves; off and diag are indexed by pair spin from
  // 1 to 9, and unused entries must stay 0.
  EXPECT_DOUBLE_EQ(equal.off[1], 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(equal.off[2], 1.0 / 12.0);
  for (int k = 3; k <= 9; ++k) EXPECT_EQ(equal.off[static_cast<std::size_t>(k)], 0.0);
  for (int k = 1; k <= 9; ++k) EXPECT_EQ(equal.diag[static_cast<std::size_t>(k)], 0.0);

  // Halves of spin 3/2 and 1/2: pair spins 2 and 1.
  const PairCoefficients mixed = pair_coefficients(3, 1);
  EXPECT_EQ(mixed.off[1], 0.0);
  EXPECT_DOUBLE_EQ(mixed.off[2], 0.0625);
  EXPECT_DOUBLE_EQ(mixed.diag[1], 1.5);
  EXPECT_DOUBLE_EQ(mixed.diag[2], 0.5);
  EXPECT_EQ(mixed.diag[3], 0.0);

  // Halves of spin 0 and 1: only pair spin 1.
  const PairCoefficients lopsided = pair_coefficients(0, 2);
  EXPECT_EQ(lopsided.off[1], 0.0);
  EXPECT_DOUBLE_EQ(lopsided.diag[1], -1.0);
  EXPECT_EQ(lopsided.diag[2], 0.0);

  // The largest table entry: halves of 9/2 each, pair spin 9.
  EXPECT_DOUBLE_EQ(pair_coefficients(9, 9).off[9], 18.0 * 18.0 * (20.0 * 20.0 - 18.0 * 18.0) /
                                                      ((4.0 * 18.0 * 18.0 - 4.0) * 18.0 * 18.0 * 4.0));
}

TEST(BasisCoefficients, HeaderHoldsTablesOfPairGroupsOnly)
{
  // Group 1 is a plain group of two protons, group 2 a pair whose halves each hold three.
  const RunGroups groups = make_groups({{2, 1, false, "1H"}, {3, 1, true, "1H"}});
  Combination c = first_combination(groups);
  c.f2[2] = 1;  // halves 3/2 and 1/2
  const Mat2Header h = combination_header(groups, c);
  // A plain group gets amax = amin = its doubled composite spin and no second half; group 2's
  // doubled pair spins run from |3 - 1| = 2 to 3 + 1 = 4.
  EXPECT_EQ(h.amax[1], 2);
  EXPECT_EQ(h.amin[1], 2);
  EXPECT_EQ(h.f2[1], 0);
  EXPECT_EQ(h.amax[2], 4);
  EXPECT_EQ(h.amin[2], 2);
  EXPECT_EQ(h.f1[2], 3);
  EXPECT_EQ(h.f2[2], 1);
  // The accessors take a doubled pair spin and a group: off_factor(4, 2) is the pair-spin-2 entry
  // of the 3/2 + 1/2 table, 0.0625, and diag_factor(2, 2) its pair-spin-1 entry, 1.5; plain groups
  // and arguments outside the table give 0.
  EXPECT_DOUBLE_EQ(h.off_factor(4, 2), 0.0625);
  EXPECT_DOUBLE_EQ(h.diag_factor(2, 2), 1.5);
  EXPECT_EQ(h.diag_factor(1, 1), 0.0);
  EXPECT_EQ(h.diag_factor(2, 1), 0.0);
  // Out of the table.
  EXPECT_EQ(h.diag_factor(0, 2), 0.0);
  EXPECT_EQ(h.diag_factor(20, 2), 0.0);
  EXPECT_EQ(h.diag_factor(2, 13), 0.0);
}

// ---------------------------------------------------------------------------------------------

struct Mat2Shape {
  int weight;
  int sym2;
  std::vector<std::vector<int>> blocks;  // mat(4) sizes per mat(3)
};

struct ShapeCase {
  const char* name;
  std::vector<GroupSpec> groups;
  std::vector<Mat2Shape> mat2;
};

TEST(BasisBlocks, CompositeSpinsWeightsAndBlockSizes)
{
  // Each case lists its mat(2) records as weight, sym2 and mat(4) sizes per mat(3). The weight is
  // the multiplicity of the composite spin: A3 has spin 3/2 once and spin 1/2 twice. sym2 is 0
  // without pair groups and 1 or -1 for the symmetric and antisymmetric sets of equal halves.
  // Different species split a mat(3) further, as the two one-function blocks at AX's M = 0 show.
  const std::vector<ShapeCase> cases = {
    {"one spin", {{1}}, {{1, 0, {{1}, {1}}}}},
    {"AB", protons(2), {{1, 0, {{1}, {2}, {1}}}}},
    // The composite spin 0 has one M value and is dropped.
    {"A2", {{2}}, {{1, 0, {{1}, {1}, {1}}}}},
    {"A3", {{3}}, {{1, 0, {{1}, {1}, {1}, {1}}}, {2, 0, {{1}, {1}}}}},
    {"A4", {{4}}, {{1, 0, {{1}, {1}, {1}, {1}, {1}}}, {3, 0, {{1}, {1}, {1}}}}},
    {"A2B", {{2}, {1}}, {{1, 0, {{1}, {2}, {2}, {1}}}, {1, 0, {{1}, {1}}}}},
    {"AX", {{1, 1, false, "1H"}, {1, 1, false, "13C"}}, {{1, 0, {{1}, {1, 1}, {1}}}}},
    {"ABX", {{1, 1, false, "1H"}, {1, 1, false, "1H"}, {1, 1, false, "13C"}},
     {{1, 0, {{1}, {1, 2}, {2, 1}, {1}}}}},
    // Halves of spin 1: symmetric pair spins 2 and 0, antisymmetric 1; the unequal halves
    // once with weight 2; halves of spin 0 are dropped.
    {"2*2", {{2, 1, true}},
     {{1, 1, {{1}, {1}, {2}, {1}, {1}}}, {1, -1, {{1}, {1}, {1}}}, {2, 0, {{1}, {1}, {1}}}}},
    {"AA'XX'", {{1, 1, true, "1H"}, {1, 1, true, "1H"}},
     {{1, 1, {{1}, {2}, {4}, {2}, {1}}}, {1, -1, {{2}, {2}, {2}}}}},
    {"spin 1", {{1, 2, false, "2H"}}, {{1, 0, {{1}, {1}, {1}}}}},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Generated g = generate(make_groups(c.groups));
    ASSERT_EQ(g.error, BasisError::none);
    ASSERT_EQ(g.mat2.size(), c.mat2.size());
    EXPECT_EQ(g.totals.nm2, static_cast<int>(c.mat2.size()));
    for (std::size_t i = 0; i < c.mat2.size(); ++i) {
      const Mat2Header& h = g.mat2[i].header;
      EXPECT_EQ(h.nm2, static_cast<int>(i) + 1);
      EXPECT_EQ(h.wgt2, c.mat2[i].weight) << "mat(2) " << i + 1;
      EXPECT_EQ(h.sym2, c.mat2[i].sym2) << "mat(2) " << i + 1;
      EXPECT_EQ(block_sizes(g.mat2[i]), c.mat2[i].blocks) << "mat(2) " << i + 1;
      // nm32 counts the mat(3) and ne2 the functions over all blocks.
      EXPECT_EQ(h.nm32, static_cast<int>(c.mat2[i].blocks.size()));
      int ne2 = 0;
      for (const auto& m3 : c.mat2[i].blocks)
        for (int s : m3) ne2 += s;
      EXPECT_EQ(h.ne2, ne2);
    }
  }
}

TEST(BasisBlocks, CompositeSpinsOfTheHalvesFollowTheCombination)
{
  const Generated a3 = generate(make_groups({{3}}));
  ASSERT_EQ(a3.mat2.size(), 2u);
  // Records come with the larger composite spin first: 3/2 before 1/2.
  EXPECT_EQ(a3.mat2[0].header.f1[1], 3);
  EXPECT_EQ(a3.mat2[1].header.f1[1], 1);

  // A2 keeps only the composite spin 1, with M = 2, 0, -2.
  const Generated a2 = generate(make_groups({{2}}));
  ASSERT_EQ(a2.mat2.size(), 1u);
  EXPECT_EQ(a2.mat2[0].header.f1[1], 2);
  EXPECT_EQ(a2.mat2[0].header.f2[1], 0);
  std::vector<int> m;
  for (const Mat3Record& r : a2.mat2[0].mat3) m.push_back(r.m);
  EXPECT_EQ(m, (std::vector<int>{2, 0, -2}));

  // Unequal halves of 2*2 are counted from the side with the smaller first half.
  const Generated pair = generate(make_groups({{2, 1, true}}));
  ASSERT_EQ(pair.mat2.size(), 3u);
  // The third record is the weight-2 combination of halves 0 and 1; its only pair spin is 1, with
  // the same diagonal factor as pair_coefficients(0, 2).
  EXPECT_EQ(pair.mat2[2].header.f1[1], 0);
  EXPECT_EQ(pair.mat2[2].header.f2[1], 2);
  EXPECT_EQ(pair.mat2[2].header.amax[1], 2);
  EXPECT_EQ(pair.mat2[2].header.amin[1], 2);
  EXPECT_DOUBLE_EQ(pair.mat2[2].header.diag_factor(2, 1), -1.0);
}

// Decoded pair spins (F_1, F_2) of the functions of a two-group mat(2).
std::vector<std::pair<int, int>> pair_spins(const Mat2Record& r, const PackingRadices& radices)
{
  std::vector<std::pair<int, int>> spins;
  for (const Mat3Record& m3 : r.mat3)
    for (int i = 1; i <= m3.ne3; ++i) {
      // With agpb[2] = 1, as in the test below, agp holds F_1 * agpb[1] + F_2, which division and
      // remainder undo.
      const std::pair<int, int> p{m3.agp[static_cast<std::size_t>(i)] / radices.agpb[1],
                                  m3.agp[static_cast<std::size_t>(i)] % radices.agpb[1]};
      if (std::find(spins.begin(), spins.end(), p) == spins.end()) spins.push_back(p);
    }
  std::sort(spins.begin(), spins.end());
  return spins;
}

TEST(BasisBlocks, EqualHalvesSplitIntoSymmetricAndAntisymmetricSets)
{
  // [AX]2 with two isotopes: each pair has pair spins 1 (exchange-symmetric) and 0.
  const RunGroups groups = make_groups({{1, 1, true, "1H"}, {1, 1, true, "19F"}});
  const Generated g = generate(groups);
  ASSERT_EQ(g.error, BasisError::none);
  ASSERT_EQ(g.mat2.size(), 2u);
  // Doubled pair spins 0 to 2 need a radix of 3 for the first group.
  EXPECT_EQ(g.radices.agpb[1], 3);
  EXPECT_EQ(g.radices.agpb[2], 1);

  const Mat2Record& sym = g.mat2[0];
  EXPECT_EQ(sym.header.sym2, 1);
  // Symmetric set: pair spins (0, 0) give 1 function and (2, 2) give 3 * 3 = 9, so 10; the
  // antisymmetric (0, 2) and (2, 0) below give 3 + 3 = 6.
  EXPECT_EQ(sym.header.ne2, 10);
  EXPECT_EQ(pair_spins(sym, g.radices), (std::vector<std::pair<int, int>>{{0, 0}, {2, 2}}));
  // Cut by the species' z-values: M = 0 holds (mA, mX) = (2, -2), twice (0, 0), and (-2, 2).
  EXPECT_EQ(block_sizes(sym), (std::vector<std::vector<int>>{{1}, {1, 1}, {1, 2, 1}, {1, 1}, {1}}));

  const Mat2Record& anti = g.mat2[1];
  EXPECT_EQ(anti.header.sym2, -1);
  EXPECT_EQ(anti.header.ne2, 6);
  EXPECT_EQ(pair_spins(anti, g.radices), (std::vector<std::pair<int, int>>{{0, 2}, {2, 0}}));
  EXPECT_EQ(block_sizes(anti), (std::vector<std::vector<int>>{{1, 1}, {2}, {1, 1}}));
}

struct StateCase {
  const char* name;
  std::vector<GroupSpec> groups;
  long dropped;  // functions (times weight) of the mat(2) dropped for a single M value
};

// Mirror combinations are counted once with weight 2 and equal halves once in each symmetry,
// so the weighted function count misses only the dropped mat(2).
TEST(BasisBlocks, WeightedFunctionsCoverEveryNuclearSpinState)
{
  const std::vector<StateCase> cases = {
    {"AB", protons(2), 0},
    {"A2", {{2}}, 1},
    {"A4", {{4}}, 2},
    {"A9", {{9}}, 0},
    {"A3B2C", {{3}, {2}, {1}}, 0},
    // The antisymmetric pair spin 0 of halves 1/2 + 1/2, weight 2 x 2.
    {"2*3", {{3, 1, true}}, 4},
    {"2*2 2*2", {{2, 1, true}, {2, 1, true}}, 1},
    // Halves 0 + 0 with the antisymmetric pair spin 0 of halves 1/2 + 1/2, weight 2 x 2.
    {"2*2 2*3", {{2, 1, true}, {3, 1, true}}, 4},
    {"2*1 of spin 1", {{1, 2, true, "2H"}}, 0},
    {"[AX]2 C", {{1, 1, true, "1H"}, {1, 1, true, "19F"}, {1, 1, false, "13C"}}, 0},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RunGroups groups = make_groups(c.groups);
    const Generated g = generate(groups);
    ASSERT_EQ(g.error, BasisError::none);
    // The full state count is the product of (doubled spin + 1) over every nucleus, a pair
    // counting its nuclei twice; A3B2C gives 2^6 = 64.
    long states = 1;
    for (int grp = 1; grp <= groups.n; ++grp)
      for (int i = 0; i < groups.nuclei[static_cast<std::size_t>(grp)] * groups.symmetry[static_cast<std::size_t>(grp)]; ++i)
        states *= groups.species_spin[static_cast<std::size_t>(groups.species[static_cast<std::size_t>(grp)])] + 1;
    long weighted = 0;
    // Each record stands for wgt2 copies, so its functions count wgt2 times.
    for (const Mat2Record& r : g.mat2) weighted += static_cast<long>(r.header.wgt2) * r.header.ne2;
    EXPECT_EQ(weighted + c.dropped, states);
  }
}

TEST(BasisBlocks, FunctionsAreOrderedByTotalMThenSpeciesCode)
{
  // AX: M = 0 holds (mA, mX) = (1, -1) with the larger species code, then (-1, 1).
  const Generated g = generate(make_groups({{1, 1, false, "1H"}, {1, 1, false, "13C"}}));
  ASSERT_EQ(g.mat2.size(), 1u);
  EXPECT_EQ(g.radices.misopa[1], 1);
  EXPECT_EQ(g.radices.misopa[2], 1);
  EXPECT_EQ(g.radices.misopb[1], 3);
  EXPECT_EQ(g.radices.misopb[2], 1);
  const Mat3Record& middle = g.mat2[0].mat3[1];
  ASSERT_EQ(middle.ne3, 2);
  // The codes fit the sum over species of (M + misopa) * misopb: (1 + 1) * 3 + (-1 + 1) * 1 = 6
  // for (mA, mX) = (1, -1) and 2 for (-1, 1); the larger code comes first.
  EXPECT_EQ(middle.miso43[1], 6);
  EXPECT_EQ(middle.miso43[2], 2);
  // mg[g][i] is the doubled M of group g in function i, and le43 gives where each mat(4) block
  // ends.
  EXPECT_EQ(middle.mg[1][1], 1);
  EXPECT_EQ(middle.mg[2][1], -1);
  EXPECT_EQ(middle.mg[1][2], -1);
  EXPECT_EQ(middle.mg[2][2], 1);
  EXPECT_EQ(middle.le43[1], 1);
  EXPECT_EQ(middle.le43[2], 2);
}

TEST(BasisBlocks, SortIsASelectionWithSwaps)
{
  // Keys (M, code); the tag in m[1] shows where each function went. The chosen function is
  // swapped forward, so equal keys behind it can change places.
  auto fn = [](int m, int code, int tag) {
    BasisFunction f;
    f.total_m = m;
    f.species_code = code;
    f.m[1] = tag;
    return f;
  };
  // Keys descend by M then code: tag 3 (M = 2) is swapped to the front, giving 3 2 1 4 5; tag 4
  // (code 4) is swapped into second place, giving 3 4 1 2 5; tags 1 and 2 tie, the first is kept,
  // and they stay.
  std::vector<BasisFunction> f = {fn(0, 1, 1), fn(0, 1, 2), fn(2, 0, 3), fn(0, 4, 4), fn(-2, 9, 5)};
  sort_functions(f);
  std::vector<int> tags;
  for (const BasisFunction& x : f) tags.push_back(x.m[1]);
  EXPECT_EQ(tags, (std::vector<int>{3, 4, 1, 2, 5}));
  // Here the swap of tag 3 to the front moves tag 1 behind tag 2, and the tie then keeps that
  // reversed order.
  std::vector<BasisFunction> ties = {fn(0, 1, 1), fn(0, 1, 2), fn(2, 0, 3)};
  sort_functions(ties);
  tags.clear();
  for (const BasisFunction& x : ties) tags.push_back(x.m[1]);
  EXPECT_EQ(tags, (std::vector<int>{3, 2, 1}));
}

// ---------------------------------------------------------------------------------------------

struct TransitionCase {
  const char* name;
  std::vector<GroupSpec> groups;
  std::vector<long> transitions;  // per species
  std::vector<double> intensity;  // per species
};

TEST(BasisTransitions, CountsAndIntensitiesPerSpecies)
{
  // Expected intensities fit states * nuclei of the species * s(s + 2) / 6 with s the doubled
  // spin: AB gives 4 * 2 * 3 / 6 = 4, A3 8 * 3 * 3 / 6 = 12, and the 13C of ABX 8 * 1 * 3 / 6 = 4.
  const std::vector<TransitionCase> cases = {
    {"one spin", {{1}}, {1}, {1}},
    {"AB", protons(2), {4}, {4}},
    {"A3", {{3}}, {4}, {12}},
    {"A2B", {{2}, {1}}, {9}, {12}},
    {"AX", {{1, 1, false, "1H"}, {1, 1, false, "13C"}}, {2, 2}, {2, 2}},
    {"ABX", {{1, 1, false, "1H"}, {1, 1, false, "1H"}, {1, 1, false, "13C"}}, {8, 6}, {8, 4}},
    // Spin 1: three states; 3 * 1 * 2 * 4 / 6.
    {"single deuteron", {{1, 2, false, "2H"}}, {2}, {4}},
    // One proton, one spin-3/2 nucleus: 8 states; 8 * 3 / 6 and 8 * 15 / 6.
    {"H and spin 3/2", {{1, 1, false, "1H"}, {1, 3, false, "11B"}}, {4, 6}, {4, 20}},
  };
  for (const TransitionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RunGroups groups = make_groups(c.groups);
    const Generated g = generate(groups);
    ASSERT_EQ(g.error, BasisError::none);
    ASSERT_EQ(static_cast<int>(c.transitions.size()), groups.species_count);
    const std::vector<double> intensity = species_intensity(groups);
    for (int sp = 1; sp <= groups.species_count; ++sp) {
      EXPECT_EQ(g.totals.transitions[static_cast<std::size_t>(sp)], c.transitions[static_cast<std::size_t>(sp - 1)])
        << "species " << sp;
      EXPECT_EQ(intensity[static_cast<std::size_t>(sp)], c.intensity[static_cast<std::size_t>(sp - 1)]) << "species " << sp;
    }
  }
}

TEST(BasisTransitions, IntensityOfLargeSystemsKeepsItsValue)
{
  // 12 groups of 9 protons: 2^108 states, beyond 64 bits; the value is still the true one.
  std::vector<GroupSpec> big(12, GroupSpec{9});
  const std::vector<double> intensity = species_intensity(make_groups(big));
  // Powers of two and the small factors are exact in a double, so equality with the true value can
  // be required.
  EXPECT_DOUBLE_EQ(intensity[1], std::ldexp(1.0, 108) * 108.0 * 3.0 / 6.0);
}

// ---------------------------------------------------------------------------------------------

struct BasisRun : WorkspaceFixture {
  BasisOutput out;
  // The debug flag makes basis() also write the quant_bas.txt dump.
  int run(const RunGroups& groups, bool debug = false) { return basis(ws, groups, out, BasisOptions{debug}); }
  std::string report() const
  {
    // An absent report reads as empty, which is what a silent failure expects.
    return std::filesystem::exists(tmp / "sim_out.txt") ? read_text(tmp / "sim_out.txt") : std::string();
  }
};

TEST(BasisStage, ReportsTransitionInformationAndSizesTheStores)
{
  BasisRun f;
  // Text already in the report must survive, because the stage appends.
  write_bytes(f.tmp / "sim_out.txt", "earlier lines\n");
  ASSERT_EQ(f.run(make_groups({{1, 1, false, "1H"}, {1, 1, false, "1H"}, {1, 1, false, "13C"}})), 0);
  // U3 holds the squares of the mat(4) sizes, 1 + 1 + 4 + 4 + 1 + 1 = 12 for ABX's blocks {1}, {1,
  // 2}, {2, 1}, {1}, and E3 one entry per function, 8.
  EXPECT_EQ(f.report(),
            "earlier lines\n"
            "\nBasis functions generated, transition information:\n\n"
            "   Species  1,  up to       8 transitions, intensity       8\n"
            "   Species  2,  up to       6 transitions, intensity       4\n"
            "\n   Total size of U3 matrix = 12 double words\n"
            "   Total sixe of E3 matrix = 8 double words\n");
  EXPECT_EQ(f.out.totals.nm2, 1);
  // The stores hold one element more than the 12 and 8 reported.
  EXPECT_EQ(f.out.eigenvectors.size(), 13);
  EXPECT_EQ(f.out.energies.size(), 9);
  EXPECT_EQ(f.out.companion_1.cols(), 2);
  EXPECT_EQ(f.out.companion_2.rows(), 9);
  EXPECT_EQ(f.out.intensity_value[2], 4.0);
  // By the same code sum, the top M values 2 and 1 give (2 + 2) * 3 + (1 + 1) * 1 = 14.
  EXPECT_EQ(f.out.packing_range, 15);  // species codes 0..14
  EXPECT_TRUE(std::filesystem::exists(f.tmp / "scratch.1"));
  EXPECT_FALSE(std::filesystem::exists(f.tmp / "quant_bas.txt"));
  EXPECT_TRUE(f.platform.calls.empty());
}

struct FailureCase {
  const char* name;
  RunGroups groups;
  std::string message;  // appended to sim_out.txt; empty for a silent failure
};

RunGroups edited(std::vector<GroupSpec> specs, void (*edit)(RunGroups&))
{
  // Starts from consistent groups and applies one edit, so each case breaks exactly one rule.
  RunGroups g = make_groups(specs);
  edit(g);
  return g;
}

TEST(BasisStage, FailuresReturnMinusOneWithTheirMessages)
{
  // 9 protons alone plus a group of 8 (composite spin 4): 512 x 9 = 4608 functions, within the
  // mat(2) limit, but the middle mat(3) is far above 256.
  std::vector<GroupSpec> at_limit = protons(9);
  at_limit.push_back({8});
  // Nine protons and a group of nine: 512 * 10 = 5120 functions, over the 4608 limit.
  std::vector<GroupSpec> over_limit = protons(9);
  over_limit.push_back({9});
  // The pair spins of a 2*3 group add up: 7 x 512 fits, (7 + 3) x 512 does not.
  std::vector<GroupSpec> accumulated = protons(9);
  accumulated.push_back({3, 1, true});
  // Every spin its own species: a mat(3) of one M holds C(8, 4) = 70 mat(4) blocks.
  std::vector<GroupSpec> many_species;
  // This limit fails without a report line, hence the empty expected message.
  for (int i = 0; i < 8; ++i) many_species.push_back({1, 1, false, "X" + std::to_string(i)});
  // Species code radix 19 per species: 19^11 overflows.
  std::vector<GroupSpec> wide_species;
  for (int i = 0; i < 12; ++i) wide_species.push_back({9, 1, false, "X" + std::to_string(i)});

  const std::string overflow = "SIMULATION: basis(): internal packing overflow\n";
  // Eleven protons in one species overflow the middle mat(3) alone: C(11, 5) = 462 functions
  // against 256.
  const std::vector<FailureCase> cases = {
    {"mat(2) above 4608", make_groups(over_limit), "SIMULATION: basis(): limit is  4608 levels in a mat(2)\n"},
    {"pair spins add up", make_groups(accumulated), "SIMULATION: basis(): limit is  4608 levels in a mat(2)\n"},
    {"mat(3) above 256", make_groups(at_limit), "***  Too many basis functions! simulation exiting\n"},
    {"mat(3) above 256 in one species", make_groups(protons(11)), "***  Too many basis functions! simulation exiting\n"},
    {"more than 64 mat(4)", make_groups(many_species), ""},
    {"species code overflow", make_groups(wide_species), overflow},
    {"pair code overflow", make_groups(std::vector<GroupSpec>(12, GroupSpec{9})), overflow},
    {"no groups", RunGroups{}, "SIMULATION: basis(): ERROR: nm2 = 0\n  check your input\n\n"},
    {"two deuterons in a group", make_groups({{1}, {2, 2, false, "2H"}}),
     "SIMULATION: basis(): ERROR: group 2 holds 2 equivalent nuclei of spin 1\n"
     "  a group (or half of a symmetric pair) with spin above 1/2 must hold one nucleus\n\n"},
    {"pair of spin-3/2 halves", make_groups({{2, 3, true, "11B"}}),
     "SIMULATION: basis(): ERROR: group 1 holds 2 equivalent nuclei of spin 3/2\n"
     "  a group (or half of a symmetric pair) with spin above 1/2 must hold one nucleus\n\n"},
    {"13 groups", make_groups(protons(13)),
     "SIMULATION: basis(): ERROR: 13 groups, at most 12 can be handled\n  check your input\n\n"},
    {"total spin not n times spin", edited(protons(2), [](RunGroups& g) { g.total_spin[2] = 3; }),
     "SIMULATION: basis(): ERROR: group 2 has inconsistent nuclei, spin or species\n  check your input\n\n"},
    {"ten nuclei", edited(protons(1), [](RunGroups& g) { g.nuclei[1] = 10, g.total_spin[1] = 10; }),
     "SIMULATION: basis(): ERROR: group 1 has inconsistent nuclei, spin or species\n  check your input\n\n"},
    {"no nuclei", edited(protons(2), [](RunGroups& g) { g.nuclei[1] = 0, g.total_spin[1] = 0; }),
     "SIMULATION: basis(): ERROR: group 1 has inconsistent nuclei, spin or species\n  check your input\n\n"},
    {"species numbers skip", edited(protons(2), [](RunGroups& g) { g.species[2] = 3; }),
     "SIMULATION: basis(): ERROR: group 2 has inconsistent nuclei, spin or species\n  check your input\n\n"},
    {"symmetry code 3", edited(protons(2), [](RunGroups& g) { g.symmetry[1] = 3; }),
     "SIMULATION: basis(): ERROR: group 1 has inconsistent nuclei, spin or species\n  check your input\n\n"},
    {"short arrays", edited(protons(2), [](RunGroups& g) { g.nuclei.resize(2); }),
     "SIMULATION: basis(): ERROR: the group data are incomplete\n  check your input\n\n"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    BasisRun f;
    // Every failure returns -1, appends exactly its message and leaves the eigenvector store
    // unallocated.
    EXPECT_EQ(f.run(c.groups), -1);
    EXPECT_EQ(f.report(), c.message);
    EXPECT_FALSE(f.out.eigenvectors.present());
  }
}

TEST(BasisStage, BlockLimitsHoldAtTheirBoundaries)
{
  // Seven spins of seven species: at most C(7, 3) = 35 mat(4) per mat(3).
  std::vector<GroupSpec> seven;
  for (int i = 0; i < 7; ++i) seven.push_back({1, 1, false, "X" + std::to_string(i)});
  BasisRun f;
  EXPECT_EQ(f.run(make_groups(seven)), 0);
  // Ten protons: the largest mat(3) has C(10, 5) = 252 functions.
  BasisRun ten;
  EXPECT_EQ(ten.run(make_groups(protons(10))), 0);
  // Single-flip transitions of ten spins number the sum of C(10, k) C(10, k + 1) = C(20, 9) =
  // 167960, and U3 sums the squared block sizes C(10, k)^2 to C(20, 10) = 184756.
  EXPECT_NE(ten.report().find("up to  167960 transitions"), std::string::npos) << ten.report();
  EXPECT_EQ(ten.out.totals.u3, 184756);
}

TEST(BasisStage, SingleQuadrupolarNucleiArePermitted)
{
  // One nucleus of spin 1 per half of a pair, and a plain spin-3/2 group.
  BasisRun f;
  ASSERT_EQ(f.run(make_groups({{1, 2, true, "2H"}, {1, 3, false, "11B"}})), 0);
  EXPECT_EQ(f.out.totals.nm2, 2);
}

TEST(BasisStage, PackingRangeTimesMat2CountMustFitInt32)
{
  // The product of range and mat(2) count must not exceed 2147483647: 1073741823 * 2 = 2147483646
  // fits and 1073741824 * 2 = 2^31 does not.
  EXPECT_TRUE(packing_range_fits(2147483647, 1));
  EXPECT_FALSE(packing_range_fits(2147483647, 2));
  EXPECT_TRUE(packing_range_fits(1073741823, 2));
  EXPECT_FALSE(packing_range_fits(1073741824, 2));
}

// ---------------------------------------------------------------------------------------------

void expect_same(const Mat2Record& a, const Mat2Record& b)
{
  const Mat2Header& x = a.header;
  const Mat2Header& y = b.header;
  EXPECT_EQ(x.nm2, y.nm2);
  EXPECT_EQ(x.ne2, y.ne2);
  EXPECT_EQ(x.nm32, y.nm32);
  EXPECT_EQ(x.wgt2, y.wgt2);
  EXPECT_EQ(x.sym2, y.sym2);
  EXPECT_EQ(x.amax, y.amax);
  EXPECT_EQ(x.amin, y.amin);
  EXPECT_EQ(x.f1, y.f1);
  EXPECT_EQ(x.f2, y.f2);
  // Bit for bit: the tables must reach the Hamiltonian unrounded.
  EXPECT_EQ(std::memcmp(&x.off, &y.off, sizeof x.off), 0);
  EXPECT_EQ(std::memcmp(&x.diag, &y.diag, sizeof x.diag), 0);
  ASSERT_EQ(a.mat3.size(), b.mat3.size());
  for (std::size_t k = 0; k < a.mat3.size(); ++k) {
    const Mat3Record& p = a.mat3[k];
    const Mat3Record& q = b.mat3[k];
    EXPECT_EQ(p.km32, q.km32);
    EXPECT_EQ(p.m, q.m);
    EXPECT_EQ(p.nm43, q.nm43);
    EXPECT_EQ(p.ne3, q.ne3);
    EXPECT_EQ(p.le43, q.le43);
    EXPECT_EQ(p.miso43, q.miso43);
    EXPECT_EQ(p.agp, q.agp);
    EXPECT_EQ(p.mg, q.mg);
  }
}

// Two pair groups of unequal possible halves and a third species: symmetric, antisymmetric and
// weight-2 mat(2), non-trivial coefficient tables, several mat(4) per mat(3).
RunGroups round_trip_groups()
{
  return make_groups({{2, 1, true, "1H"}, {1, 1, true, "19F"}, {1, 1, false, "13C"}});
}

TEST(BasisScratch, RoundTripKeepsEveryItem)
{
  const RunGroups groups = round_trip_groups();
  const Generated expected = generate(groups);
  ASSERT_EQ(expected.error, BasisError::none);
  ASSERT_GE(expected.mat2.size(), 3u);

  BasisRun f;
  ASSERT_EQ(f.run(groups), 0);
  BasisScratchReader reader(f.tmp / "scratch.1");
  ASSERT_TRUE(reader.is_open());
  // The reader reports the group count from the file header before any record.
  EXPECT_EQ(reader.groups(), 3);
  for (const Mat2Record& want : expected.mat2) {
    Mat2Record got;
    ASSERT_EQ(reader.next(got), ScratchRead::record);
    expect_same(got, want);
  }
  Mat2Record extra;
  // After the last record next reports end, not malformed.
  EXPECT_EQ(reader.next(extra), ScratchRead::end);

  // A file written directly holds the same records.
  BasisScratchWriter writer;
  ASSERT_TRUE(writer.open(f.tmp / "direct", groups.n));
  for (const Mat2Record& r : expected.mat2) ASSERT_TRUE(writer.write(r));
  ASSERT_TRUE(writer.close());
  // Writing the records directly must give a byte-identical file, so basis() adds nothing beyond
  // what the writer produces.
  EXPECT_EQ(read_text(f.tmp / "direct"), read_text(f.tmp / "scratch.1"));
}

TEST(BasisScratch, ReaderRejectsEveryTruncationAndDamagedCounts)
{
  BasisRun f;
  ASSERT_EQ(f.run(round_trip_groups()), 0);
  const std::string bytes = read_text(f.tmp / "scratch.1");
  const auto all = read_basis_scratch(f.tmp / "scratch.1");
  ASSERT_TRUE(all.has_value());

  // A cut anywhere but between records is malformed; a cut between records reads the records
  // before it.
  std::vector<std::size_t> boundaries = {8};
  std::size_t pos = 8;
  for (const Mat2Record& r : *all) {
    // Each mat(2) header holds 5 + 4 * basis_max_groups ints and two coefficient tables of doubles
    // per group; each mat(3) then adds 4 bytes per object.
    pos += 4 * (5 + 4 * basis_max_groups) + 8 * 2 * basis_coefficient_slots * basis_max_groups;
    for (const Mat3Record& m3 : r.mat3) pos += 4 * static_cast<std::size_t>(BasisScratchWriter::object_count(m3, 3));
    boundaries.push_back(pos);
  }
  // The walk must land exactly on the file size, which checks the layout assumed here.
  ASSERT_EQ(boundaries.back(), bytes.size());
  // Every record boundary and its neighbours, and cuts spread over the whole file.
  std::vector<std::size_t> cuts;
  for (std::size_t b : boundaries)
    for (std::size_t c : {b - 1, b, b + 1})
      if (c < bytes.size()) cuts.push_back(c);
  for (std::size_t c = 0; c < bytes.size(); c += 37) cuts.push_back(c);
  for (std::size_t cut : cuts) {
    write_bytes(f.tmp / "cut", bytes.substr(0, cut));
    const auto read = read_basis_scratch(f.tmp / "cut");
    const auto b = std::find(boundaries.begin(), boundaries.end(), cut);
    if (b == boundaries.end()) {
      EXPECT_FALSE(read.has_value()) << "cut at " << cut;
    } else {
      ASSERT_TRUE(read.has_value()) << "cut at " << cut;
      // The boundary at index k yields k records, e.g. a cut at 8 yields none.
      EXPECT_EQ(read->size(), static_cast<std::size_t>(b - boundaries.begin()));
    }
  }

  auto with_int = [&](std::size_t offset, std::int32_t value) {
    std::string damaged = bytes;
    // Writes value low byte first over four bytes, matching how the file stores its integers.
    for (int i = 0; i < 4; ++i) damaged[offset + static_cast<std::size_t>(i)] = static_cast<char>(static_cast<std::uint32_t>(value) >> (8 * i));
    write_bytes(f.tmp / "damaged", damaged);
    return read_basis_scratch(f.tmp / "damaged");
  };
  const std::size_t mat2 = 8;                  // first mat(2) header
  // The mat(2) header size from the boundary walk written out: 53 ints and 1728 bytes of doubles.
  const std::size_t mat3 = 8 + 4 * 53 + 1728;  // its first mat(3) record
  // Each damaged count or header field makes the whole read fail.
  EXPECT_FALSE(with_int(0, 0).has_value());                 // magic
  EXPECT_FALSE(with_int(4, 13).has_value());                // groups
  EXPECT_FALSE(with_int(mat2 + 4, 1 << 30).has_value());    // ne2
  EXPECT_FALSE(with_int(mat2 + 8, 0).has_value());          // nm32
  EXPECT_FALSE(with_int(mat2 + 16, 2).has_value());         // sym2
  EXPECT_FALSE(with_int(mat2 + 20, 19).has_value());        // amax of group 1
  EXPECT_FALSE(with_int(mat3 + 8, 65).has_value());         // nm43
  EXPECT_FALSE(with_int(mat3 + 12, 1 << 30).has_value());   // ne3
  EXPECT_FALSE(with_int(mat3 + 16, 7).has_value());         // le43 past ne3
  EXPECT_TRUE(with_int(mat3 + 20, 12345).has_value());      // a species code is any value
}

TEST(BasisScratch, MissingFileIsNotOpen)
{
  test::TempDir tmp;
  BasisScratchReader reader(tmp / "absent");
  EXPECT_FALSE(reader.is_open());
  Mat2Record r;
  // A reader that never opened reports malformed, not end, so a missing file is not taken for an
  // empty one.
  EXPECT_EQ(reader.next(r), ScratchRead::malformed);
  EXPECT_FALSE(read_basis_scratch(tmp / "absent").has_value());
}

// ---------------------------------------------------------------------------------------------

TEST(BasisDebug, DumpDescribesTheSetupAndEveryBlock)
{
  BasisRun f;
  ASSERT_EQ(f.run(make_groups(protons(2)), true), 0);
  // In the dump agp = fg[1][1] * agpb[1] + fg[1][2] * agpb[2] = 1 * 2 + 1 = 3, and each mat(3)
  // writes 4 fixed items, le43 and miso43 per block, agp per function and mg per group and
  // function: 9 objects for one function, 12 for two.
  EXPECT_EQ(read_text(f.tmp / "quant_bas.txt"),
            "***** initial basis setup\n"
            "  misopa[1] = 2\n"
            "  lgiso[1] = 2\n"
            "  misopb[1] = 1\n"
            "  agpb[1] = 2\n"
            "  agpb[2] = 1\n"
            "  fg[1][1] = 1      fg[2][1] = 0\n"
            "  fg[1][2] = 1      fg[2][2] = 0\n"
            "****  finished dump of initial setup\n"
            "*** starting scratch1 file write\n"
            "       nm2, ne2, nm32, wgt2 and sym2 written\n"
            "       amaxg[] and aming[] written\n"
            "       fg[][] written\n"
            "       bfactf[] and bfactg[] written\n"
            " nm2 = 1   ne2 = 4    nm32 = 3   wgt2 = 1   sym2 = 0\n"
            "BASIS: writing QUANT (scratch1)\n"
            "  km32= 1, m= 2, nm43= 1, ne3= 1\n"
            "  le43[1]=1, miso43[1]=4;  \n"
            "  agp[1]=3\n"
            "  mg[1][1]=1\n"
            "  mg[2][1]=1\n"
            "scratch1 objects written = 9\n\n"
            "BASIS: writing QUANT (scratch1)\n"
            "  km32= 2, m= 0, nm43= 1, ne3= 2\n"
            "  le43[1]=2, miso43[1]=2;  \n"
            "  agp[1]=3  agp[2]=3\n"
            "  mg[1][1]=-1  mg[1][2]=1\n"
            "  mg[2][1]=1  mg[2][2]=-1\n"
            "scratch1 objects written = 12\n\n"
            "BASIS: writing QUANT (scratch1)\n"
            "  km32= 3, m= -2, nm43= 1, ne3= 1\n"
            "  le43[1]=1, miso43[1]=0;  \n"
            "  agp[1]=3\n"
            "  mg[1][1]=-1\n"
            "  mg[2][1]=-1\n"
            "scratch1 objects written = 9\n\n");
}

} // namespace
} // namespace vt
