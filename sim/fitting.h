#pragma once

#include "sim/iterate.h"
#include "sim/run_couplings.h"
#include "sim/run_groups.h"

#include <string>
#include <vector>

namespace vt {

struct Workspace;

// The fit of one run: the state the cycles share and how it ended.
struct FitRun {
  FitState state;
  FitVerdict verdict = FitVerdict::running;
};

// The varied parameters as the fit moves them: shifts and couplings as the file gives them,
// with their ranges.
struct ParameterVector {
  std::vector<double> value;  // parameter k at index k - 1
  std::vector<double> lower;
  std::vector<double> upper;
};
ParameterVector gather_parameters(const ParameterMap& map, int count, const RunGroups& groups,
                                  const RunCouplings& couplings);
// Puts the values back and makes the working couplings WJ and WD from them again.
void scatter_parameters(const ParameterMap& map, std::span<const double> value, RunGroups& groups,
                        RunCouplings& couplings);

// Calculated lines of every species as the final stage would list them, for automatic
// assignment (index 0 unused).
std::vector<std::vector<SpeciesLine>> listed_species_lines(const Workspace& ws, int species_count);
// Assignment windows of the groups whose shift is varied.
std::vector<AssignWindow> varied_windows(const ParameterMap& map, const RunGroups& groups);

// Before the first cycle, when fewer lines are assigned than parameters are varied: assigns the
// lines of the last calculation within linewidth * assignlimit.
void initial_auto_assign(Workspace& ws, const RunGroups& groups, FitRun& fit);

// One fitting cycle after a calculation with derivatives (scratch.4 current): the check, then
// either the final report (fit.state.go_on cleared) or one step of the parameters. Returns 0, or
// -1 when the normal equations cannot be solved (reported).
int iterate(Workspace& ws, RunGroups& groups, RunCouplings& couplings, FitRun& fit, double assigned_intensity);

// After a fit that assigned lines itself: asn_trans gets the final assignments, and every
// observed line without one as an unassigned frequency, so that nothing observed is lost.
void write_fit_assignments(Workspace& ws);

// The closing line of a fit for summaries.
std::string verdict_text(FitVerdict v, int iteration);

} // namespace vt
