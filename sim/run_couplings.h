#pragma once

#include "core/spin_model.h"

namespace vt {

// The couplings of the active spin system as one simulation run uses them. Matrices are indexed
// [1..n][1..n] like the groups of RunGroups.
struct RunCouplings {
  int n = 0;
  GroupMatrix J{};       // Hz, as stored in the model
  GroupMatrix D{};
  GroupMatrix WJ{};      // working form (prepare_couplings): sums above, pair differences below
  GroupMatrix WD{};
  GroupMatrix J_low{};   // fitting limits, preset to -1.5e9 and 1.5e9 Hz
  GroupMatrix J_high{};
  GroupMatrix D_low{};
  GroupMatrix D_high{};
  bool dipolar = false;  // the system file had D lines
};

} // namespace vt
