#pragma once

#include <cstdint>

namespace vt {

// Processing settings attached to the data set.
struct ProcessingSettings {
  // Reuse the FID work buffer instead of re-reading the raw FID; cleared when a data set opens.
  bool keep_fid = false;
  // Raw 2D rows were rearranged for echo-antiecho processing (once per load).
  bool echo_antiecho_rearranged = false;
  // F1 linear prediction: predicted points and input points.
  std::int32_t f1_lp_predicted = 0;
  std::int32_t f1_lp_input = 0;
};

} // namespace vt
