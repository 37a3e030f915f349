#pragma once

#include "core/spin_model.h"

#include <array>

namespace vt {

struct Workspace;

// The settings an option table gives: every option starts at its default, then the slots are
// taken in table order (a later slot overrides an earlier one of the same name; unknown names
// are ignored), each value made absolute and clamped into its range. A value that does not start
// with a number leaves the default. A yes/no option is 1 exactly when its value is "yes".
SimSettings settings_from_options(const std::array<OptionSlot, option_slot_count>& options);

// Converts the option table of the model into its simulation settings and appends the options
// listing to sim_out.txt. Returns 0.
int read_sim_options(Workspace& ws);

} // namespace vt
