#pragma once

#include "core/spin_model.h"
#include "sim/run_couplings.h"

#include <span>

namespace vt {

// Working form of a coupling matrix over groups 1..n (symmetry: 1 plain, 2 symmetric pair group,
// 1-based): the diagonal as it is; above it the coupling, mirrored below; between two pair
// groups the mean of K[i][j] and K[j][i] above and their half difference below.
void prepare_couplings(int n, std::span<const int> symmetry, const GroupMatrix& K, GroupMatrix& W);
// The reverse: file values from the working form. For two groups that are not both pair groups
// only the diagonal and the upper element are written.
void restore_couplings(int n, std::span<const int> symmetry, const GroupMatrix& W, GroupMatrix& K);

// The assignment width: linewidth_hz, but at most 0.667 times the smallest coupling magnitude of
// at least 0.005 Hz among J and, when the system has D lines, D.
double assignment_width(double linewidth_hz, const RunCouplings& couplings);

} // namespace vt
