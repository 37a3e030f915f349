/*
 * Tests the coupling conversions and read_sim_parameters. read_sim_parameters reads the working
 * spin_system and asn_trans files from the fixture's folder into RunGroups and RunCouplings, logs
 * each stage to sim_out.txt and returns 0 or -1. prepare_couplings and restore_couplings convert a
 * group coupling matrix to its working form for pair groups and back again. assignment_width
 * derives a width from a line width and the couplings. The parameter tests check the order of the
 * report sections, the range table of varied parameters, and which stage a failure names.
 */
#include "sim/sim_parameters.h"

#include "sim/couplings.h"
#include "sim/spin_file.h"
#include "tests/sim/sim_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt {
namespace {

using test::contains;
using test::group;
using test::in_order;
using test::sim_out;
using test::WorkspaceFixture;
using test::write_bytes;

TEST(Couplings, WorkingFormAndBack)
{
  // Entry 0 is unused, so groups index the vector from 1. Groups 2 and 3 share symmetry 2, the
  // pair case the half-sum checks below exercise.
  const std::vector<int> symmetry = {0, 1, 2, 2, 1};
  GroupMatrix K{};
  K[1][1] = 0.0;
  K[1][2] = 7.0;
  K[2][1] = 55.0;  // below the diagonal of a plain pair: not used
  K[2][2] = 12.0;
  K[2][3] = 3.0;
  K[3][2] = -1.0;
  K[3][4] = 2.0;
  GroupMatrix W{};
  // Between the two symmetry-2 groups, the working form holds the half-sum above the diagonal, (3
  // + -1) / 2 = 1, and the half-difference below it, (3 - -1) / 2 = 2. Other pairs are mirrored,
  // so W[2][1] copies K[1][2].
  prepare_couplings(4, symmetry, K, W);
  EXPECT_DOUBLE_EQ(W[1][2], 7.0);
  EXPECT_DOUBLE_EQ(W[2][1], 7.0);
  EXPECT_DOUBLE_EQ(W[2][2], 12.0);
  EXPECT_DOUBLE_EQ(W[2][3], 1.0);   // (3 + -1) / 2
  EXPECT_DOUBLE_EQ(W[3][2], 2.0);   // (3 - -1) / 2
  EXPECT_DOUBLE_EQ(W[4][3], 2.0);

  // The converted entries are zeroed first, so the loop proves that restore_couplings rebuilds
  // them from W.
  GroupMatrix back = K;
  back[2][3] = back[3][2] = back[1][2] = 0.0;
  restore_couplings(4, symmetry, W, back);
  for (int a = 1; a <= 4; ++a)
    for (int b = 1; b <= 4; ++b) EXPECT_DOUBLE_EQ(back[a][b], K[a][b]) << a << "," << b;
}

TEST(Couplings, AssignmentWidth)
{
  RunCouplings c;
  c.n = 3;
  c.J[1][2] = -4.5;
  c.J[1][3] = 0.004;  // below 0.005 Hz: does not count
  c.D[2][3] = 1.5;
  // The result is the smaller of the given width and 0.667 times the largest coupling magnitude
  // that counts. With width 10 it is 0.667 * 4.5 = 3.0015. With width 1.0, 1.0 is the smaller.
  // With no couplings, the width is returned unchanged.
  EXPECT_DOUBLE_EQ(assignment_width(10.0, c), 0.667 * 4.5);
  EXPECT_DOUBLE_EQ(assignment_width(1.0, c), 1.0);
  // With dipolar set, only the D value 1.5 counts, even though J still holds -4.5.
  c.dipolar = true;
  EXPECT_DOUBLE_EQ(assignment_width(10.0, c), 0.667 * 1.5);
  RunCouplings none;
  none.n = 2;
  EXPECT_DOUBLE_EQ(assignment_width(0.3, none), 0.3);
}

// A three-group system with a pair group and optimisation on.
void write_system(WorkspaceFixture& f, const char* options)
{
  // The file is an options line, a title, one 1H species block with plain group A and pair groups
  // B and C, couplings by group name, and a vary block naming A's shift, J(B,C) and D(A,C).
  write_bytes(f.tmp / "spin_system", std::string(options) +
                                         "\n\nT\n\nspecies=1H\n1 100 name=A\n2*1 200 name=B\n2*1 300 name=C\n\n\n"
                                         "j(A,B) 6.0\nj(B,C) 4.0\nj(C,B) 2.0\nd(A,C) 0.9\n\nv(A)\nj(B,C)\nd(A,C)\n");
}

TEST(ReadSimParameters, RunsTheStepsInOrder)
{
  WorkspaceFixture f;
  write_system(f, "# optimize=yes linewidth=1.5 autoassign=no");
  write_bytes(f.tmp / "asn_trans", "100.0 line=1\n105.0 line=2\n110.0 line=3\n");
  RunGroups g;
  RunCouplings c;
  ASSERT_EQ(read_sim_parameters(f.ws, g, c), 0);
  EXPECT_EQ(g.n, 3);
  EXPECT_EQ(f.ws.sim.param_count, 3);
  // J(B,C) = 4 and J(C,B) = 2 join two pair groups, so the working form holds (4 + 2) / 2 = 3 and
  // (4 - 2) / 2 = 1.
  EXPECT_DOUBLE_EQ(c.WJ[2][3], 3.0);
  EXPECT_DOUBLE_EQ(c.WJ[3][2], 1.0);
  EXPECT_DOUBLE_EQ(c.WD[1][3], 0.9);
  // The typed width 1.5 becomes the smaller 0.667 * 0.9 = 0.6003.
  EXPECT_DOUBLE_EQ(f.ws.sim.settings.linewidth, 0.667 * 0.9);  // D counts: the file has D lines
  EXPECT_EQ(f.ws.sim.assignments.size(), 3u);

  const std::string out = sim_out(f.ws);
  EXPECT_TRUE(in_order(out, {"***  Reading spin system from: ",
                             "\nOptions:\n\n",
                             "\n\nGroups and chemical shifts:\n\n",
                             "\n\nScalar coupling constants:\n\n",
                             "\n\nDipolar coupling constants:\n\n",
                             "\nParamaters to vary:\n",
                             "\n  #\t param.\t\t range low\t  range hi\n\n",
                             // A couples to both halves of B (J 6) and of C (D 0.9): window
                             // 100 +- 0.75 * 13.8, reaching a quarter beyond its ends.
                             "  1\t v[1]\t\t    67.238\t   137.938\n",
                             // Couplings reach a quarter either side of their values.
                             "  2\t j[2][3]\t     3.000\t     5.000\n",
                             "  3\t d[1][3]\t     0.675\t     1.125\n",
                             "\nParameter map:\n",
                             "   0   0   0   0 \n",
                             "   1   1   0   0 \n",
                             "   2   2   3   1 \n",
                             "   3   1   3   2 \n",
                             "\nReading assigned transitions\n\n"}))
    << out;
  // No stage reports the generic error line.
  EXPECT_FALSE(contains(out, "returns an error"));
}

TEST(ReadSimParameters, WithoutOptimizeNoTableAndNoAssignments)
{
  WorkspaceFixture f;
  write_system(f, "# optimize=no");
  RunGroups g;
  RunCouplings c;
  // With optimisation off, no assigned-transition file is read and the line width keeps its
  // default of 0.05.
  ASSERT_EQ(read_sim_parameters(f.ws, g, c), 0);  // no asn_trans needed
  const std::string out = sim_out(f.ws);
  EXPECT_FALSE(contains(out, "Paramaters to vary"));
  EXPECT_FALSE(contains(out, "Reading assigned transitions"));
  EXPECT_DOUBLE_EQ(f.ws.sim.settings.linewidth, 0.05);
}

// Each block breaks one stage. The call must return -1, and sim_out must show that stage's
// specific message before its generic error line.
TEST(ReadSimParameters, ReportsTheFailingStage)
{
  {
    SCOPED_TRACE("no spin system file");
    WorkspaceFixture f;
    RunGroups g;
    RunCouplings c;
    EXPECT_EQ(read_sim_parameters(f.ws, g, c), -1);
    EXPECT_TRUE(in_order(sim_out(f.ws), {"***  Error: cannot open",
                                         "***   Reading of spectral parameters returns an error   ***\n"}));
  }
  {
    SCOPED_TRACE("a group that cannot be simulated");
    WorkspaceFixture f;
    // "3*1" is not a symmetry that can be simulated, so reading stops before the couplings are
    // reported.
    write_bytes(f.tmp / "spin_system", "#\n\nT\n\n3*1 10 name=A\n");
    RunGroups g;
    RunCouplings c;
    EXPECT_EQ(read_sim_parameters(f.ws, g, c), -1);
    const std::string out = sim_out(f.ws);
    EXPECT_TRUE(
      in_order(out, {"incorrect symmetry 3*1", "***   Reading of spectral parameters returns an error   ***\n"}));
    EXPECT_FALSE(contains(out, "Scalar coupling"));
  }
  {
    SCOPED_TRACE("too few assignments");
    WorkspaceFixture f;
    write_system(f, "# optimize=yes autoassign=no");
    // One assignment is fewer than the three varied parameters.
    write_bytes(f.tmp / "asn_trans", "100.0 line=1\n");
    RunGroups g;
    RunCouplings c;
    EXPECT_EQ(read_sim_parameters(f.ws, g, c), -1);
    EXPECT_TRUE(in_order(sim_out(f.ws), {"less than the number of variables",
                                         "***   Reading of assigned transitions returns an error   ***\n"}));
  }
}

} // namespace
} // namespace vt
