/*
 * Carries out the numerical side of an iterative least-squares fit of calculated line frequencies
 * to observed ones. After each spectrum calculation, post_calculation_check computes the residuals
 * and the RMS and decides convergence or divergence. plan_revision then chooses whether the
 * assignments are re-matched or pruned, and finish_cycle advances the iteration or stops the fit.
 * FitState carries the iteration count, the RMS history and the flags between these calls. Each
 * correction step solves normal equations built from transition derivatives through an LU
 * decomposition with partial pivoting, and the inverse of the same matrix later gives the error
 * estimates and correlations.
 */
#include "sim/iterate.h"

#include "sim/sim_report.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vt {
namespace {

// Converts an int index to size_t for vector access; every caller passes loop counters, pivot rows
// or an n already raised to at least 0, so the value is never negative.
std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Binary search that requires `list` sorted by ascending line; it returns the first entry when a
// transition number occurs more than once, and null when the number is absent.
const Assignment* find_line(std::span<const Assignment> list, int number)
{
  const auto it = std::lower_bound(list.begin(), list.end(), number,
                                   [](const Assignment& a, int n) { return a.line < n; });
  return it != list.end() && it->line == number ? &*it : nullptr;
}

} // namespace

// The magnitude is taken so that a negative weight can never lower the sum of squares.
double residual_weight(const Assignment& a, bool weightrms) { return weightrms ? std::fabs(a.weight) : 1.0; }

ResidualSummary compute_residuals(std::vector<Assignment>& list, int parameters, bool weightrms)
{
  ResidualSummary s;
  for (Assignment& a : list) {
    a.difference_hz = a.observed_hz - a.calculated_hz;
    s.largest_abs = std::max(s.largest_abs, std::fabs(a.difference_hz));
    s.sum_sq += a.difference_hz * a.difference_hz * residual_weight(a, weightrms);
  }
  // Capping the count at INT_MAX / 2 keeps the conversion to int from overflowing, so count -
  // parameters stays representable for any non-negative parameter count.
  const int count = static_cast<int>(std::min<std::size_t>(list.size(), std::numeric_limits<int>::max() / 2));
  s.dof = count - parameters;
  // With no more assignments than parameters the divisor falls back to the count: 3 assignments
  // and 5 parameters give dof 3 instead of -2, and an empty list gives dof 0 and RMS 0.
  if (s.dof < 1) s.dof = count;
  s.rms = s.dof > 0 ? std::sqrt(s.sum_sq / s.dof) : 0.0;
  return s;
}

