/*
 * Drives the least-squares fit of one run. Each cycle follows a calculation with derivatives:
 * iterate runs the post-calculation check and may revise the assignments, either by assigning
 * automatically or by ignoring lines. It then writes the final report or takes one normal-equation
 * step. The varied parameters are moved through a ParameterMap whose entries 1..count each name a
 * shift or a J or D element. gather_parameters reads them from RunGroups and RunCouplings,
 * apply_step moves them, and scatter_parameters writes them back and rebuilds the working
 * couplings. The normal equations come from the scratch.4 derivative records of the assigned lines
 * only.
 */
#include "sim/fitting.h"

#include "core/workspace.h"
#include "sim/assignments.h"
#include "sim/couplings.h"
#include "sim/sim_report.h"
#include "sim/trnclc.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vt {
namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

int parameter_count(const Workspace& ws)
{
  // Map entries are 1-based with index 0 unused, so the map names at most size - 1 parameters;
  // param_count is capped by that and by max_varied_parameters, and an empty map gives 0.
  const int mapped = static_cast<int>(ws.sim.map.entries.size()) - 1;
  return std::clamp(std::min(ws.sim.param_count, mapped), 0, max_varied_parameters);
}

bool both_pairs(const RunGroups& g, int a, int b)
{
  return g.symmetry[at(a)] == 2 && g.symmetry[at(b)] == 2;
}

bool valid_group(const RunGroups& g, int a) { return a >= 1 && a <= g.n; }

// Where a coupling between groups a and b lives in the file's matrices: between two pair
// groups [a][b] and [b][a] are different couplings, otherwise the one above the diagonal.
std::pair<int, int> file_element(const RunGroups& g, int a, int b)
{
  // Example: non-pair groups a = 3, b = 1 give {1, 3}; two pair groups give {3, 1} unchanged; a ==
  // b gives the diagonal element.
  if (a == b || both_pairs(g, a, b)) return {a, b};
  return {std::min(a, b), std::max(a, b)};
}

// The parameter that moves a file value (a shift, or the element [a][b] of J or D), or 0. The
// spin system reader gives each value one number at most.
int parameter_of(const ParameterMap& map, int count, const RunGroups& g, ParamKind kind, int a, int b)
{
  for (int k = 1; k <= count; ++k) {
    const ParamMapEntry& e = map.entries[at(k)];
    if (e.kind != kind) continue;
    // For shifts b is not compared; for J and D the entry's groups are normalized through
    // file_element, so an entry naming (2, 1) between non-pair groups matches the query (1, 2).
    // The first matching k wins.
    if (kind == ParamKind::shift ? e.group1 == a : file_element(g, e.group1, e.group2) == std::pair{a, b}) return k;
  }
  return 0;
}

// The file values before a step, for the changes in the listing.
struct FileValues {
  std::vector<double> shift;
  GroupMatrix J{};
  GroupMatrix D{};
};
// Taken before scatter_parameters overwrites the file values, so the listing can show each value's
// change afterwards.
FileValues file_values(const RunGroups& g, const RunCouplings& c) { return {g.shift, c.J, c.D}; }

// Writes the parameter listing of an iteration or of the final report. `extra` gives per file
// value the change (iteration) or the error (final); `varied` tells which values move.
struct ListingFormats {
  const char* shift_varied;
  const char* shift_fixed;
  const char* j_varied;
  const char* j_fixed;
  const char* d_varied;
  const char* d_fixed;
};

// Varied formats take index, names, value and the extra number; fixed formats omit the extra. The
// argument order must match the c_format calls in parameter_listing.
constexpr ListingFormats iteration_formats{
    "   v[%d] = \tv[%s]      \t\t%10.3f change: \t%7.4f\n", "   v[%d] = \tv[%s] \t\t%10.3f \n",
    "   j[%d][%d] = \tj[%s][%s]\t\t%10.3f change: \t%7.4f\n",  "   j[%d][%d] = \tj[%s][%s]\t\t%10.3f\n",
    "   d[%d][%d] = \td[%s][%s]\t\t%10.3f change: \t%7.4f\n",  "   d[%d][%d] = \td[%s][%s]\t\t%10.3f\n"};

