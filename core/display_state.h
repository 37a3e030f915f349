#pragma once

#include <cstdint>

namespace vt {

// What part of the data set is shown and how large.
struct DisplayState {
  double PlotLeftHz = 5000.0;
  double PlotRightHz = 0.0;
  // Screen pixels per intensity unit of the experimental spectrum.
  double ExptScale = 1.0;
  // Height of the plot area in device units, the extent update_scale scales to.
  double view_height = 600.0;
};

} // namespace vt