CheckOutcome post_calculation_check(FitState& st, const SimSettings& set, std::vector<Assignment>& list,
                                    int parameters)
{
  CheckOutcome out;
  std::string& t = out.text;
  // The ignored count restarts with each fit, so ignore_lines measures its 20 % allowance from
  // this run only.
  if (st.iteration == 0) st.ignored = 0;

  const ResidualSummary r = compute_residuals(list, parameters, set.weightrms != 0);
  // At iteration 0 previous_rms keeps its old value, because no earlier check of this fit exists
  // to compare against.
  if (st.iteration != 0) st.previous_rms = st.rms;
  st.rms = r.rms;

  // The full table is written at the first check and later only when printdif is set; rows switch
  // to exponent notation once any residual reaches 1000 Hz, which keeps wide values in their
  // columns.
  if (set.printdif != 0 || st.iteration == 0) {
    t += "\n line\t\t obs. freq.\t calc. freq\t diff.\n\n";
    const char* row = r.largest_abs >= 1000.0 ? " %8d\t%10.3f\t%10.3f\t%10.2e\n" : " %8d\t%10.3f\t%10.3f\t%9.3f\n";
    for (const Assignment& a : list) t += c_format(row, a.line, a.observed_hz, a.calculated_hz, a.difference_hz);
  }
  // All three summary values switch to scientific notation together as soon as any one of them
  // reaches 1000.
  if (r.largest_abs >= 1000.0 || st.rms >= 1000.0 || st.assigned_intensity >= 1000.0) {
    t += c_format("   Largest absolute difference  = %12.3e\n", r.largest_abs);
    t += c_format("   Total assigned intensity     = %12.3e\n", st.assigned_intensity);
    t += c_format("   RMS deviation of transitions = %12.3e\n", st.rms);
  } else {
    t += c_format("   Largest absolute difference  = %9.3f\n", r.largest_abs);
    t += c_format("   Total assigned intensity     = %9.3f\n", st.assigned_intensity);
    t += c_format("   RMS deviation of transitions = %9.5f\n", st.rms);
  }

  if (st.iteration == 0) {
    st.change_sum = 0.0;
    st.change = 0.0;
  } else {
    // A previous RMS of zero leaves nothing to compare against; count it as no change.
    const double c = st.previous_rms > 0.0 ? (st.rms - st.previous_rms) / st.previous_rms : 0.0;
    st.change = c;
    t += c_format(std::fabs(c) >= 1000.0 ? "   Fractional change of RMS     = %12.3e\n"
                                         : "   Fractional change of RMS     = %9.5f\n",
                  c);
    // The average covers iterations 6 onward only: at iteration 6 the divisor is 1, at iteration 9
    // it is 4, so the large early changes never enter it.
    if (st.iteration >= 6) {
      st.change_sum += std::fabs(c);
      st.change_average = st.change_sum / (st.iteration - 5);
    }

    // Convergence is judged only after convergence_start, which note_auto_assignment moves
    // forward. The rules are tried in order: an RMS rise above rmsdiverge, then an RMS below
    // rmslimit, then a small |change|, then a flat average after iteration 7. For example, with
    // rmslimit 0.1 and rmsdiverge 0.1, a rise from 0.15 to 0.18 is a change of 0.2, and since 0.18
    // <= 0.2 the verdict is converged_fractional_increase.
    if (st.iteration > st.convergence_start) {
      const double c_abs = std::fabs(c);
      if (c > set.rmsdiverge) {
        if (st.rms <= 2.0 * set.rmslimit) {
          out.verdict = FitVerdict::converged_fractional_increase;
          t += "\n*** Convergence achieved (fractional increase) ***\n";
        } else {
          out.verdict = FitVerdict::diverged;
          t += "\n*** Divergence! ***\n";
          t += c_format("   RMS deviation increased from %11.4f to %11.4f\n", st.previous_rms, st.rms);
          t += c_format("   during iteration %4d\n", st.iteration);
        }
      } else if (st.rms < set.rmslimit) {
        out.verdict = FitVerdict::converged_rms_limit;
        t += "\n*** Convergence achieved (RMS Limit)\n";
      } else if ((set.autoassign == 0 || st.rms <= 2.0 * set.rmslimit) && c_abs < set.rmsconverge) {
        out.verdict = FitVerdict::converged_fractional_decrease;
        t += "\n*** Convergence achieved (Fractional decrease)\n";
      } else if (st.iteration > 7 && st.change_average <= 0.00075) {
        out.verdict = FitVerdict::converged_not_changing;
        t += "\n*** Convergence achieved (Parameters not changing)\n";
        t += "      This could be due to insufficient assigned transitions in a second-order spectrum\n";
      }
      // Any verdict other than running ends the loop, and the closing block below reports it.
      if (out.verdict != FitVerdict::running) st.go_on = false;
    }
  }

  // The closing lines are written whenever go_on is false at this point, including when it was
  // cleared before this call.
  if (!st.go_on) {
    t += "\n***  After final iteration:\n";
    t += c_format("***      current iteration count = \t%8d\n", st.iteration);
    t += c_format("***      transitions now assigned = \t%8d\n", static_cast<int>(list.size()));
    t += c_format("***      current RMS = \t\t\t%f\n", st.rms);
  }
  return out;
}

