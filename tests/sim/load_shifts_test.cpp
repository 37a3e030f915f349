/*
 * Tests load_shifts and load_couplings, which copy the spin system's groups and couplings into
 * RunGroups and RunCouplings and write a listing. Each test fills groups through the test helper
 * group() with a multiplicity text, shift, isotope, spin in halves and label. It reads the report
 * back with sim_out. load_couplings takes the RunGroups that load_shifts filled, so it is called
 * second. A failed load returns -1 after listing every bad group.
 */
#include "sim/load_shifts.h"

#include "tests/sim/sim_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt {
namespace {

using test::contains;
using test::group;
using test::sim_out;
using test::WorkspaceFixture;

TEST(LoadShifts, NumbersSpeciesAndNamesGroups)
{
  WorkspaceFixture f;
  SpinSystem& s = f.ws.sim.system();
  s.groups[1] = group("1", 100.0, "1H", 1, "CH");
  s.groups[2] = group("3", 50.0, "1H", 1, "");
  s.groups[3] = group("1", -20.0, "14N", 2, "averyveryverylong");
  // Species are numbered by runs of consecutive groups with the same isotope text. Group 5's "0"
  // counts as one nucleus.
  s.groups[4] = group("2*2", 75.5, "1H", 1, "P");  // same text as two groups back: a new species
  s.groups[5] = group("0", 10.0, "1H", 1, "");
  RunGroups r;
  ASSERT_EQ(load_shifts(f.ws, r), 0);
  ASSERT_EQ(r.n, 5);
  EXPECT_EQ(r.species_count, 3);
  // Index 0 of every per-group vector is unused; groups start at 1.
  EXPECT_EQ(r.species, (std::vector<int>{0, 1, 1, 2, 3, 3}));
  EXPECT_EQ(r.species_spin, (std::vector<int>{1, 1, 2, 1}));
  EXPECT_EQ(r.nuclei, (std::vector<int>{0, 1, 3, 1, 2, 1}));
  EXPECT_EQ(r.symmetry, (std::vector<int>{1, 1, 1, 1, 2, 1}));
  // Total spin is in half units: group 2 has three spin-1/2 nuclei, giving 3, and group 3 has one
  // 14N of spin 2/2, giving 2.
  EXPECT_EQ(r.total_spin, (std::vector<int>{0, 1, 3, 2, 2, 1}));
  EXPECT_EQ(r.display_name[1], "CH");
  // An empty label gives the group number padded to two characters, and a long label is cut to 12
  // characters.
  EXPECT_EQ(r.display_name[2], " 2");
  EXPECT_EQ(r.display_name[3], "averyveryver");
  EXPECT_DOUBLE_EQ(r.shift[4], 75.5);
  // Each shift gets search bounds 1.5e9 below and above it.
  EXPECT_DOUBLE_EQ(r.shift_low[4], 75.5 - 1.5e9);
  EXPECT_DOUBLE_EQ(r.shift_high[4], 75.5 + 1.5e9);

  const std::string out = sim_out(f.ws);
  // in_order checks only that these pieces appear in this order, so the rows for groups 3 and 5 go
  // unchecked.
  EXPECT_TRUE(test::in_order(out, {"/n***  Note: pair  4 is  4 magnetically equivalent nuclei\n",
                                   "\n\nGroups and chemical shifts:\n\n",
                                   "  #\tname\tshift\t\tspins\tspecies\tspin\tsym \n\n",
                                   "  1\t     CH\t   100.000\t  1\t  1\t   1\t  1 \n",
                                   "  2\t      2\t    50.000\t  3\t  1\t   1\t  1 \n",
                                   "  4\t      P\t    75.500\t  2\t  3\t   1\t  2 \n"}))
    << out;
}

TEST(LoadShifts, NoteOnlyForASinglePairGroup)
{
  WorkspaceFixture f;
  SpinSystem& s = f.ws.sim.system();
  // With two pair groups the note is not printed.
  s.groups[1] = group("2*1", 1.0, "1H", 1, "A");
  s.groups[2] = group("2*3", 2.0, "1H", 1, "B");
  RunGroups r;
  ASSERT_EQ(load_shifts(f.ws, r), 0);
  EXPECT_EQ(r.nuclei[2], 3);
  EXPECT_FALSE(contains(sim_out(f.ws), "Note"));
}

TEST(LoadShifts, RejectsGroupsItCannotSimulate)
{
  struct Case {
    const char* name;
    SpinGroup grp;
    std::string message;
  };
  // 2*1 to 2*3 pass elsewhere while 3*2 and 2*4 fail. A total spin of 10 halves fails where 9
  // passes, and an enormous multiplicity reaches the same spin-limit message.
  const std::vector<Case> cases = {
    {"3*2", group("3*2", 1.0, "1H", 1, ""),
     "SIMULATION ERROR: load_shifts():  incorrect symmetry 3*2\n         only a value of 2*n is supported\n"},
    {"2*4", group("2*4", 1.0, "1H", 1, ""),
     "SIMULATION ERROR: load_shifts():  incorrect symmetry 2*4\n         only a value of 2*n is supported\n"},
    {"ten spin-1/2 nuclei", group("10", 1.0, "1H", 1, ""),
     "SIMULATION: ERROR:  total spin limit for group 2 exceeded\n"},
    {"a huge multiplicity", group("99999999999999", 1.0, "1H", 1, ""),
     "SIMULATION: ERROR:  total spin limit for group 2 exceeded\n"},
    {"two spin-1 nuclei", group("2", 1.0, "2H", 2, ""),
     "SIMULATION ERROR: load_shifts():  group 2: 2 nuclei of spin 2/2 are not supported\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceFixture f;
    f.ws.sim.system().groups[1] = group("1", 5.0, "1H", 1, "A");
    f.ws.sim.system().groups[2] = c.grp;
    RunGroups r;
    // r is filled beforehand so the test can show that a failed load leaves it untouched.
    r.resize(1, 1);
    r.shift[1] = 42.0;
    EXPECT_EQ(load_shifts(f.ws, r), -1);
    EXPECT_EQ(sim_out(f.ws), c.message);
    EXPECT_EQ(r.n, 1);  // left as it was
    EXPECT_EQ(r.shift[1], 42.0);
  }
}

TEST(LoadShifts, ListsEveryBadGroupAndAcceptsASingleHighSpinNucleus)
{
  WorkspaceFixture f;
  SpinSystem& s = f.ws.sim.system();
  s.groups[1] = group("1", 5.0, "X", 9, "A");  // spin 9/2 alone: total 9
  s.groups[2] = group("4*1", 1.0, "1H", 1, "");
  s.groups[3] = group("10", 1.0, "1H", 1, "");
  RunGroups r;
  // Loading goes on past the first bad group and reports each one in group order, while the spin-9
  // group passes.
  EXPECT_EQ(load_shifts(f.ws, r), -1);
  const std::string out = sim_out(f.ws);
  EXPECT_FALSE(contains(out, "group 1"));
  EXPECT_TRUE(test::in_order(out, {"incorrect symmetry 4*1", "total spin limit for group 3 exceeded"}));

  // The same r is reused after the failed call.
  s.groups[2] = group("1", 1.0, "1H", 1, "");
  s.groups[3] = group("9", 1.0, "1H", 1, "");
  EXPECT_EQ(load_shifts(f.ws, r), 0);
  EXPECT_EQ(r.total_spin[1], 9);
}

TEST(LoadCouplings, CopiesAndListsTheCouplings)
{
  WorkspaceFixture f;
  SpinSystem& s = f.ws.sim.system();
  s.groups[1] = group("1", 5.0, "1H", 1, "A");
  s.groups[2] = group("2*1", 1.0, "1H", 1, "");
  s.groups[3] = group("2*2", 1.0, "1H", 1, "C");
  s.J[1][2] = 7.5;
  s.J[2][1] = 99.0;  // not listed: group 1 is no pair group
  s.J[3][2] = -2.0;
  s.D[1][3] = 4.0;
  s.dipolar = true;
  RunGroups r;
  ASSERT_EQ(load_shifts(f.ws, r), 0);
  // Removing the report first means sim_out sees only what load_couplings writes.
  std::filesystem::remove(f.tmp / "sim_out.txt");
  RunCouplings c;
  EXPECT_EQ(load_couplings(f.ws, r, c), 0);
  EXPECT_EQ(c.n, 3);
  EXPECT_TRUE(c.dipolar);
  // The whole J matrix is copied, including entries the listing leaves out.
  EXPECT_DOUBLE_EQ(c.J[2][1], 99.0);
  EXPECT_DOUBLE_EQ(c.D[1][3], 4.0);
  // Bounds are set for every entry, even an unused diagonal, at -1.5e9 and +1.5e9.
  EXPECT_DOUBLE_EQ(c.J_low[2][3], -1.5e9);
  EXPECT_DOUBLE_EQ(c.D_high[1][1], 1.5e9);
  // J entries with a later group are listed even when zero. Lower or diagonal entries appear where
  // both groups are pair groups, as with J[3][2] and J[2][2]. Here the dipolar list shows only the
  // nonzero D[1][3].
  EXPECT_EQ(sim_out(f.ws), "\n\nScalar coupling constants:\n\n"
                           "   j[ 1, 2] =  \tj[A, 2] = \t7.500000\n"
                           "   j[ 1, 3] =  \tj[A,C] = \t0.000000\n"
                           "   j[ 2, 2] =  \tj[ 2, 2] = \t0.000000\n"
                           "   j[ 2, 3] =  \tj[ 2,C] = \t0.000000\n"
                           "   j[ 3, 2] =  \tj[C, 2] = \t-2.000000\n"
                           "   j[ 3, 3] =  \tj[C,C] = \t0.000000\n"
                           "\n\nDipolar coupling constants:\n\n"
                           "   d[ 1, 3] = \td[A,C] = \t4.000000\n");
}

} // namespace
} // namespace vt
