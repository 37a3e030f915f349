#include "sim/fitting.h"

#include "sim/run_simulation.h"
#include "sim/sim_parameters.h"
#include "sim/spectrum_synthesis.h"
#include "sim/spin_edits.h"
#include "tests/sim/sim_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vt {
namespace {

using test::contains;
using test::group;
using test::in_order;
using test::read_text;
using test::sim_out;

void set_option(Workspace& ws, const char* name, const char* value)
{
  for (OptionSlot& o : ws.sim.options)
    if (o.name == name || o.name.empty()) {
      o = {name, value};
      return;
    }
}

std::vector<std::string> scratch_left(const std::filesystem::path& dir)
{
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("scratch.", 0) == 0 || name.rfind("isoscr.", 0) == 0) left.push_back(name);
  }
  return left;
}

// A system given by a setter that takes the size of the perturbation: 0 for the true values.
using SystemSetter = std::function<void(SpinSystem&, double)>;

struct FitFixture : test::WorkspaceFixture {
  // The lines of the true system, read back from the line list.
  std::vector<SynthesisLine> true_lines(const SystemSetter& set)
  {
    ws.sim.system() = SpinSystem{};
    set(ws.sim.system(), 0.0);
    set_option(ws, "optimize", "no");
    EXPECT_EQ(run_simulation(ws), 1);
    return read_synthesis_lines(tmp / "TRANS01");
  }

  // Fits the perturbed system to `lines` assigned to their transitions.
  int fit(const SystemSetter& set, double perturbation, const std::vector<SynthesisLine>& lines,
          const std::function<bool(const SynthesisLine&)>& observed = nullptr)
  {
    ws.sim.asn = {};
    for (const SynthesisLine& l : lines)
      if (!observed || observed(l)) ws.sim.asn.assigned.push_back({l.number, l.hz});
    ws.sim.system() = SpinSystem{};
    set(ws.sim.system(), perturbation);
    set_option(ws, "optimize", "yes");
    set_option(ws, "autoassign", "no");
    return run_simulation(ws);
  }
};

// ABX of three protons, every shift and coupling varied. The perturbation moves each value by
// a different fraction of `p` so that no two parameters move alike.
void abx(SpinSystem& s, double p)
{
  s.groups[1] = group("1", 100.0 + 0.4 * p, "1H", 1, "A", 1);
  s.groups[2] = group("1", 112.0 - 0.3 * p, "1H", 1, "B", 1);
  s.groups[3] = group("1", 300.0 + 0.2 * p, "1H", 1, "X", 1);
  s.J[1][2] = 12.0 + 0.3 * p;
  s.J[1][3] = 6.5 - 0.2 * p;
  s.J[2][3] = 2.5 + 0.25 * p;
  s.vary_J[1][2] = s.vary_J[1][3] = s.vary_J[2][3] = 1;
}

TEST(Fitting, AbxRecoversPerturbedShiftsAndCouplings)
{
  FitFixture f;
  const auto lines = f.true_lines(abx);
  ASSERT_EQ(lines.size(), 12u);  // the three weakest of 15 fall below the listing threshold

  ASSERT_EQ(f.fit(abx, 1.0, lines), 1);
  const FittedParameters& fit = f.ws.sim.fitted;
  ASSERT_TRUE(fit.present);
  const double shifts[] = {0, 100.0, 112.0, 300.0};
  for (int g = 1; g <= 3; ++g) {
    EXPECT_NEAR(fit.shift[g], shifts[g], 1e-3) << g;
    EXPECT_LT(fit.shift_error[g], 1e-3) << g;
  }
  EXPECT_NEAR(fit.J[1][2], 12.0, 1e-3);
  EXPECT_NEAR(fit.J[1][3], 6.5, 1e-3);
  EXPECT_NEAR(fit.J[2][3], 2.5, 1e-3);
  EXPECT_LT(fit.J_error[1][3], 1e-3);
  EXPECT_LT(fit.rms, 1e-3);
  EXPECT_EQ(fit.outcome, "Convergence achieved (RMS Limit)");

  const std::string report = sim_out(f.ws);
  EXPECT_TRUE(in_order(report, {"Paramaters to vary:", "  1\t v[1]", "  4\t j[1][2]",
                                "\n line\t\t obs. freq.\t calc. freq\t diff.\n\n",
                                "\n***  Iteration # 1, new parameters are:\n", "   v[1] = \tv[A]      \t\t",
                                " change: \t", "   j[1][3] = \tj[A][X]\t\t", "*** Convergence achieved (RMS Limit)",
                                "***  After final iteration:", "***  Final parameters after ",
                                "   v[3] = \tv[X]      \t\t   300.000 Hz. +/- \t",
                                "***  Parameter correlation coefficients:\n   1  1.000\n",
                                " Transitions for isotopic species 1", "  RMS deviation of    12 peaks grouped within ",
                                "***  Simulation normal exit  ***"}))
      << report;
  EXPECT_TRUE(scratch_left(f.tmp.path()).empty());

  const SimRunSummary& run = f.ws.sim.last_run;
  EXPECT_TRUE(run.ok);
  EXPECT_TRUE(run.fitting);
  EXPECT_EQ(run.transitions, 15);
  ASSERT_EQ(run.listed.size(), 2u);
  EXPECT_EQ(run.listed[1], 12);
  EXPECT_EQ(run.assigned, 12);

  // The fitted values replace the perturbed ones on request.
  EXPECT_NEAR(f.ws.sim.system().groups[1].shift, 100.4, 1e-9);
  ASSERT_EQ(load_optimized_parameters(f.ws), 1);
  EXPECT_NEAR(f.ws.sim.system().groups[1].shift, 100.0, 1e-3);
  EXPECT_NEAR(f.ws.sim.system().J[2][3], 2.5, 1e-3);
}