RevisionPlan plan_revision(const FitState& st, const SimSettings& set)
{
  RevisionPlan plan;
  // The period is at least 1, so the modulo below never divides by zero.
  const int period = std::max(1, set.assignmod + 1);
  // Assignment is revised automatically every period iterations, or at the first iteration past
  // assignmod if none has happened yet. For example, assignmod 2 gives period 3, so iterations 2,
  // 5 and 8 qualify. When no revision is due, ignoring lines is planned if autoignore is set.
  if (set.autoassign != 0 && st.rms <= set.assignrms &&
      (st.iteration % period == set.assignmod || (!st.auto_assigned && st.iteration > set.assignmod))) {
    plan.kind = RevisionKind::auto_assign;
    plan.width = set.assignlimit * st.rms;
  } else if (set.autoignore != 0) {
    plan.kind = RevisionKind::ignore_lines;
    // At iteration 0 the width is five times ignorelimit * RMS, so fewer residuals reach it than
    // in later cycles.
    plan.width = set.ignorelimit * st.rms * (st.iteration == 0 ? 5.0 : 1.0);
  }
  return plan;
}

void shrink_assignment_limits(double& ignorelimit, double& assignlimit, double iterfactor)
{
  ignorelimit *= iterfactor;
  assignlimit *= iterfactor;
  // The floor on ignorelimit can push assignlimit above it, which is then reset to 0.9 of it.
  // Example: ignorelimit 1.8, assignlimit 2.5 and factor 0.8 give 1.44, raised to 1.6, and 2.0,
  // lowered to 1.44.
  ignorelimit = std::max(ignorelimit, 1.6);
  if (assignlimit > ignorelimit) assignlimit = 0.9 * ignorelimit;
}

void note_auto_assignment(FitState& st, SimSettings& set)
{
  shrink_assignment_limits(set.ignorelimit, set.assignlimit, set.iterfactor);
  st.ignored = 0;
  st.auto_assigned = true;
  // Judging resumes only once iteration exceeds iteration + assignmod - 1, which gives the new
  // assignments some cycles to settle.
  st.convergence_start = set.assignmod - 1 + st.iteration;
}

CheckOutcome finish_cycle(FitState& st, const SimSettings& set, bool changed, int assigned)
{
  CheckOutcome out;
  out.text = c_format("\n***   Transitions now assigned = %8d\n", assigned);
  // The fit advances while the assignments changed or the count is still within set.iterations,
  // but never beyond iterations + 3. With iterations 10, a changed cycle at 13 advances to 14, and
  // at 14 the fit stops; an unchanged cycle at 11 stops at once.
  if ((changed || st.iteration <= set.iterations) && st.iteration <= set.iterations + 3) {
    ++st.iteration;
  } else {
    st.go_on = false;
    out.verdict = FitVerdict::iteration_limit;
    out.text += c_format("\n***  no convergence after = %3d iterations\n", st.iteration);
  }
  return out;
}

NormalEquations build_normal_equations(int n, std::span<const TransitionDerivatives> rows,
                                       std::span<const Assignment> list, std::span<const double> share,
                                       bool weightrms)
{
  NormalEquations ne;
  // A negative n is treated as 0, which gives empty equations.
  ne.n = std::max(0, n);
  ne.a.assign(at(ne.n) * at(ne.n), 0.0);
  ne.b.assign(at(ne.n), 0.0);
  std::vector<double> g(at(ne.n));
  // Rows without an assignment are skipped. Each remaining row adds g gᵀ w to A and g w r to b,
  // where g holds that row's derivatives scaled by share.
  for (const TransitionDerivatives& row : rows) {
    const Assignment* a = find_line(list, row.number);
    if (!a) continue;
    const double w = residual_weight(*a, weightrms);
    for (int k = 0; k < ne.n; ++k) {
      const double c = at(k) < share.size() ? share[at(k)] : 1.0;
      // The derivative slots are 1-based, so parameter k reads slot k + 1.
      const double d = at(k + 1) < row.d.size() ? row.d[at(k + 1)] : 0.0;
      g[at(k)] = c * d;
    }
    for (int j = 0; j < ne.n; ++j) {
      ne.b[at(j)] += g[at(j)] * w * a->difference_hz;
      // The whole square is filled rather than one triangle, so A can go straight into
      // lu_decompose and invert_matrix.
      for (int k = 0; k < ne.n; ++k) ne.a[at(j * ne.n + k)] += g[at(j)] * g[at(k)] * w;
    }
  }
  return ne;
}