constexpr ListingFormats final_formats{
    "   v[%d] = \tv[%s]      \t\t%10.3f Hz. +/- \t%7.4f Hz.\n", "   v[%d] = \tv[%s] \t\t%10.3f Hz.\n",
    "   j[%d][%d] = \tj[%s][%s]\t\t%10.3f Hz. +/- \t%7.4f Hz.\n",  "   j[%d][%d] = \tj[%s][%s]\t\t%10.3f Hz.\n",
    "   d[%d][%d] = \td[%s][%s]\t\t%10.3f Hz. +/- \t%7.4f Hz.\n",  "   d[%d][%d] = \td[%s][%s]\t\t%10.3f Hz.\n"};

// Per file value whether it is varied and its second number (change or error).
struct ListingValues {
  std::vector<bool> shift_varied;
  std::vector<double> shift_extra;
  GroupFlags j_varied{};
  GroupMatrix j_extra{};
  GroupFlags d_varied{};
  GroupMatrix d_extra{};
};

std::string parameter_listing(const RunGroups& g, const RunCouplings& c, const ListingValues& v,
                              const ListingFormats& f)
{
  std::string t;
  auto name = [&](int k) { return g.display_name[at(k)].c_str(); };
  // Every shift is listed, varied or not.
  for (int a = 1; a <= g.n; ++a) {
    if (v.shift_varied[at(a)])
      t += c_format(f.shift_varied, a, name(a), g.shift[at(a)], v.shift_extra[at(a)]);
    else
      t += c_format(f.shift_fixed, a, name(a), g.shift[at(a)]);
  }
  for (int a = 1; a <= g.n; ++a)
    for (int b = 1; b <= g.n; ++b) {
      // J is listed above the diagonal, and between two pair groups also below it and on the
      // diagonal, where the file holds distinct couplings.
      if (!(a < b || both_pairs(g, a, b))) continue;
      if (v.j_varied[a][b])
        t += c_format(f.j_varied, a, b, name(a), name(b), c.J[a][b], v.j_extra[a][b]);
      else
        t += c_format(f.j_fixed, a, b, name(a), name(b), c.J[a][b]);
    }
  for (int a = 1; a <= g.n; ++a)
    for (int b = a; b <= g.n; ++b) {
      // Only the diagonal and upper triangle of D are scanned, and zero D values are left out of
      // the listing whether varied or not.
      if (c.D[a][b] == 0.0) continue;
      if (v.d_varied[a][b])
        t += c_format(f.d_varied, a, b, name(a), name(b), c.D[a][b], v.d_extra[a][b]);
      else
        t += c_format(f.d_fixed, a, b, name(a), name(b), c.D[a][b]);
    }
  return t;
}

// Which file values the parameters move, with `extra` of the value's parameter.
template <class Extra>
ListingValues listing_values(const ParameterMap& map, int count, const RunGroups& g, Extra&& extra)
{
  ListingValues v;
  // Sized g.n + 1 so groups index 1..n directly.
  v.shift_varied.assign(at(g.n + 1), false);
  v.shift_extra.assign(at(g.n + 1), 0.0);
  for (int a = 1; a <= g.n; ++a)
    if (const int k = parameter_of(map, count, g, ParamKind::shift, a, 0)) {
      v.shift_varied[at(a)] = true;
      v.shift_extra[at(a)] = extra(ParamKind::shift, a, 0, k);
    }
  // All n * n positions are asked, but parameter_of only matches positions that file_element
  // yields, so the flags fall where gather_parameters reads.
  for (int a = 1; a <= g.n; ++a)
    for (int b = 1; b <= g.n; ++b) {
      if (const int k = parameter_of(map, count, g, ParamKind::j, a, b)) {
        v.j_varied[a][b] = 1;
        v.j_extra[a][b] = extra(ParamKind::j, a, b, k);
      }
      if (const int k = parameter_of(map, count, g, ParamKind::d, a, b)) {
        v.d_varied[a][b] = 1;
        v.d_extra[a][b] = extra(ParamKind::d, a, b, k);
      }
    }
  return v;
}