TEST(Fitting, ScatteredLinesGiveErrorsThatCoverTheTruth)
{
  FitFixture f;
  auto lines = f.true_lines(abx);
  // Observed lines off by up to 0.03 Hz.
  const double noise[] = {0.02, -0.03, 0.01, -0.01, 0.03, -0.02, 0.0, 0.015, -0.025, 0.01, -0.005, 0.02};
  for (std::size_t i = 0; i < lines.size() && i < std::size(noise); ++i) lines[i].hz += noise[i];
  ASSERT_EQ(f.fit(abx, 1.0, lines), 1);
  const FittedParameters& fit = f.ws.sim.fitted;
  ASSERT_TRUE(fit.present);
  EXPECT_GT(fit.rms, 0.005);
  const double shifts[] = {0, 100.0, 112.0, 300.0};
  for (int g = 1; g <= 3; ++g) {
    EXPECT_GT(fit.shift_error[g], 0.001) << g;
    EXPECT_LT(std::fabs(fit.shift[g] - shifts[g]), 4.0 * fit.shift_error[g]) << g;
  }
  EXPECT_GT(fit.J_error[1][2], 0.001);
  EXPECT_LT(std::fabs(fit.J[1][2] - 12.0), 4.0 * fit.J_error[1][2]);
}

// AA'XX' as two symmetric pair groups: the couplings to the two halves of the other group
// (J[1][2] and J[2][1]) are fitted separately; one of them can stay fixed.
void aa_xx(SpinSystem& s, double p, bool vary_both)
{
  s.groups[1] = group("2*1", 100.0 + 0.3 * p, "1H", 1, "A", 1);
  s.groups[2] = group("2*1", 130.0 - 0.2 * p, "1H", 1, "X", 1);
  s.J[1][1] = 2.0;
  s.J[2][2] = 9.0;
  s.J[1][2] = 7.0 + 0.2 * p;
  s.J[2][1] = vary_both ? 1.5 - 0.15 * p : 1.5;
  s.vary_J[1][2] = 1;
  s.vary_J[2][1] = vary_both ? 1 : 0;
}

TEST(Fitting, PairGroupCouplingsAreFittedSeparately)
{
  for (const bool both : {true, false}) {
    SCOPED_TRACE(both ? "J[1][2] and J[2][1] varied" : "only J[1][2] varied");
    const SystemSetter set = [both](SpinSystem& s, double p) { aa_xx(s, p, both); };
    FitFixture f;
    const auto lines = f.true_lines(set);
    ASSERT_GE(lines.size(), 8u);
    ASSERT_EQ(f.fit(set, 1.0, lines), 1);
    const FittedParameters& fit = f.ws.sim.fitted;
    ASSERT_TRUE(fit.present) << sim_out(f.ws);
    EXPECT_NEAR(fit.shift[1], 100.0, 1e-3);
    EXPECT_NEAR(fit.shift[2], 130.0, 1e-3);
    EXPECT_NEAR(fit.J[1][2], 7.0, 1e-3);
    EXPECT_NEAR(fit.J[2][1], 1.5, both ? 1e-3 : 0.0);
    EXPECT_EQ(fit.J[1][1], 2.0);  // fixed
    const std::string report = sim_out(f.ws);
    EXPECT_TRUE(contains(report, both ? "   j[2][1] = \tj[X][A]\t\t     1.500 Hz. +/- \t"
                                      : "   j[2][1] = \tj[X][A]\t\t     1.500 Hz.\n"))
        << report;
  }
}