LuDecomposition lu_decompose(std::span<const double> a, int n)
{
  LuDecomposition d;
  d.n = std::max(0, n);
  const std::size_t nn = at(d.n) * at(d.n);
  // A too-short input or n of 0 returns with status singular and no pivot data.
  if (d.n == 0 || a.size() < nn) return d;
  d.lu.assign(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(nn));
  d.pivot.resize(at(d.n));
  double scale = 0.0;
  for (double v : d.lu) {
    if (!std::isfinite(v)) return d;
    scale = std::max(scale, std::fabs(v));
  }
  // Pivots below rounding noise of the largest entry mean the equations do not fix a solution.
  const double tiny = scale * d.n * std::numeric_limits<double>::epsilon();
  // An all-zero matrix has no usable pivot and stays singular.
  if (scale == 0.0) return d;
  for (int i = 0; i < d.n; ++i) d.pivot[at(i)] = i;
  auto m = [&](int r, int c) -> double& { return d.lu[at(r * d.n + c)]; };
  // Elimination with partial pivoting: for each column, the row with the largest magnitude on or
  // below the diagonal is swapped up, and pivot records which original row now sits there.
  for (int col = 0; col < d.n; ++col) {
    int best = col;
    for (int r = col + 1; r < d.n; ++r)
      if (std::fabs(m(r, col)) > std::fabs(m(best, col))) best = r;
    if (std::fabs(m(best, col)) <= tiny) return d;
    if (best != col) {
      for (int c = 0; c < d.n; ++c) std::swap(m(best, c), m(col, c));
      std::swap(d.pivot[at(best)], d.pivot[at(col)]);
    }
    for (int r = col + 1; r < d.n; ++r) {
      const double f = m(r, col) / m(col, col);
      // Each multiplier is stored in place of the entry it eliminates, which builds L below the
      // diagonal.
      m(r, col) = f;
      for (int c = col + 1; c < d.n; ++c) m(r, c) -= f * m(col, c);
    }
  }
  // The status becomes ok only after every column has passed the pivot check.
  d.status = SolveStatus::ok;
  return d;
}

void lu_solve(const LuDecomposition& d, std::span<const double> b, std::vector<double>& x)
{
  x.assign(at(d.n), 0.0);
  // With a failed decomposition or a short b, x stays all zeros.
  if (d.status != SolveStatus::ok || b.size() < at(d.n)) return;
  auto m = [&](int r, int c) { return d.lu[at(r * d.n + c)]; };
  // Forward substitution with the unit-diagonal L reads b through the row permutation; back
  // substitution with U follows.
  for (int i = 0; i < d.n; ++i) {
    double s = b[at(d.pivot[at(i)])];
    for (int c = 0; c < i; ++c) s -= m(i, c) * x[at(c)];
    x[at(i)] = s;
  }
  for (int i = d.n - 1; i >= 0; --i) {
    double s = x[at(i)];
    for (int c = i + 1; c < d.n; ++c) s -= m(i, c) * x[at(c)];
    x[at(i)] = s / m(i, i);
  }
}

