#pragma once

#include "core/spin_model.h"
#include "sim/trnclc.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vt {

// Numerical kernels of the least-squares fit of shifts and couplings to observed lines. They
// work on plain values; the run driver feeds them and writes the texts they return to the
// report. Matrices are dense, row-major, 0-based, n x n; parameter k of the map is index k - 1.

// Frequency interval of a group's assignment window, Hz.
struct AssignWindow {
  double low = 0.0;
  double high = 0.0;
};

// ---- Residuals ---------------------------------------------------------------------------

// The weight a residual carries: |weight| when weightrms is on, else 1.
double residual_weight(const Assignment& a, bool weightrms);

struct ResidualSummary {
  double largest_abs = 0.0;  // largest |observed - calculated|
  double sum_sq = 0.0;       // sum of difference^2 * weight
  int dof = 0;               // assignments - parameters, or the number of assignments when below 1
  double rms = 0.0;          // sqrt(sum_sq / dof); 0 for an empty list
};

// Sets difference = observed - calculated in every entry and sums the residuals over
// `parameters` varied parameters.
ResidualSummary compute_residuals(std::vector<Assignment>& list, int parameters, bool weightrms);

// ---- Fit state and the check after each calculation --------------------------------------

struct FitState {
  int iteration = 0;
  bool go_on = true;             // cleared when the fit ends
  double rms = 0.0;
  double previous_rms = 0.0;
  double change = 0.0;           // fractional change of the RMS in the last check
  double change_sum = 0.0;       // sum of |change| from iteration 6 on
  double change_average = 0.0;
  int ignored = 0;               // lines ignored since the last automatic assignment
  bool auto_assigned = false;    // an automatic assignment happened in this run
  int convergence_start = 1;     // convergence is judged only while iteration exceeds this
  double assigned_intensity = 0.0;
};

enum class FitVerdict {
  running,
  converged_rms_limit,
  converged_fractional_increase,
  converged_fractional_decrease,
  converged_not_changing,
  diverged,
  iteration_limit,
};

struct CheckOutcome {
  FitVerdict verdict = FitVerdict::running;
  std::string text;  // report lines, in order
};

// Residuals, their table and summary, the fractional change and the convergence rules; ends
// with the closing lines when the fit stops here. `list` gets its differences set.
CheckOutcome post_calculation_check(FitState& state, const SimSettings& settings,
                                    std::vector<Assignment>& list, int parameters);

// What the cycle does to the assignments after a check that kept the fit going.
enum class RevisionKind { none, auto_assign, ignore_lines };
struct RevisionPlan {
  RevisionKind kind = RevisionKind::none;
  double width = 0.0;  // auto_assign: assignlimit * RMS; ignore_lines: the residual limit
};
RevisionPlan plan_revision(const FitState& state, const SimSettings& settings);

// The two windows narrow after each automatic assignment; ignorelimit stays at least 1.6 and
// assignlimit below it.
void shrink_assignment_limits(double& ignorelimit, double& assignlimit, double iterfactor);

// Bookkeeping after an automatic assignment: limits shrunk in `settings`, ignored count reset,
// convergence judged again only after assignmod - 1 further iterations.
void note_auto_assignment(FitState& state, SimSettings& settings);

// The end of the cycle: the assignment count line, then either the next iteration (iteration
// advanced, verdict running) or the stop for lack of convergence (verdict iteration_limit).
CheckOutcome finish_cycle(FitState& state, const SimSettings& settings, bool changed, int assigned);

// ---- Normal equations --------------------------------------------------------------------

struct NormalEquations {
  int n = 0;
  std::vector<double> a;  // n x n
  std::vector<double> b;  // n
};

// Sums over the derivative records whose transition is assigned (`list` sorted by line):
// A_jk += c_j c_k dν_j dν_k w, b_k += c_k dν_k w r, r the difference, w the residual weight.
// rows[i].d is 1-based as the derivative scratch holds it; a missing slot counts as 0. share
// holds c_1..c_n at index 0..n-1 (empty: all 1).
NormalEquations build_normal_equations(int n, std::span<const TransitionDerivatives> rows,
                                       std::span<const Assignment> list, std::span<const double> share,
                                       bool weightrms);

