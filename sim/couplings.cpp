/*
 * Converts coupling matrices between the file form and a working form over 1-based groups, and
 * limits the assignment width. Between two pair groups prepare stores the mean and half
 * difference; restore recovers the sum and difference.
 */
#include "sim/couplings.h"

#include "sim/iterate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace vt {

void prepare_couplings(int n, std::span<const int> symmetry, const GroupMatrix& K, GroupMatrix& W)
{
  // Clamped so symmetry[i] stays inside the span; negative n gives 0.
  n = std::clamp(n, 0, std::min<int>(max_groups, static_cast<int>(symmetry.size()) - 1));
  for (int i = 1; i <= n; ++i) {
    W[i][i] = K[i][i];
    for (int j = i + 1; j <= n; ++j) {
      if (symmetry[i] == 2 && symmetry[j] == 2) {
        // K[i][j] 4 and K[j][i] 2 give 3 and 1; restore returns 4 and 2.
        W[i][j] = (K[i][j] + K[j][i]) * 0.5;
        W[j][i] = (K[i][j] - K[j][i]) * 0.5;
      } else {
        W[i][j] = W[j][i] = K[i][j];
      }
    }
  }
}

void restore_couplings(int n, std::span<const int> symmetry, const GroupMatrix& W, GroupMatrix& K)
{
  n = std::clamp(n, 0, std::min<int>(max_groups, static_cast<int>(symmetry.size()) - 1));
  for (int i = 1; i <= n; ++i) {
    K[i][i] = W[i][i];
    for (int j = i + 1; j <= n; ++j) {
      if (symmetry[i] == 2 && symmetry[j] == 2) {
        K[i][j] = W[i][j] + W[j][i];
        K[j][i] = W[i][j] - W[j][i];
      } else {
        // The lower element K[j][i] is left unchanged.
        K[i][j] = W[i][j];
      }
    }
  }
}

double assignment_width(double linewidth_hz, const RunCouplings& c)
{
  std::vector<double> values;
  // All n x n entries, diagonal included, go to limit_linewidth.
  const int n = std::clamp(c.n, 0, max_groups);
  for (int a = 1; a <= n; ++a)
    for (int b = 1; b <= n; ++b) {
      values.push_back(c.J[a][b]);
      if (c.dipolar) values.push_back(c.D[a][b]);
    }
  return limit_linewidth(linewidth_hz, values);
}

} // namespace vt