SolveStatus solve_linear(std::span<const double> a, int n, std::span<const double> b, std::vector<double>& x)
{
  x.clear();
  const LuDecomposition d = lu_decompose(a, n);
  if (d.status != SolveStatus::ok || b.size() < at(d.n)) return SolveStatus::singular;
  lu_solve(d, b, x);
  // A solution can still overflow after every pivot passed, so non-finite values are treated as
  // singular too.
  for (double v : x)
    if (!std::isfinite(v)) {
      x.clear();
      return SolveStatus::singular;
    }
  return SolveStatus::ok;
}

SolveStatus invert_matrix(std::span<const double> a, int n, std::vector<double>& inverse)
{
  inverse.clear();
  const LuDecomposition d = lu_decompose(a, n);
  if (d.status != SolveStatus::ok) return SolveStatus::singular;
  std::vector<double> e(at(d.n), 0.0), col;
  std::vector<double> inv(at(d.n) * at(d.n));
  // Column c of the inverse is the solution of A x = e_c, reusing one decomposition for every
  // column.
  for (int c = 0; c < d.n; ++c) {
    std::fill(e.begin(), e.end(), 0.0);
    e[at(c)] = 1.0;
    lu_solve(d, e, col);
    for (int r = 0; r < d.n; ++r) {
      if (!std::isfinite(col[at(r)])) return SolveStatus::singular;
      inv[at(r * d.n + c)] = col[at(r)];
    }
  }
  inverse = std::move(inv);
  return SolveStatus::ok;
}

std::string singular_equations_text()
{
  return "   \n\n*** ERROR:  could not solve normal equations!\n"
         "       Optimization is terminated\n"
         "       Final parameters will NOT be printed\n\n";
}

std::vector<double> apply_step(std::span<const double> p, std::span<const double> delta, double damping,
                               std::span<const double> lower, std::span<const double> upper)
{
  // The result has the size of p; a missing delta adds nothing, and bounds given in reverse order
  // are swapped before clamping.
  std::vector<double> out(p.begin(), p.end());
  for (std::size_t k = 0; k < out.size(); ++k) {
    double v = out[k] + (k < delta.size() ? damping * delta[k] : 0.0);
    if (k < lower.size() && k < upper.size()) {
      const double lo = std::min(lower[k], upper[k]);
      const double hi = std::max(lower[k], upper[k]);
      v = std::clamp(v, lo, hi);  // the median of lower, value and upper
    }
    out[k] = v;
  }
  return out;
}

ParameterRange shift_range(ParameterRange r, AssignWindow w, double rangefraction)
{
  // Reaching outward by a fraction of each end's magnitude keeps negative windows inside the
  // range too; scaling the end itself would pull a negative upper end below the window.
  if (r.upper > open_limit_hz) r.upper = w.high + rangefraction * std::fabs(w.high);
  // Example with rangefraction 0.1: a window from -50 to 200 Hz gives lower -55 and upper 220 when
  // both limits are open; a limit already within ±1e9 stays as it is.
  if (r.lower < -open_limit_hz) r.lower = w.low - rangefraction * std::fabs(w.low);
  return r;
}

ParameterRange coupling_range(ParameterRange r, double value, double rangefraction, double fallback)
{
  // A fraction of a near-zero value would give an almost empty range, hence the fixed ±fallback.
  // Otherwise, for example, value 7 and fraction 0.5 give 3.5 to 10.5.
  const bool tiny = std::fabs(value) < 0.001;
  if (r.upper > open_limit_hz) r.upper = tiny ? fallback : value + rangefraction * std::fabs(value);
  if (r.lower < -open_limit_hz) r.lower = tiny ? -fallback : value - rangefraction * std::fabs(value);
  return r;
}

double limit_linewidth(double linewidth, std::span<const double> couplings)
{
  double smallest = std::numeric_limits<double>::infinity();
  // For example, couplings 7.2, -1.5 and 0.001 give smallest 1.5, which caps the linewidth at
  // 1.0005 Hz.
  for (double c : couplings)
    if (std::fabs(c) >= 0.005) smallest = std::min(smallest, std::fabs(c));
  if (std::isfinite(smallest)) linewidth = std::min(linewidth, 0.667 * smallest);
  return linewidth;
}