// Derivative records of the last calculation for the assigned transitions only, which bounds
// what is held to the size of the assignment list.
std::vector<TransitionDerivatives> assigned_derivatives(const Workspace& ws)
{
  std::vector<TransitionDerivatives> rows;
  const auto& list = ws.sim.assignments;
  TransitionDerivativeReader reader(ws.work_dir / "scratch.4");
  TransitionDerivatives r;
  // A record is kept only when its transition number is an assigned line; the binary search needs
  // the assignment list sorted by line, ascending.
  while (reader.next(r)) {
    const auto it = std::lower_bound(list.begin(), list.end(), r.number,
                                     [](const Assignment& a, int n) { return a.line < n; });
    if (it != list.end() && it->line == r.number) rows.push_back(r);
  }
  return rows;
}

NormalEquations current_normal_equations(const Workspace& ws, int count)
{
  const auto rows = assigned_derivatives(ws);
  // Weighting is requested whenever weightrms is nonzero.
  return build_normal_equations(count, rows, ws.sim.assignments, {}, ws.sim.settings.weightrms != 0);
}

int normal_equation_step(Workspace& ws, RunGroups& groups, RunCouplings& couplings, const FitState& st)
{
  const int count = parameter_count(ws);
  const NormalEquations ne = current_normal_equations(ws, count);
  std::vector<double> delta;
  SimReport out(ws);
  // A failed solve ends the cycle with -1 before any parameter moves.
  if (solve_linear(ne.a, ne.n, ne.b, delta) != SolveStatus::ok) {
    out.put(singular_equations_text());
    return -1;
  }
  const ParameterVector p = gather_parameters(ws.sim.map, count, groups, couplings);
  const FileValues before = file_values(groups, couplings);
  // The step starts from the current values and gets the damping setting and each parameter's
  // lower and upper limits.
  const std::vector<double> next = apply_step(p.value, delta, ws.sim.settings.damping, p.lower, p.upper);
  // Writes the new values back and rebuilds WJ and WD from them.
  scatter_parameters(ws.sim.map, next, groups, couplings);

  // Changes are taken as file value after minus file value before, so they show what was actually
  // stored rather than delta itself.
  const ListingValues v =
      listing_values(ws.sim.map, count, groups, [&](ParamKind kind, int a, int b, int) {
        switch (kind) {
        case ParamKind::shift: return groups.shift[at(a)] - before.shift[at(a)];
        case ParamKind::j: return couplings.J[a][b] - before.J[a][b];
        case ParamKind::d: return couplings.D[a][b] - before.D[a][b];
        }
        return 0.0;
      });
  out.printf("\n***  Iteration # %d, new parameters are:\n", st.iteration);
  out.put(parameter_listing(groups, couplings, v, iteration_formats));
  out.put("\n");
  return 0;
}

int final_report(Workspace& ws, RunGroups& groups, RunCouplings& couplings, const FitRun& fit)
{
  const int count = parameter_count(ws);
  const NormalEquations ne = current_normal_equations(ws, count);
  SimReport out(ws);
  ErrorEstimates estimates;
  // With no parameter no estimates are made. listing_values then never calls `error`, because
  // parameter_of finds nothing for count 0, so the empty error vector is never indexed.
  if (count > 0) {
    estimates = error_estimates(ne, fit.state.rms);
    if (estimates.status != SolveStatus::ok) {
      out.put(singular_equations_text());
      return -1;
    }
  }
  // k is 1-based and the error vector 0-based.
  auto error = [&](ParamKind, int, int, int k) { return estimates.error[at(k - 1)]; };
  const ListingValues v = listing_values(ws.sim.map, count, groups, error);

  SimSettings& settings = ws.sim.settings;
  // The line width becomes assignment_width's result from the old width and the final couplings,
  // before the results are stored.
  settings.linewidth = assignment_width(settings.linewidth, couplings);

  FittedParameters& f = ws.sim.fitted;
  // Reset first so nothing of an earlier fit survives; shifts of groups beyond max_groups are not
  // stored.
  f = FittedParameters{};
  f.present = true;
  for (int a = 1; a <= groups.n && a <= max_groups; ++a) {
    f.shift[at(a)] = groups.shift[at(a)];
    f.shift_error[at(a)] = v.shift_extra[at(a)];
  }
  f.J = couplings.J;
  f.D = couplings.D;
  f.J_error = v.j_extra;
  f.D_error = v.d_extra;
  f.iterations = fit.state.iteration;
  f.rms = fit.state.rms;
  f.outcome = verdict_text(fit.verdict, fit.state.iteration);

  out.printf("\n***  Final parameters after %d iterations are:\n", fit.state.iteration);
  out.put(parameter_listing(groups, couplings, v, final_formats));
  if (count > 0) out.put(correlation_text(estimates));
  return 0;
}

} // namespace