// Proton lines say nothing about a carbon shift: the equations cannot be solved.
void ab_with_carbon(SpinSystem& s, double p)
{
  s.groups[1] = group("1", 100.0 + 0.2 * p, "1H", 1, "A", 1);
  s.groups[2] = group("1", 112.0, "1H", 1, "B", 0);
  s.groups[3] = group("1", 3000.0, "13C", 1, "C", 1);
  s.J[1][2] = 12.0;
  s.J[1][3] = 140.0;
}

TEST(Fitting, SingularEquationsEndTheRunAsAnErrorWithNothingLeftBehind)
{
  FitFixture f;
  const auto lines = f.true_lines(ab_with_carbon);
  ASSERT_EQ(f.fit(ab_with_carbon, 1.0, lines, [](const SynthesisLine& l) { return l.hz < 1000.0; }), 0);
  EXPECT_TRUE(f.platform.saw_message("Simulation returns an error"));
  const std::string report = sim_out(f.ws);
  EXPECT_TRUE(in_order(report, {"*** ERROR:  could not solve normal equations!\n", "       Optimization is terminated\n",
                                "       Final parameters will NOT be printed\n",
                                "***  Simulation returns an error!  ***"}))
      << report;
  EXPECT_FALSE(contains(report, "Final parameters after"));
  EXPECT_FALSE(f.ws.sim.fitted.present);
  EXPECT_FALSE(f.ws.sim.last_run.ok);
  EXPECT_TRUE(scratch_left(f.tmp.path()).empty());
}

TEST(Fitting, ObservedLinesAreAssignedAutomaticallyAndKept)
{
  FitFixture f;
  const auto lines = f.true_lines(abx);
  f.ws.sim.asn = {};
  for (const SynthesisLine& l : lines) f.ws.sim.asn.unassigned.push_back(l.hz);
  f.ws.sim.system() = SpinSystem{};
  abx(f.ws.sim.system(), 0.1);
  set_option(f.ws, "optimize", "yes");
  set_option(f.ws, "autoassign", "yes");
  ASSERT_EQ(run_simulation(f.ws), 1) << sim_out(f.ws);

  const std::string report = sim_out(f.ws);
  EXPECT_TRUE(in_order(report, {"***   Automatic assignment has occurred  ***", "Final parameters after"})) << report;
  ASSERT_TRUE(f.ws.sim.fitted.present);
  EXPECT_NEAR(f.ws.sim.fitted.J[1][2], 12.0, 1e-3);

  // The assignments the fit made come back with the reloaded file, each to its own line.
  EXPECT_EQ(f.ws.sim.asn.assigned.size(), lines.size());
  EXPECT_TRUE(f.ws.sim.asn.unassigned.empty());
  for (const AssignedTransition& a : f.ws.sim.asn.assigned) {
    const auto it = std::find_if(lines.begin(), lines.end(), [&](const SynthesisLine& l) { return l.number == a.line; });
    ASSERT_NE(it, lines.end()) << a.line;
    EXPECT_NEAR(it->hz, a.hz, 1e-4);
  }
}

TEST(Fitting, AssignmentSpreadCountsEveryCoupledNucleus)
{
  // Groups: 1 a proton, 2 a methyl, 3 and 4 pair groups of one proton per half.
  RunGroups g;
  g.resize(4, 1);
  const int nuclei[] = {0, 1, 3, 1, 1};
  const int sym[] = {0, 1, 1, 2, 2};
  for (int k = 1; k <= 4; ++k) {
    g.nuclei[k] = nuclei[k];
    g.total_spin[k] = nuclei[k];
    g.symmetry[k] = sym[k];
    g.shift[k] = 100.0 * k;
  }
  RunCouplings c;
  c.n = 4;
  c.J[1][2] = 7.0;
  c.J[1][3] = -2.0;
  c.J[3][3] = 5.0;
  c.J[3][4] = 8.0;
  c.J[4][3] = 1.0;
  c.D[1][2] = 0.5;

  struct Case {
    int group;
    double spread;
  } cases[] = {
      {1, 3 * 7.5 + 2 * 2.0},        // three methyl protons (J + D), both halves of group 3
      {2, 7.5},                      // the single proton
      {3, 2.0 + 5.0 + (8.0 + 1.0)},  // proton 1, its other half, one half of 4 by each coupling
      {4, 8.0 + 1.0},
  };
  for (const Case& k : cases) EXPECT_DOUBLE_EQ(assignment_spread(g, c, k.group), k.spread) << k.group;
}

} // namespace
} // namespace vt