ErrorEstimates error_estimates(const NormalEquations& ne, double rms)
{
  ErrorEstimates e;
  std::vector<double> inv;
  // A singular matrix leaves the error and correlation vectors empty.
  e.status = invert_matrix(ne.a, ne.n, inv);
  if (e.status != SolveStatus::ok) return e;
  const int n = ne.n;
  const double s2 = rms * rms;
  e.error.resize(at(n));
  // The magnitude keeps sqrt finite if rounding leaves a diagonal entry of the inverse negative.
  for (int k = 0; k < n; ++k) e.error[at(k)] = std::sqrt(std::fabs(s2 * inv[at(k * n + k)]));
  e.correlation.assign(at(n) * at(n), 0.0);
  // Only the lower triangle k <= j is filled; a diagonal entry comes out as 1 whenever its inverse
  // entry is positive.
  for (int j = 0; j < n; ++j)
    for (int k = 0; k <= j; ++k) {
      const double den = e.error[at(j)] * e.error[at(k)];
      // With a perfect fit every error is zero and the coefficients are undefined; show 0.
      e.correlation[at(j * n + k)] = den > 0.0 ? s2 * inv[at(j * n + k)] / den : 0.0;
    }
  return e;
}

std::string correlation_text(const ErrorEstimates& e)
{
  std::string t = "\n***  Parameter correlation coefficients:\n";
  // The size comes from error, so an estimate with singular status prints only the heading; rows
  // are numbered from 1.
  const int n = static_cast<int>(e.error.size());
  for (int j = 0; j < n; ++j) {
    t += c_format("  %2d", j + 1);
    for (int k = 0; k <= j; ++k) t += c_format(" %6.3f", e.correlation[at(j * n + k)]);
    t += "\n";
  }
  t += "\n";
  return t;
}

AutoAssignResult auto_assign(std::span<const ObservedLine> observed,
                             std::span<const std::vector<SpeciesLine>> species, double width,
                             std::span<const AssignWindow> windows, std::size_t limit)
{
  AutoAssignResult res;
  limit = std::min(limit, max_assignments);
  // A window is as wide as the multiplet a group's couplings spread; an observed line may lie
  // the assignment width beyond it, or an uncoupled group, whose window is its shift alone,
  // could never take its own line.
  auto in_windows = [&](double f) {
    return std::any_of(windows.begin(), windows.end(),
                       [&](const AssignWindow& w) { return f >= w.low - width && f <= w.high + width; });
  };
  for (const std::vector<SpeciesLine>& lines : species) {
    // pos persists across the observed lines of one species. Both lists are sorted by frequency,
    // so the scan only moves forward, and a transition taken by one observed line is not offered
    // to the next.
    std::size_t pos = 0;
    for (std::size_t k = 0; k < observed.size() && res.list.size() < limit; ++k) {
      const double f = observed[k].hz;
      if (!in_windows(f)) continue;
      double low = f - width;
      double high = f + width;
      // Clipping at the neighbours keeps the search intervals apart: with lines at 100 and 101.2
      // Hz and width 2, the first line searches 98 to 101.2 Hz.
      if (k > 0) low = std::max(low, observed[k - 1].hz);
      if (k + 1 < observed.size()) high = std::min(high, observed[k + 1].hz);
      while (pos < lines.size() && lines[pos].hz < low) ++pos;
      while (pos < lines.size() && lines[pos].hz <= high && res.list.size() < limit) {
        Assignment a;
        a.line = lines[pos].number;
        a.observed_hz = f;
        a.weight = observed[k].weight;
        a.calculated_hz = lines[pos].hz;
        a.difference_hz = f - lines[pos].hz;
        res.list.push_back(a);
        ++pos;
      }
    }
  }
  // Stable sorting keeps the matching order among entries with the same transition number, so
  // find_line later picks the first match.
  std::stable_sort(res.list.begin(), res.list.end(),
                   [](const Assignment& a, const Assignment& b) { return a.line < b.line; });
  res.text = "\n***   Automatic assignment has occurred  ***\n";
  return res;
}