ParameterVector gather_parameters(const ParameterMap& map, int count, const RunGroups& groups,
                                  const RunCouplings& couplings)
{
  ParameterVector p;
  // Same clamp as parameter_count, so the vector holds parameter k at index k - 1.
  count = std::clamp(std::min(count, static_cast<int>(map.entries.size()) - 1), 0, max_varied_parameters);
  for (int k = 1; k <= count; ++k) {
    const ParamMapEntry& e = map.entries[at(k)];
    const int a = e.group1, b = e.group2;
    double value = 0.0;
    ParameterRange r{};  // a map entry naming no group of the system moves nothing
    if (e.kind == ParamKind::shift) {
      if (valid_group(groups, a)) {
        value = groups.shift[at(a)];
        r = {groups.shift_low[at(a)], groups.shift_high[at(a)]};
      }
    } else if (valid_group(groups, a) && valid_group(groups, b)) {
      // Coupling parameters read the element that file_element picks, the same one
      // scatter_parameters writes and parameter_of matches.
      const auto [i, j] = file_element(groups, a, b);
      const bool j_kind = e.kind == ParamKind::j;
      value = (j_kind ? couplings.J : couplings.D)[i][j];
      r = {(j_kind ? couplings.J_low : couplings.D_low)[i][j], (j_kind ? couplings.J_high : couplings.D_high)[i][j]};
    }
    // Pushed even for an entry naming no valid group, so that later parameters keep their index k
    // - 1.
    p.value.push_back(value);
    p.lower.push_back(r.lower);
    p.upper.push_back(r.upper);
  }
  return p;
}

void scatter_parameters(const ParameterMap& map, std::span<const double> value, RunGroups& groups,
                        RunCouplings& couplings)
{
  // Only as many entries as there are values are written; the remaining map entries keep their
  // file values.
  const int count = std::min(static_cast<int>(value.size()), static_cast<int>(map.entries.size()) - 1);
  for (int k = 1; k <= count; ++k) {
    const ParamMapEntry& e = map.entries[at(k)];
    const int a = e.group1, b = e.group2;
    const double v = value[at(k - 1)];
    if (e.kind == ParamKind::shift) {
      if (valid_group(groups, a)) groups.shift[at(a)] = v;
    } else if (valid_group(groups, a) && valid_group(groups, b)) {
      const auto [i, j] = file_element(groups, a, b);
      (e.kind == ParamKind::j ? couplings.J : couplings.D)[i][j] = v;
    }
  }
  // Runs after every value is written, so WJ and WD are derived from the whole updated J and D.
  prepare_couplings(couplings.n, groups.symmetry, couplings.J, couplings.WJ);
  prepare_couplings(couplings.n, groups.symmetry, couplings.D, couplings.WD);
}

std::vector<std::vector<SpeciesLine>> listed_species_lines(const Workspace& ws, int species_count)
{
  species_count = std::clamp(species_count, 0, max_species);
  // Index 0 stays empty; species are numbered 1..species_count after clamping to max_species.
  std::vector<std::vector<SpeciesLine>> out(at(species_count + 1));
  for (int s = 1; s <= species_count; ++s)
    for (const FinalLine& l : listed_lines(ws, s)) out[at(s)].push_back({l.number, l.hz});
  return out;
}

std::vector<AssignWindow> varied_windows(const ParameterMap& map, const RunGroups& groups)
{
  std::vector<AssignWindow> w;
  for (int a = 1; a <= groups.n && a <= max_groups; ++a)
    if (map.shift[at(a)] != 0) w.push_back({groups.window_low[at(a)], groups.window_high[at(a)]});
  return w;
}

