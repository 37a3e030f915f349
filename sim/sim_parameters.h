#pragma once

#include "sim/run_couplings.h"
#include "sim/run_groups.h"

namespace vt {

struct Workspace;

// Reads everything a simulation run needs, in this order: "spin_system" of the working folder
// (clearing the option table, building the parameter map), the options, the groups, the
// couplings; then the fitting ranges (setup_parameter_ranges), the table of varied parameters
// (with optimize), the working form of J and D, the assignment width, and with optimize the
// assignments from "asn_trans". Returns 0, or the code of the step that failed after noting the
// failure in sim_out.txt.
[[nodiscard]] int read_sim_parameters(Workspace& ws, RunGroups& groups, RunCouplings& couplings);

// Width of the multiplet of group g: the sum, over the nuclei it couples to, of 2I times the
// magnitude of J + D. Its assignment window reaches 0.75 of this either side of the shift.
double assignment_spread(const RunGroups& groups, const RunCouplings& couplings, int g);

// Assignment windows of the groups and fitting ranges of shifts, J and D, replacing the preset
// limits that are still open (beyond +-1e9 Hz). Returns 0.
int setup_parameter_ranges(Workspace& ws, RunGroups& groups, RunCouplings& couplings);

} // namespace vt