IgnoreResult ignore_lines(std::vector<Assignment>& list, int parameters, double limit, bool after_auto_assign,
                          int& ignored)
{
  IgnoreResult res;
  // The surplus may be negative, in which case nothing may be ignored. For example, 60 assignments
  // and 10 parameters allow 10 ignored lines.
  const long long surplus = static_cast<long long>(list.size()) - parameters;
  const long long allowed = std::max(0LL, surplus * 20 / 100);
  if (ignored < allowed) {
    std::vector<Assignment> kept;
    kept.reserve(list.size());
    for (const Assignment& a : list) {
      const double d = std::fabs(a.difference_hz);
      // An entry is dropped when |difference| reaches limit or 100 Hz; once ignored reaches the
      // allowance, all remaining entries are kept.
      if ((d < limit && d < 100.0) || ignored >= allowed) {
        kept.push_back(a);
        continue;
      }
      ++ignored;
      ++res.dropped;
      if (!after_auto_assign) {
        const bool wide = std::fabs(a.observed_hz) >= 1000000.0 || d >= 1000000.0;
        res.text += c_format(wide ? "***  Ignored trans # %6d with freq. = %15.1f Hz; difference = %15.1f Hz\n"
                                  : "***  Ignored trans # %6d with freq. = %10.3f Hz; difference = %10.3f Hz\n",
                             a.line, a.observed_hz, a.difference_hz);
      }
    }
    list = std::move(kept);
  }
  res.changed = res.dropped > 0;
  // The count line is always written, with 0 when the allowance was already used up.
  res.text += c_format("\n***  Ignored %5d transitions\n", res.dropped);
  return res;
}

GroupedRms grouped_rms(std::vector<Assignment>& list, int parameters, double linewidth, bool weightrms)
{
  GroupedRms g;
  // Sorting by observed frequency is required because each group is formed from consecutive
  // entries.
  std::stable_sort(list.begin(), list.end(),
                   [](const Assignment& a, const Assignment& b) { return a.observed_hz < b.observed_hz; });
  const double lw = std::fabs(linewidth);
  double sum = 0.0;
  for (std::size_t i = 0; i < list.size();) {
    const double first = list[i].observed_hz;
    double diff = 0.0, weight = 0.0;
    std::size_t j = i;
    // A group spans lines within linewidth of its first member rather than of its neighbour: with
    // linewidth 1, lines at 10, 10.6 and 11.2 Hz form the groups {10, 10.6} and {11.2}.
    for (; j < list.size() && list[j].observed_hz - first <= lw; ++j) {
      diff += std::fabs(list[j].difference_hz);
      weight += std::fabs(list[j].weight);  // a negative weight must not make the sum negative
    }
    const double mean = diff / static_cast<double>(j - i);
    sum += mean * mean * (weightrms ? weight : 1.0);
    ++g.groups;
    i = j;
  }
  // The same degrees-of-freedom rule as in compute_residuals, applied to group counts.
  int dof = g.groups - parameters;
  if (dof < 1) dof = g.groups;
  g.rms = dof > 0 ? std::sqrt(sum / dof) : 0.0;
  g.text = c_format(g.rms >= 1000.0 ? "\n  RMS deviation of %5d peaks grouped within %9.3f Hz = %12.3f Hz\n\n"
                                    : "\n  RMS deviation of %5d peaks grouped within %9.3f Hz = %9.5f Hz\n\n",
                    g.groups, lw, g.rms);
  return g;
}

} // namespace vt
