#pragma once

#include "sim/run_couplings.h"
#include "sim/run_groups.h"

namespace vt {

struct Workspace;

// Limits of the fitting ranges before the parameter set-up replaces them.
inline constexpr double preset_limit_hz = 1.5e9;

// Builds the run's group arrays from the active spin system: species numbered in order of
// appearance, nuclei per group (a 2*n label is a symmetric pair group of n + n nuclei), total
// spin, symmetry code, display names, shift limits preset to shift -/+ 1.5e9 Hz. Appends the group
// table to sim_out.txt. Returns 0, or -1 after listing every group that cannot be simulated
// (a bad 2*n label, a total spin above 9/2, more than one nucleus of spin above 1/2); groups is
// then unchanged.
[[nodiscard]] int load_shifts(Workspace& ws, RunGroups& groups);

// Copies J and D of the active system for groups 1..groups.n, presets their fitting limits and
// appends the coupling tables to sim_out.txt. Returns 0.
int load_couplings(Workspace& ws, const RunGroups& groups, RunCouplings& couplings);

} // namespace vt
