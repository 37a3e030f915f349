/*
 * Loads the spin system, options, shifts and couplings for a run, then derives fitting ranges and
 * assignment windows from them. read_sim_parameters chains the readers and stops at the first
 * nonzero code. Only after every reader succeeds does it set up the ranges and report the varied
 * parameters. It then converts J and D to their working form, adjusts the line width, and reads
 * the assignments when optimizing. assignment_spread supplies the window half-width that
 * setup_parameter_ranges uses. Groups with symmetry 2 get special handling in both the spread and
 * the report.
 */
#include "sim/sim_parameters.h"

#include "core/workspace.h"
#include "sim/assignments.h"
#include "sim/couplings.h"
#include "sim/iterate.h"
#include "sim/load_shifts.h"
#include "sim/sim_options.h"
#include "sim/sim_report.h"
#include "sim/spin_file.h"

#include <algorithm>
#include <cmath>

namespace vt {
namespace {

void report_varied_parameters(Workspace& ws, const RunGroups& g, const RunCouplings& c)
{
  const ParameterMap& map = ws.sim.map;
  SimReport out(ws);
  // A group with symmetry 2 counts as a pair; only pairs have J cells on or below the diagonal
  // reported.
  auto pair = [&](int k) { return g.symmetry[static_cast<std::size_t>(k)] == 2; };
  out.put("\nParamaters to vary:\n");
  out.put("\n  #\t param.\t\t range low\t  range hi\n\n");
  for (int a = 1; a <= g.n; ++a)
    if (map.shift[a]) out.printf("  %d\t v[%d]\t\t %9.3f\t %9.3f\n", map.shift[a], a, g.shift_low[a], g.shift_high[a]);
  // J is listed for every a < b, and also on and below the diagonal when both groups are pairs; D
  // is listed only for b >= a.
  for (int a = 1; a <= g.n; ++a)
    for (int b = 1; b <= g.n; ++b)
      if (map.J[a][b] && (a < b || (pair(a) && pair(b))))
        out.printf("  %d\t j[%d][%d]\t %9.3f\t %9.3f\n", map.J[a][b], a, b, c.J_low[a][b], c.J_high[a][b]);
  for (int a = 1; a <= g.n; ++a)
    for (int b = a; b <= g.n; ++b)
      if (map.D[a][b])
        out.printf("  %d\t d[%d][%d]\t %9.3f\t %9.3f\n", map.D[a][b], a, b, c.D_low[a][b], c.D_high[a][b]);
  out.put("\nParameter map:\n");
  // The kind is printed as its integer value.
  for (const ParamMapEntry& e : map.entries)
    out.printf("  %2d  %2d  %2d  %2d \n", e.number, e.group1, e.group2, static_cast<int>(e.kind));
}

} // namespace

// Sums |J| + |D| over the partners of group a, each weighted by the partner's total_spin, and by
// its symmetry for non-pair couplings. For example, a non-pair a with one partner (total_spin 1,
// symmetry 1, J 7, D 0) gives 7. If both are pairs with J[lo][hi] 7 and J[hi][lo] 3, the sum is
// total_spin times 10.
double assignment_spread(const RunGroups& g, const RunCouplings& c, int a)
{
  auto at = [](int i) { return static_cast<std::size_t>(i); };
  auto pair = [&](int k) { return g.symmetry[at(k)] == 2; };
  double sum = 0.0;
  for (int h = 1; h <= g.n; ++h) {
    if (h == a) {
      // The other half of a pair group is as many nuclei again, coupled by J[a][a].
      if (pair(a)) sum += g.total_spin[at(a)] * (std::fabs(c.J[a][a]) + std::fabs(c.D[a][a]));
      continue;
    }
    // The smaller index is used first for cross-group cells, so the result does not depend on
    // which of a and h is larger.
    const int lo = std::min(a, h);
    const int hi = std::max(a, h);
    if (pair(a) && pair(h)) {
      // Each half of h is coupled by one of the two couplings of the pair.
      sum += g.total_spin[at(h)] * (std::fabs(c.J[lo][hi]) + std::fabs(c.J[hi][lo]) + std::fabs(c.D[lo][hi]) +
                                    std::fabs(c.D[hi][lo]));
    } else {
      sum += g.total_spin[at(h)] * g.symmetry[at(h)] * (std::fabs(c.J[lo][hi]) + std::fabs(c.D[lo][hi]));
    }
  }
  return sum;
}

int setup_parameter_ranges(Workspace& ws, RunGroups& groups, RunCouplings& couplings)
{
  const double fraction = ws.sim.settings.rangefraction;
  for (int a = 1; a <= groups.n; ++a) {
    const auto i = static_cast<std::size_t>(a);
    // With spread 7 and shift 100, the window runs from 94.75 to 105.25.
    const double half = 0.75 * assignment_spread(groups, couplings, a);
    groups.window_low[i] = groups.shift[i] - half;
    groups.window_high[i] = groups.shift[i] + half;
    // The preset limits, the window and rangefraction go to shift_range, and its result replaces
    // the shift limits.
    const ParameterRange r = shift_range({groups.shift_low[i], groups.shift_high[i]},
                                         {groups.window_low[i], groups.window_high[i]}, fraction);
    groups.shift_low[i] = r.lower;
    groups.shift_high[i] = r.upper;
  }
  // The count is clamped before it indexes the arrays, so a negative count loops zero times.
  const int n = std::clamp(couplings.n, 0, max_groups);
  for (int a = 1; a <= n; ++a)
    for (int b = 1; b <= n; ++b) {
      // Every (a, b) cell is processed, in both triangles; J and D differ only in the last
      // argument passed (0.1 versus 2.0).
      const ParameterRange j =
          coupling_range({couplings.J_low[a][b], couplings.J_high[a][b]}, couplings.J[a][b], fraction, 0.1);
      couplings.J_low[a][b] = j.lower;
      couplings.J_high[a][b] = j.upper;
      const ParameterRange d =
          coupling_range({couplings.D_low[a][b], couplings.D_high[a][b]}, couplings.D[a][b], fraction, 2.0);
      couplings.D_low[a][b] = d.lower;
      couplings.D_high[a][b] = d.upper;
    }
  return 0;
}

int read_sim_parameters(Workspace& ws, RunGroups& groups, RunCouplings& couplings)
{
  // Each step runs only while code is still 0, so the first failing step's code is the one
  // reported and returned.
  int code = read_spin_system(ws, ws.work_dir / "spin_system", 1, 1);
  if (code == 0) code = read_sim_options(ws);
  if (code == 0) code = load_shifts(ws, groups);
  if (code == 0) code = load_couplings(ws, groups, couplings);
  if (code != 0) {
    SimReport(ws).put("***   Reading of spectral parameters returns an error   ***\n");
    return code;
  }

  // Its return value, always 0, is not checked.
  setup_parameter_ranges(ws, groups, couplings);
  SimSettings& settings = ws.sim.settings;
  if (settings.optimize) report_varied_parameters(ws, groups, couplings);

  // The ranges and the report run before this, so both see J and D as they were loaded.
  prepare_couplings(couplings.n, groups.symmetry, couplings.J, couplings.WJ);
  prepare_couplings(couplings.n, groups.symmetry, couplings.D, couplings.WD);
  settings.linewidth = assignment_width(settings.linewidth, couplings);

  if (settings.optimize) {
    // Assignments are read only when optimizing, and their failure has its own message in the
    // report.
    code = read_assignments(ws);
    if (code != 0) {
      SimReport(ws).put("***   Reading of assigned transitions returns an error   ***\n");
      return code;
    }
  }
  return 0;
}

} // namespace vt