enum class SolveStatus { ok, singular };

struct LuDecomposition {
  SolveStatus status = SolveStatus::singular;
  int n = 0;
  std::vector<double> lu;     // L below the diagonal (unit diagonal implied), U on and above
  std::vector<int> pivot;     // row of the original matrix in each row of lu
};

// Partial pivoting. A pivot that vanishes against the size of the matrix, or any non-finite
// entry, makes the matrix singular.
LuDecomposition lu_decompose(std::span<const double> a, int n);
// Solves with a decomposition whose status is ok; x gets n values.
void lu_solve(const LuDecomposition& lu, std::span<const double> b, std::vector<double>& x);
// A x = b; x is left empty when singular.
SolveStatus solve_linear(std::span<const double> a, int n, std::span<const double> b, std::vector<double>& x);
// Inverse column by column; inverse is left empty when singular.
SolveStatus invert_matrix(std::span<const double> a, int n, std::vector<double>& inverse);

// The three lines reported when the normal equations cannot be solved.
std::string singular_equations_text();

// p + damping * delta, each value held to [lower, upper] (the median of the three).
std::vector<double> apply_step(std::span<const double> p, std::span<const double> delta, double damping,
                               std::span<const double> lower, std::span<const double> upper);

// Fitting range of a parameter. Limits still beyond +-1e9 Hz are open and get replaced.
struct ParameterRange {
  double lower = 0.0;
  double upper = 0.0;
};
inline constexpr double open_limit_hz = 1e9;
// A shift's open limits reach rangefraction beyond its assignment window's ends.
ParameterRange shift_range(ParameterRange current, AssignWindow window, double rangefraction);
// A coupling's open limits reach rangefraction beyond its value; below 0.001 Hz the range is
// +-fallback (0.1 for J, 2.0 for D).
ParameterRange coupling_range(ParameterRange current, double value, double rangefraction, double fallback);
// The assignment width: linewidth reduced to at most 0.667 times the smallest coupling
// magnitude of at least 0.005 Hz; left alone without one.
double limit_linewidth(double linewidth, std::span<const double> couplings);

// ---- Final report ------------------------------------------------------------------------

struct ErrorEstimates {
  SolveStatus status = SolveStatus::singular;
  std::vector<double> error;        // sqrt(|cov_kk|)
  std::vector<double> correlation;  // n x n, filled for k <= j; 0 where an error is 0
};

// covariance = rms^2 * A^-1.
ErrorEstimates error_estimates(const NormalEquations& ne, double rms);

// "Parameter correlation coefficients" block: one row per parameter, lower triangle.
std::string correlation_text(const ErrorEstimates& e);

// ---- Assignment revision -----------------------------------------------------------------

// A calculated line of one species as the assignment revision sees it.
struct SpeciesLine {
  int number = 0;
  double hz = 0.0;
};

struct AutoAssignResult {
  std::vector<Assignment> list;  // sorted by transition number
  std::string text;
};

// Matches observed lines (sorted by frequency) to each species' transitions (each sorted by
// frequency). Only observed lines within width of one of `windows` (those of groups with a
// varied shift) are used; a line takes every transition within width of it, but not beyond its
// neighbours.
AutoAssignResult auto_assign(std::span<const ObservedLine> observed,
                             std::span<const std::vector<SpeciesLine>> species, double width,
                             std::span<const AssignWindow> windows, std::size_t limit = max_assignments);

struct IgnoreResult {
  bool changed = false;
  int dropped = 0;
  std::string text;
};

// Drops entries whose |difference| reaches limit (or 100 Hz) until 20 % of the surplus of
// assignments over parameters has been ignored (counted in `ignored`). Each drop is reported
// unless an automatic assignment has happened in the run.
IgnoreResult ignore_lines(std::vector<Assignment>& list, int parameters, double limit, bool after_auto_assign,
                          int& ignored);

struct GroupedRms {
  int groups = 0;
  double rms = 0.0;
  std::string text;
};
// Residuals of lines closer than linewidth, averaged per group of observed frequencies. Sorts
// `list` by observed frequency.
GroupedRms grouped_rms(std::vector<Assignment>& list, int parameters, double linewidth, bool weightrms);

} // namespace vt
