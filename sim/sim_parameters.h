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

// Assignment windows of the groups and fitting ranges of shifts, J and D, replacing the preset
// limits. Provided by the fitting code; until it exists the preset limits stand. Returns 0.
int setup_parameter_ranges(Workspace& ws, RunGroups& groups, RunCouplings& couplings);

} // namespace vt
