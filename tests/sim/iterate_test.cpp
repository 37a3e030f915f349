/*
 * Tests the fitting-iteration code: residuals and their RMS, the convergence verdicts of
 * post_calculation_check and finish_cycle, the revision steps (planning, ignoring lines, automatic
 * assignment, limit shrinking), the normal equations with their LU solver, the parameter-range
 * helpers, and the error and correlation report. Most tests build a small Assignment list with the
 * local helpers, pass a FitState and SimSettings by reference, and then check both the returned
 * values and the fields the call changed. difference_hz is filled before grouped_rms or
 * build_normal_equations needs it, either by compute_residuals or by hand. Report text is compared
 * exactly, or by fragment with has.
 */
#include "sim/iterate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vt {
namespace {

// Substring match, so a test can pin one fragment of a long report without fixing the rest of the
// text.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// difference_hz is left at its default; compute_residuals fills it, or a test sets it by hand.
Assignment assigned(int line, double observed, double calculated, double weight = 1.0)
{
  Assignment a;
  a.line = line;
  a.observed_hz = observed;
  a.calculated_hz = calculated;
  a.weight = weight;
  return a;
}

// The derivative vector is indexed from 1, so d[k] belongs to parameter k: {1.0, x} becomes {0, 1,
// x}.
TransitionDerivatives derivative_row(int number, std::vector<double> d)
{
  TransitionDerivatives r;
  r.number = number;
  r.d.assign(1, 0.0);  // slot 0 unused
  r.d.insert(r.d.end(), d.begin(), d.end());
  return r;
}

// ---- residuals -----------------------------------------------------------------------------

TEST(IterateResiduals, PlainAndWeightedRmsByHand)
{
  std::vector<Assignment> list{assigned(1, 10.0, 9.0, 4.0), assigned(2, 20.0, 22.0, -1.0),
                               assigned(3, 30.0, 30.0), assigned(4, 40.0, 41.0, 0.5)};
  // differences 1, -2, 0, -1; 4 lines, 2 parameters -> 2 degrees of freedom
  ResidualSummary plain = compute_residuals(list, 2, false);
  // compute_residuals writes observed minus calculated back into the list: 20 - 22 = -2.
  EXPECT_DOUBLE_EQ(list[1].difference_hz, -2.0);
  // Taken by magnitude, so the -2 difference gives 2.
  EXPECT_DOUBLE_EQ(plain.largest_abs, 2.0);
  EXPECT_EQ(plain.dof, 2);
  EXPECT_DOUBLE_EQ(plain.rms, std::sqrt(6.0 / 2.0));
  // weighted by |weight|: 1*4 + 4*1 + 0 + 1*0.5 = 8.5
  ResidualSummary weighted = compute_residuals(list, 2, true);
  EXPECT_DOUBLE_EQ(weighted.sum_sq, 8.5);
  EXPECT_DOUBLE_EQ(weighted.rms, std::sqrt(8.5 / 2.0));
}

// With 2 lines and 2 parameters n - p is 0, and with 5 parameters it is negative. In both cases
// dof falls back to 2, the number of lines.
TEST(IterateResiduals, DegreesOfFreedomFallBackToTheAssignmentCount)
{
  std::vector<Assignment> list{assigned(1, 1.0, 0.0), assigned(2, 2.0, 0.0)};
  EXPECT_EQ(compute_residuals(list, 2, false).dof, 2);
  EXPECT_EQ(compute_residuals(list, 5, false).dof, 2);
  // Squares 1 + 4 over the fallback dof of 2.
  EXPECT_DOUBLE_EQ(compute_residuals(list, 2, false).rms, std::sqrt(5.0 / 2.0));
  // An empty list gives no degrees of freedom at all; the rms must come out as 0, not the NaN of 0
  // / 0.
  std::vector<Assignment> empty;
  ResidualSummary none = compute_residuals(empty, 3, false);
  EXPECT_EQ(none.rms, 0.0);
  EXPECT_FALSE(std::isnan(none.rms));
}

// ---- convergence rules ---------------------------------------------------------------------

// One line whose RMS with one parameter (degrees of freedom fall back to 1) is `rms`.
std::vector<Assignment> list_with_rms(double rms) { return {assigned(1, 100.0 + rms, 100.0)}; }

// Fractional change is (current - previous) / previous. 0.95 after 1.0 gives -0.05, inside
// rmsconverge, so it converges; 0.5 after 1.0 gives -0.5 and keeps running; 1.5 after 1.0 gives
// +0.5, which is divergence. Whether autoassign blocks the decrease rule depends on how large the
// RMS is, which is why the same change gives two verdicts.
TEST(IterateConvergence, RulesAsATable)
{
  // previous is the RMS held in FitState before the check, current is the RMS the new list
  // produces, and line is an expected report fragment, where an empty string means nothing is
  // checked.
  struct Case {
    const char* name;
    int iteration;
    int convergence_start;
    double previous;
    double current;
    int autoassign;
    double change_sum;  // running sum before this check
    FitVerdict verdict;
    const char* line;
  };
  // rmslimit 0.015, rmsconverge 0.1, rmsdiverge 0.1
  const Case cases[] = {
      {"rms limit", 2, 1, 0.02, 0.0149, 0, 0.0, FitVerdict::converged_rms_limit,
       "\n*** Convergence achieved (RMS Limit)\n"},
      {"fractional decrease", 2, 1, 1.0, 0.95, 0, 0.0, FitVerdict::converged_fractional_decrease,
       "\n*** Convergence achieved (Fractional decrease)\n"},
      {"decrease ignored while autoassign works at a large rms", 2, 1, 1.0, 0.95, 1, 0.0, FitVerdict::running, ""},
      {"decrease with autoassign near the limit", 2, 1, 0.0300, 0.0295, 1, 0.0,
       FitVerdict::converged_fractional_decrease, "(Fractional decrease)"},
      {"diverged", 3, 1, 1.0, 1.5, 0, 0.0, FitVerdict::diverged, "\n*** Divergence! ***\n"},
      {"increase near the limit converges", 3, 1, 0.02, 0.025, 0, 0.0, FitVerdict::converged_fractional_increase,
       "\n*** Convergence achieved (fractional increase) ***\n"},
      {"large decrease keeps going", 2, 1, 1.0, 0.5, 0, 0.0, FitVerdict::running, ""},
      {"not judged before the convergence start", 3, 3, 0.02, 0.001, 0, 0.0, FitVerdict::running, ""},
      {"average still moving", 8, 1, 1.0, 0.8, 1, 0.5, FitVerdict::running, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Default settings, which give the rmslimit, rmsconverge and rmsdiverge values noted above the
    // table.
    SimSettings set;
    set.autoassign = c.autoassign;
    FitState st;
    st.iteration = c.iteration;
    st.convergence_start = c.convergence_start;
    st.rms = c.previous;
    st.change_sum = c.change_sum;
    // One line and one parameter, so dof falls back to 1 and the RMS equals the single difference.
    std::vector<Assignment> list = list_with_rms(c.current);
    const CheckOutcome out = post_calculation_check(st, set, list, 1);
    EXPECT_EQ(out.verdict, c.verdict);
    // go_on must stay true exactly while the verdict is running.
    EXPECT_EQ(st.go_on, c.verdict == FitVerdict::running);
    // The check moves the old RMS into previous_rms and stores the new one, so the next call
    // compares against it.
    EXPECT_NEAR(st.rms, c.current, 1e-12);
    EXPECT_NEAR(st.previous_rms, c.previous, 1e-12);
    // An empty expected line skips the text check.
    if (*c.line) {
      EXPECT_TRUE(has(out.text, c.line)) << out.text;
    }
    // The "After final iteration" block appears on every stopping verdict and never while running.
    EXPECT_EQ(has(out.text, "\n***  After final iteration:\n"), c.verdict != FitVerdict::running);
  }
}

TEST(IterateConvergence, ParametersNotChangingNeedsATinyAverageAfterIterationSeven)
{
  SimSettings set;
  set.autoassign = 1;  // keeps the fractional-decrease rule out of the way at this RMS
  set.rmsconverge = 0.1;
  FitState st;
  // The rule is only applied after iteration seven; the second half shows iteration 7 still
  // running with the same numbers.
  st.iteration = 8;
  st.rms = 1.0;
  std::vector<Assignment> list = list_with_rms(1.0005);  // |c| = 0.0005, average 0.0005 / 3
  CheckOutcome out = post_calculation_check(st, set, list, 1);
  EXPECT_EQ(out.verdict, FitVerdict::converged_not_changing);
  EXPECT_TRUE(has(out.text, "\n*** Convergence achieved (Parameters not changing)\n"
                            "      This could be due to insufficient assigned transitions in a second-order spectrum\n"));
  // The change (1.0005 - 1.0) / 1.0 = 0.0005 is added to change_sum, which starts at 0, and the
  // stored average divides it by 3.
  EXPECT_NEAR(st.change_average, 0.0005 / 3.0, 1e-9);

  FitState early;
  early.iteration = 7;
  early.rms = 1.0;
  list = list_with_rms(1.0005);
  EXPECT_EQ(post_calculation_check(early, set, list, 1).verdict, FitVerdict::running);
}

TEST(IterateConvergence, DivergenceAndSummaryTexts)
{
  SimSettings set;
  FitState st;
  st.iteration = 4;
  st.rms = 1.0;
  // The intensity is only echoed into the summary, as 12.500.
  st.assigned_intensity = 12.5;
  std::vector<Assignment> list = list_with_rms(2.0);
  // Going from 1.0 to 2.0 is a fractional change of 1.0, far above rmsdiverge. The report then
  // names both RMS values and iteration 4.
  const CheckOutcome out = post_calculation_check(st, set, list, 1);
  EXPECT_EQ(out.text, "   Largest absolute difference  =     2.000\n"
                      "   Total assigned intensity     =    12.500\n"
                      "   RMS deviation of transitions =   2.00000\n"
                      "   Fractional change of RMS     =   1.00000\n"
                      "\n*** Divergence! ***\n"
                      "   RMS deviation increased from      1.0000 to      2.0000\n"
                      "   during iteration    4\n"
                      "\n***  After final iteration:\n"
                      "***      current iteration count = \t       4\n"
                      "***      transitions now assigned = \t       1\n"
                      "***      current RMS = \t\t\t2.000000\n");
}

// A fresh FitState stands for the first check: there is no previous RMS, so nothing is judged even
// though the differences are large.
TEST(IterateConvergence, FirstCheckPrintsTheTableAndJudgesNothing)
{
  SimSettings set;
  FitState st;
  st.ignored = 7;
  st.change_sum = 3.0;
  std::vector<Assignment> list{assigned(5, 100.0, 99.5), assigned(9, 1.0, 0.0)};
  // Five parameters with two lines, so dof falls back to 2.
  CheckOutcome out = post_calculation_check(st, set, list, 5);
  EXPECT_EQ(out.verdict, FitVerdict::running);
  // The first check resets the ignored count and the running change sum.
  EXPECT_EQ(st.ignored, 0);
  EXPECT_EQ(st.change_sum, 0.0);
  EXPECT_TRUE(has(out.text, "\n line\t\t obs. freq.\t calc. freq\t diff.\n\n"
                            "        5\t   100.000\t    99.500\t    0.500\n"));
  // With no previous RMS, no fractional change is printed.
  EXPECT_FALSE(has(out.text, "Fractional change"));

  // Large differences switch the table and the summary to exponent formats.
  FitState big;
  // A 2500 Hz difference moves the diff column and the largest difference into exponent format.
  std::vector<Assignment> far{assigned(1, 5000.0, 2500.0)};
  out = post_calculation_check(big, set, far, 1);
  EXPECT_TRUE(has(out.text, "        1\t  5000.000\t  2500.000\t  2.50e+03\n"));
  EXPECT_TRUE(has(out.text, "   Largest absolute difference  =    2.500e+03\n"));
}

TEST(IterateConvergence, IterationLimitCountsReassignmentsForThreeMore)
{
  SimSettings set;
  set.iterations = 15;
  FitState st;
  st.iteration = 15;
  // At the limit the cycle still runs and counts up to 16. The next call, now past the limit and
  // with no reassignment, stops.
  EXPECT_EQ(finish_cycle(st, set, false, 9).verdict, FitVerdict::running);
  EXPECT_EQ(st.iteration, 16);
  CheckOutcome stop = finish_cycle(st, set, false, 9);
  EXPECT_EQ(stop.verdict, FitVerdict::iteration_limit);
  // The stop text reports the assigned count passed in (9) and the iteration reached (16).
  EXPECT_EQ(stop.text, "\n***   Transitions now assigned =        9\n"
                       "\n***  no convergence after =  16 iterations\n");
  EXPECT_FALSE(st.go_on);

  // Continual reassignment still stops after iteration 18.
  FitState busy;
  // With reassignment the cycle keeps going past the limit: three running calls take 16 to 19, and
  // the fourth call stops without counting up again.
  busy.iteration = 16;
  int steps = 0;
  while (finish_cycle(busy, set, true, 9).verdict == FitVerdict::running) ++steps;
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(busy.iteration, 19);
}

// ---- revision ------------------------------------------------------------------------------

TEST(IterateRevision, PlanFollowsThePeriodAndTheFirstAssignment)
{
  SimSettings set;
  set.autoassign = 1;
  set.autoignore = 1;
  set.assignmod = 3;
  FitState st;
  st.rms = 0.05;
  st.auto_assigned = true;
  st.iteration = 3;  // 3 mod 4 == 3
  // Iteration 3 after an earlier automatic assignment gives auto_assign, with width assignlimit ×
  // rms = 2.7 × 0.05.
  RevisionPlan p = plan_revision(st, set);
  EXPECT_EQ(p.kind, RevisionKind::auto_assign);
  EXPECT_DOUBLE_EQ(p.width, 2.7 * 0.05);
  st.iteration = 5;
  // Iteration 5 is off the assignment period and gives ignore_lines instead.
  EXPECT_EQ(plan_revision(st, set).kind, RevisionKind::ignore_lines);
  st.auto_assigned = false;  // first automatic assignment as soon as the counter passes assignmod
  EXPECT_EQ(plan_revision(st, set).kind, RevisionKind::auto_assign);
  st.rms = 0.2;  // above assignrms
  p = plan_revision(st, set);
  EXPECT_EQ(p.kind, RevisionKind::ignore_lines);
  // The ignore width is ignorelimit × rms = 3.0 × 0.2. At iteration 0 it is five times wider.
  EXPECT_DOUBLE_EQ(p.width, 3.0 * 0.2);
  st.iteration = 0;
  EXPECT_DOUBLE_EQ(plan_revision(st, set).width, 5.0 * 3.0 * 0.2);
  set.autoignore = 0;
  // With autoignore off, and an RMS too high for assignment, nothing is planned.
  EXPECT_EQ(plan_revision(st, set).kind, RevisionKind::none);
}

TEST(IterateRevision, ShrinkKeepsIgnoreAboveFloorAndAssignBelowIgnore)
{
  double ignore = 3.0, assign = 2.7;
  // The factor 0.5 takes assign from 2.7 to 1.35, but takes ignore to 1.6 rather than 3.0 × 0.5 =
  // 1.5, which is the floor in the test name.
  shrink_assignment_limits(ignore, assign, 0.5);
  EXPECT_DOUBLE_EQ(ignore, 1.6);
  EXPECT_DOUBLE_EQ(assign, 1.35);
  ignore = 3.0;
  assign = 2.99;
  // 2.99 is already below the ignore limit of 3.0, so it is kept. The 3.5 below is not below it,
  // so it is pulled down to 0.9 × 3.0.
  shrink_assignment_limits(ignore, assign, 1.0);
  EXPECT_DOUBLE_EQ(assign, 2.99);
  assign = 3.5;
  shrink_assignment_limits(ignore, assign, 1.0);
  EXPECT_DOUBLE_EQ(assign, 0.9 * 3.0);

  SimSettings set;
  FitState st;
  st.iteration = 6;
  st.ignored = 4;
  // Settings are changed through the reference: ignorelimit becomes 3.0 × 0.99. The ignored count
  // is cleared, and convergence_start moves to 3 - 1 + 6 = 8 for iteration 6.
  note_auto_assignment(st, set);
  EXPECT_TRUE(st.auto_assigned);
  EXPECT_EQ(st.ignored, 0);
  EXPECT_EQ(st.convergence_start, 3 - 1 + 6);
  EXPECT_DOUBLE_EQ(set.ignorelimit, 3.0 * 0.99);
}

TEST(IterateRevision, IgnoreLinesDropsLargeResidualsUpToTwentyPercentOfTheSurplus)
{
  // 11 lines, 1 parameter: surplus 10, at most 2 may be ignored.
  std::vector<Assignment> list;
  for (int i = 1; i <= 11; ++i) list.push_back(assigned(i, 100.0 * i, 100.0 * i));
  list[1].difference_hz = 5.0;    // over the limit
  list[4].difference_hz = -150.0; // over 100 Hz
  list[7].difference_hz = 6.0;    // over the limit, but the allowance is used up
  list[9].difference_hz = 0.5;
  int ignored = 0;
  IgnoreResult r = ignore_lines(list, 1, 1.0, false, ignored);
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(r.dropped, 2);
  // The ignored counter is passed by reference and adds up across calls.
  EXPECT_EQ(ignored, 2);
  ASSERT_EQ(list.size(), 9u);
  EXPECT_EQ(list[1].line, 3);
  EXPECT_EQ(list[3].line, 6);
  EXPECT_TRUE(has(r.text, "***  Ignored trans #      2 with freq. =    200.000 Hz; difference =      5.000 Hz\n"));
  EXPECT_TRUE(has(r.text, "\n***  Ignored     2 transitions\n"));

  // The allowance holds across calls of the same run.
  r = ignore_lines(list, 1, 1.0, false, ignored);
  EXPECT_FALSE(r.changed);
  EXPECT_EQ(list.size(), 9u);
  EXPECT_EQ(r.text, "\n***  Ignored     0 transitions\n");

  // After an automatic assignment the drops are not listed one by one.
  ignored = 0;
  r = ignore_lines(list, 1, 1.0, true, ignored);
  EXPECT_EQ(r.dropped, 1);
  EXPECT_FALSE(has(r.text, "Ignored trans #"));
}

TEST(IterateRevision, AutoAssignWindowsStopAtNeighboursAndVariedGroups)
{
  // Each observed entry is a frequency followed by the weight that passes into the assignment;
  // species entries are a line number and a calculated frequency.
  const std::vector<ObservedLine> observed{{100.0, 1.0}, {100.3, 2.0}, {105.0, 1.0}, {300.0, 1.0}};
  const std::vector<std::vector<SpeciesLine>> species{
      {{7, 99.0}, {3, 99.8}, {4, 100.1}, {9, 100.25}, {1, 100.6}, {2, 104.2}, {5, 299.9}}};
  const std::vector<AssignWindow> windows{{90.0, 110.0}};  // 300 Hz belongs to no varied group
  // Each window stops at the neighbouring observed line, which is why 100.0 reaches only up to
  // 100.3. Each species line is taken once, so 100.1 and 100.25 go to 100.0 and not to 100.3.
  AutoAssignResult r = auto_assign(observed, species, 0.5, windows);
  // 100.0: [99.5, 100.3] takes 3, 4, 9; 100.3: [100.0, 100.8] takes 1; 105.0: [104.5, 105.5] none.
  ASSERT_EQ(r.list.size(), 4u);
  EXPECT_EQ(r.list[0].line, 1);
  EXPECT_DOUBLE_EQ(r.list[0].observed_hz, 100.3);
  EXPECT_DOUBLE_EQ(r.list[0].weight, 2.0);
  EXPECT_NEAR(r.list[0].difference_hz, -0.3, 1e-12);
  EXPECT_EQ(r.list[1].line, 3);
  EXPECT_EQ(r.list[2].line, 4);
  EXPECT_EQ(r.list[3].line, 9);
  EXPECT_DOUBLE_EQ(r.list[3].observed_hz, 100.0);
  EXPECT_EQ(r.text, "\n***   Automatic assignment has occurred  ***\n");

  // A wider width reaches 104.2 from 105.0, and the limit caps the list.
  EXPECT_EQ(auto_assign(observed, species, 1.0, windows).list.size(), 6u);
  // The optional last argument caps how many assignments are returned.
  EXPECT_EQ(auto_assign(observed, species, 1.0, windows, 2).list.size(), 2u);
  // With no windows nothing is assigned, whatever the width.
  EXPECT_TRUE(auto_assign(observed, species, 1.0, {}).list.empty());

  // The window of an uncoupled group is its shift alone; its line, observed off the guess,
  // is still taken within the width.
  const std::vector<ObservedLine> singlet{{250.2, 1.0}};
  const std::vector<std::vector<SpeciesLine>> calculated{{{1, 250.0}}};
  const std::vector<AssignWindow> shift_only{{250.0, 250.0}};
  // 250.2 is 0.2 Hz from the calculated 250.0, so it is matched at width 0.3 and not at 0.1.
  EXPECT_EQ(auto_assign(singlet, calculated, 0.3, shift_only).list.size(), 1u);
  EXPECT_TRUE(auto_assign(singlet, calculated, 0.1, shift_only).list.empty());
}

TEST(IterateRevision, GroupedRmsAveragesLinesWithinTheWidth)
{
  std::vector<Assignment> list{assigned(1, 100.05, 100.0), assigned(2, 50.0, 49.0), assigned(3, 100.0, 100.15)};
  // grouped_rms reads difference_hz, so it is filled by hand here.
  for (Assignment& a : list) a.difference_hz = a.observed_hz - a.calculated_hz;
  GroupedRms g = grouped_rms(list, 0, 0.1, false);
  // groups {50.0}: 1.0; {100.0, 100.05}: mean(0.15, 0.05) = 0.1
  EXPECT_EQ(g.groups, 2);
  EXPECT_NEAR(g.rms, std::sqrt((1.0 + 0.01) / 2.0), 1e-12);
  // The list is reordered by observed frequency, which puts the 50.0 Hz line first.
  EXPECT_EQ(list[0].line, 2);
  EXPECT_TRUE(has(g.text, "\n  RMS deviation of     2 peaks grouped within     0.100 Hz = "));
}

// ---- normal equations ----------------------------------------------------------------------

TEST(IterateNormalEquations, LinearModelIsFittedInOneUndampedStep)
{
  // ν_i = p1 + p2 * x_i, exact at p = (3, 0.5); start at (1, 1).
  const std::vector<double> x{-2.0, -1.0, 0.5, 1.0, 3.0};
  std::vector<Assignment> list;
  std::vector<TransitionDerivatives> rows;
  for (int i = 0; i < 5; ++i) {
    // Observed 3 + 0.5x against calculated 1 + x leaves the residual 2 - 0.5x. That is exactly
    // linear in the derivatives (1, x), so one full step lands on the answer.
    Assignment a = assigned(i + 1, 3.0 + 0.5 * x[static_cast<std::size_t>(i)], 1.0 + x[static_cast<std::size_t>(i)]);
    list.push_back(a);
    rows.push_back(derivative_row(i + 1, {1.0, x[static_cast<std::size_t>(i)]}));
  }
  rows.push_back(derivative_row(42, {1.0, 100.0}));  // unassigned: ignored
  // Fills difference_hz, which the right-hand side b is built from.
  compute_residuals(list, 2, false);
  NormalEquations ne = build_normal_equations(2, rows, list, {}, false);
  std::vector<double> delta;
  // ne.a is a row-major n × n matrix; the solved step is (2, -0.5).
  ASSERT_EQ(solve_linear(ne.a, 2, ne.b, delta), SolveStatus::ok);
  const std::vector<double> p{1.0, 1.0}, lo{-100.0, -100.0}, hi{100.0, 100.0};
  std::vector<double> fitted = apply_step(p, delta, 1.0, lo, hi);
  EXPECT_NEAR(fitted[0], 3.0, 1e-12);
  EXPECT_NEAR(fitted[1], 0.5, 1e-12);

  // Damping halves the step; the range clamps it.
  std::vector<double> half = apply_step(p, delta, 0.5, lo, hi);
  EXPECT_NEAR(half[0], 2.0, 1e-12);
  EXPECT_NEAR(half[1], 0.75, 1e-12);
  // The full step would give 3.0 and 0.5; these are clamped to the upper limit 2.5 and the lower
  // limit 0.8.
  std::vector<double> held = apply_step(p, delta, 1.0, std::vector<double>{-100.0, 0.8}, std::vector<double>{2.5, 100.0});
  EXPECT_DOUBLE_EQ(held[0], 2.5);
  EXPECT_DOUBLE_EQ(held[1], 0.8);
}

TEST(IterateNormalEquations, SharedEntriesAndWeightsScaleTheSums)
{
  std::vector<Assignment> list{assigned(1, 2.0, 1.0, 3.0), assigned(2, 0.0, 0.0, 3.0)};
  compute_residuals(list, 1, true);
  const std::vector<TransitionDerivatives> rows{derivative_row(1, {0.5}), derivative_row(2, {0.5})};
  const std::vector<double> share{2.0};
  NormalEquations ne = build_normal_equations(1, rows, list, share, true);
  // g = 2 * 0.5 = 1; A = 2 rows * 1 * 3, b = 1 * 3 * 1
  EXPECT_DOUBLE_EQ(ne.a[0], 6.0);
  EXPECT_DOUBLE_EQ(ne.b[0], 3.0);
  // Unweighted, A = 1 + 1 = 2 and b = 1 × 1 + 1 × 0 = 1.
  ne = build_normal_equations(1, rows, list, share, false);
  EXPECT_DOUBLE_EQ(ne.a[0], 2.0);
  EXPECT_DOUBLE_EQ(ne.b[0], 1.0);
}

TEST(IterateNormalEquations, LuSolvesAKnownSystemAndReportsSingularOnes)
{
  // Needs a row swap: the first pivot is zero.
  const std::vector<double> a{0.0, 2.0, 1.0, 1.0, 1.0, 1.0, 2.0, 1.0, 3.0};
  const std::vector<double> b{5.0, 6.0, 13.0};
  std::vector<double> x;
  // The solution is checked by substituting it back into A x = b rather than against fixed values.
  ASSERT_EQ(solve_linear(a, 3, b, x), SolveStatus::ok);
  for (int r = 0; r < 3; ++r) {
    double s = 0.0;
    for (int c = 0; c < 3; ++c) s += a[static_cast<std::size_t>(r * 3 + c)] * x[static_cast<std::size_t>(c)];
    EXPECT_NEAR(s, b[static_cast<std::size_t>(r)], 1e-12);
  }
  std::vector<double> inv;
  ASSERT_EQ(invert_matrix(a, 3, inv), SolveStatus::ok);
  // det = 0*(3-1) - 2*(3-2) + 1*(1-2) = -3; inverse[0][0] = (1*3 - 1*1) / -3
  EXPECT_NEAR(inv[0], -2.0 / 3.0, 1e-12);

  // The second row is twice the first.
  const std::vector<double> singular{1.0, 2.0, 3.0, 2.0, 4.0, 6.0, 1.0, 0.0, 1.0};
  EXPECT_EQ(solve_linear(singular, 3, b, x), SolveStatus::singular);
  // On failure the output vector is left empty.
  EXPECT_TRUE(x.empty());
  EXPECT_EQ(invert_matrix(singular, 3, inv), SolveStatus::singular);
  // An all-zero 2 × 2 matrix has no usable pivot.
  EXPECT_EQ(lu_decompose(std::vector<double>(4, 0.0), 2).status, SolveStatus::singular);
  const std::vector<double> with_nan{1.0, std::nan(""), 0.0, 1.0};
  // A NaN entry counts as singular, not as a solved system.
  EXPECT_EQ(solve_linear(with_nan, 2, std::vector<double>{1.0, 1.0}, x), SolveStatus::singular);
  EXPECT_EQ(solve_linear(a, 3, std::vector<double>{1.0}, x), SolveStatus::singular);  // short b
  EXPECT_EQ(singular_equations_text(), "   \n\n*** ERROR:  could not solve normal equations!\n"
                                       "       Optimization is terminated\n"
                                       "       Final parameters will NOT be printed\n\n");
}

TEST(IterateNormalEquations, ParameterWithoutDerivativesIsSingular)
{
  std::vector<Assignment> list{assigned(1, 1.0, 0.0), assigned(2, 2.0, 0.0)};
  // Every derivative for parameter 2 is zero, so its row and column of A are zero.
  const std::vector<TransitionDerivatives> rows{derivative_row(1, {1.0, 0.0}), derivative_row(2, {1.0, 0.0})};
  NormalEquations ne = build_normal_equations(2, rows, list, {}, false);
  std::vector<double> delta;
  EXPECT_EQ(solve_linear(ne.a, 2, ne.b, delta), SolveStatus::singular);
  // Error estimates from the same equations report the same singular status.
  EXPECT_EQ(error_estimates(ne, 1.0).status, SolveStatus::singular);
}

TEST(IterateRanges, OpenLimitsAreReplacedAndSetOnesKept)
{
  // Limits of ±1.5e9 count as unset and are replaced; any other limit is kept.
  const ParameterRange open{-1.5e9, 1.5e9};
  // Window [100, 200] widened by 0.25: 100 × 0.75 = 75 and 200 × 1.25 = 250.
  ParameterRange r = shift_range(open, {100.0, 200.0}, 0.25);
  EXPECT_DOUBLE_EQ(r.lower, 75.0);
  EXPECT_DOUBLE_EQ(r.upper, 250.0);
  r = shift_range(open, {-200.0, -100.0}, 0.25);  // a negative window stays inside its range
  EXPECT_DOUBLE_EQ(r.lower, -250.0);
  EXPECT_DOUBLE_EQ(r.upper, -75.0);
  r = shift_range({10.0, 1.5e9}, {100.0, 200.0}, 0.25);
  EXPECT_DOUBLE_EQ(r.lower, 10.0);

  // 8 ± 0.25 × 8 gives [6, 10]; a negative coupling gives the mirrored range.
  r = coupling_range(open, 8.0, 0.25, 0.1);
  EXPECT_DOUBLE_EQ(r.lower, 6.0);
  EXPECT_DOUBLE_EQ(r.upper, 10.0);
  r = coupling_range(open, -8.0, 0.25, 0.1);
  EXPECT_DOUBLE_EQ(r.lower, -10.0);
  EXPECT_DOUBLE_EQ(r.upper, -6.0);
  // For a coupling this close to zero the expected range is ±2.0, the value of the last argument.
  r = coupling_range(open, 0.0005, 0.25, 2.0);
  EXPECT_DOUBLE_EQ(r.lower, -2.0);
  EXPECT_DOUBLE_EQ(r.upper, 2.0);
  r = coupling_range({-1.0, 1.5e9}, 8.0, 0.25, 0.1);
  EXPECT_DOUBLE_EQ(r.lower, -1.0);
}

TEST(IterateRanges, LinewidthFollowsTheSmallestRealCoupling)
{
  // The smallest magnitude that counts is 0.3 from -0.3, because 0.001 is passed over; the cap is
  // 0.667 × 0.3.
  EXPECT_DOUBLE_EQ(limit_linewidth(0.5, std::vector<double>{7.0, -0.3, 0.001}), 0.667 * 0.3);
  EXPECT_DOUBLE_EQ(limit_linewidth(0.05, std::vector<double>{7.0, 0.3}), 0.05);
  // With no coupling that counts, the width is returned unchanged.
  EXPECT_DOUBLE_EQ(limit_linewidth(0.5, std::vector<double>{0.0, 0.004}), 0.5);
}

// ---- final report --------------------------------------------------------------------------

TEST(IterateFinalReport, ErrorsAndCorrelationFromAKnownCovariance)
{
  // A^-1 = [[4, 3], [3, 9]] / rms^2 with rms = 0.5 gives covariance [[4, 3], [3, 9]]:
  // errors 2 and 3, correlation 3 / 6 = 0.5.
  NormalEquations ne;
  ne.n = 2;
  // The covariance is divided by rms² = 0.25 and inverted, so ne.a holds the matrix whose inverse
  // times rms² gives back [[4, 3], [3, 9]].
  std::vector<double> cov{4.0, 3.0, 3.0, 9.0};
  for (double& v : cov) v /= 0.25;
  ASSERT_EQ(invert_matrix(cov, 2, ne.a), SolveStatus::ok);
  ErrorEstimates e = error_estimates(ne, 0.5);
  ASSERT_EQ(e.status, SolveStatus::ok);
  // Errors are the square roots of the diagonal, 2 and 3.
  EXPECT_NEAR(e.error[0], 2.0, 1e-12);
  EXPECT_NEAR(e.error[1], 3.0, 1e-12);
  EXPECT_NEAR(e.correlation[0], 1.0, 1e-12);
  // Correlation is row-major, so index 2 is row 2, column 1: 3 / (2 × 3) = 0.5.
  EXPECT_NEAR(e.correlation[2], 0.5, 1e-12);
  EXPECT_NEAR(e.correlation[3], 1.0, 1e-12);
  // Only the lower triangle is printed, with each row numbered.
  EXPECT_EQ(correlation_text(e), "\n***  Parameter correlation coefficients:\n"
                                 "   1  1.000\n"
                                 "   2  0.500  1.000\n\n");

  // A perfect fit has zero errors; the coefficients stay finite.
  ErrorEstimates exact = error_estimates(ne, 0.0);
  EXPECT_EQ(exact.error[0], 0.0);
  EXPECT_EQ(exact.correlation[2], 0.0);
}

} // namespace
} // namespace vt