namespace {

void assign_automatically(Workspace& ws, const RunGroups& groups, double width)
{
  const auto lines = listed_species_lines(ws, groups.species_count);
  const auto windows = varied_windows(ws.sim.map, groups);
  AutoAssignResult res = auto_assign(ws.sim.observed, lines, width, windows);
  // The new list replaces every earlier assignment.
  ws.sim.assignments = std::move(res.list);
  SimReport(ws).put(res.text);
}

} // namespace

void initial_auto_assign(Workspace& ws, const RunGroups& groups, FitRun& fit)
{
  // Example: linewidth 1.5 and assignlimit 2 give a width of 3.0.
  assign_automatically(ws, groups, ws.sim.settings.linewidth * ws.sim.settings.assignlimit);
  fit.state.auto_assigned = true;
}

int iterate(Workspace& ws, RunGroups& groups, RunCouplings& couplings, FitRun& fit, double assigned_intensity)
{
  SimSettings& settings = ws.sim.settings;
  auto& list = ws.sim.assignments;
  FitState& st = fit.state;
  const int count = parameter_count(ws);
  st.assigned_intensity = assigned_intensity;

  const CheckOutcome check = post_calculation_check(st, settings, list, count);
  SimReport(ws).put(check.text);
  fit.verdict = check.verdict;

  if (st.go_on && count == 0) st.go_on = false;  // nothing to move: the check is the whole fit
  if (st.go_on) {
    bool changed = false;
    // The plan chooses automatic assignment, ignoring lines, or neither; only the first two can
    // change the list.
    const RevisionPlan plan = plan_revision(st, settings);
    if (plan.kind == RevisionKind::auto_assign) {
      assign_automatically(ws, groups, plan.width);
      note_auto_assignment(st, settings);
      changed = true;
    } else if (plan.kind == RevisionKind::ignore_lines) {
      const IgnoreResult ig = ignore_lines(list, count, plan.width, st.auto_assigned, st.ignored);
      SimReport(ws).put(ig.text);
      changed = ig.changed;
    }
    // finish_cycle learns whether the list changed and its new size, and may clear go_on; only
    // then is the verdict replaced.
    const CheckOutcome fin = finish_cycle(st, settings, changed, static_cast<int>(list.size()));
    SimReport(ws).put(fin.text);
    if (!st.go_on) fit.verdict = fin.verdict;
  }
  // With go_on cleared the fit ends in the final report. Otherwise the parameters take one step,
  // after which scratch.4 no longer matches them until the next calculation.
  if (!st.go_on) return final_report(ws, groups, couplings, fit);
  return normal_equation_step(ws, groups, couplings, st);
}

void write_fit_assignments(Workspace& ws)
{
  AssignedTransitions asn;
  const auto& list = ws.sim.assignments;
  for (const Assignment& a : list) {
    // At most max_assignments assignments are written; any further ones are dropped.
    if (asn.assigned.size() >= max_assignments) break;
    asn.assigned.push_back({a.line, a.observed_hz});
  }
  for (const ObservedLine& o : ws.sim.observed) {
    // An observed line counts as used only when an assignment has exactly its frequency; used
    // lines are not listed as unassigned.
    const bool used = std::any_of(list.begin(), list.end(), [&](const Assignment& a) { return a.observed_hz == o.hz; });
    if (!used && asn.unassigned.size() < max_unassigned) asn.unassigned.push_back(o.hz);
  }
  (void)write_asn_trans(asn, ws.work_dir / "asn_trans");
}

std::string verdict_text(FitVerdict v, int iteration)
{
  switch (v) {
  case FitVerdict::converged_rms_limit: return "Convergence achieved (RMS Limit)";
  case FitVerdict::converged_fractional_increase: return "Convergence achieved (fractional increase)";
  case FitVerdict::converged_fractional_decrease: return "Convergence achieved (Fractional decrease)";
  case FitVerdict::converged_not_changing: return "Convergence achieved (Parameters not changing)";
  case FitVerdict::diverged: return "Divergence!";
  case FitVerdict::iteration_limit: return c_format("no convergence after %d iterations", iteration);
  // running falls through to the text for a fit that varied no parameter.
  case FitVerdict::running: break;
  }
  return "no parameters varied";
}

} // namespace vt
