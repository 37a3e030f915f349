#include "sim/block_structure.h"

#include "sim/run_simulation.h"
#include "tests/sim/sim_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vt {
namespace {

using test::contains;
using test::sim_out;

struct DryRun : test::WorkspaceFixture {
  BlockStructure structure;

  int run(const test::TestSystem& system)
  {
    test::write_bytes(tmp / "spin_system", test::spin_system_text(system));
    return simulate_basis_only(ws, structure);
  }

  bool scratch_left() const
  {
    for (const auto& e : std::filesystem::directory_iterator(tmp.path()))
      if (e.path().filename().string().rfind("scratch.", 0) == 0) return true;
    return false;
  }

  std::vector<std::string> subspectrum_lines() const
  {
    std::vector<std::string> lines;
    const std::string text = block_structure_text(structure);
    for (std::size_t at = text.find("\n  "); at != std::string::npos; at = text.find("\n  ", at + 1))
      lines.push_back(text.substr(at + 1, text.find('\n', at + 1) - at - 1));
    return lines;
  }
};

// A group 2*2: equal halves of composite spin 1 give a symmetric subspectrum of pair spins 2 and
// 0 and an antisymmetric one of pair spin 1; the unequal halves are counted once with weight 2;
// halves of spin 0 have a single M and are dropped.
TEST(BlockStructure, PairGroupSplitsBySymmetry)
{
  DryRun f;
  test::TestSystem system;
  system.groups = {{"P", 100.0, 2, true}};
  ASSERT_EQ(f.run(system), 0) << sim_out(f.ws);
  EXPECT_EQ(f.subspectrum_lines(), (std::vector<std::string>{
                                      "  1  weight 1, symmetric, 6 functions, F P=1+1; M 2 to -2: 1 1 2 1 1",
                                      "  2  weight 1, antisymmetric, 3 functions, F P=1+1; M 1 to -1: 1 1 1",
                                      "  3  weight 2, 3 functions, F P=0+1; M 1 to -1: 1 1 1",
                                    }));
  EXPECT_EQ(f.structure.functions, 12);
  EXPECT_EQ(f.structure.largest, 2);
  EXPECT_EQ(f.structure.largest_subspectrum, 1);
  EXPECT_EQ(f.structure.largest_m, 0);
  EXPECT_DOUBLE_EQ(f.structure.spin_states, 16.0);
  EXPECT_FALSE(f.scratch_left());
  EXPECT_FALSE(std::filesystem::exists(f.tmp / "TRANS01"));
}

// The blocks of one total M are told apart by the M of each species.
TEST(BlockStructure, SpeciesBlocksCarryTheMOfEachSpecies)
{
  DryRun f;
  test::TestSystem system;
  system.groups = {{"A", 100.0, 3}, {"X", 500.0, 1, false, "13C"}, {"N", 50.0, 1, false, "14N", 2}};
  ASSERT_EQ(f.run(system), 0) << sim_out(f.ws);
  ASSERT_GE(f.structure.subspectra.size(), 1u);
  const Subspectrum& top = f.structure.subspectra[0];
  EXPECT_EQ(top.f1, (std::vector<int>{0, 3, 1, 2}));
  ASSERT_GE(top.m_blocks.size(), 2u);
  EXPECT_EQ(top.m_blocks[0].m, 3 + 1 + 2);
  // M one below the top: one of the three nuclei flipped down, the species largest M first.
  const MBlock& next = top.m_blocks[1];
  EXPECT_EQ(next.m, 4);
  std::vector<std::vector<int>> species_m;
  for (const SpeciesBlock& b : next.blocks) {
    EXPECT_EQ(b.size, 1);
    species_m.push_back(b.species_m);
  }
  EXPECT_EQ(species_m, (std::vector<std::vector<int>>{{0, 3, 1, 0}, {0, 3, -1, 2}, {0, 1, 1, 2}}));
  EXPECT_EQ(f.structure.species_names, (std::vector<std::string>{"", "1H", "13C", "14N"}));
}

TEST(BlockStructure, FailingStagesAreReportedAsInARun)
{
  struct Case {
    const char* name;
    test::TestSystem system;
    const char* reason;
  } cases[] = {
    {"no group", {}, "nm2 = 0"},
    {"two equivalent spin-1 nuclei", {{{"D", 1.0, 2, false, "2H", 2}}}, "are not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DryRun f;
    EXPECT_EQ(f.run(c.system), -1);
    const std::string report = sim_out(f.ws);
    EXPECT_TRUE(contains(report, c.reason)) << report;
    EXPECT_TRUE(report.ends_with("\n\n***  Simulation returns an error!  ***\n")) << report;
    EXPECT_FALSE(contains(report, "Dry run"));
    EXPECT_TRUE(f.structure.subspectra.empty());
    EXPECT_FALSE(f.scratch_left());
  }
}

} // namespace
} // namespace vt
