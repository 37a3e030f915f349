#pragma once

#include "core/buffer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vt {

// Slider order of the interactive phasing dialog.
enum PhaseSlider : std::size_t {
  slider_zero_coarse = 0,  // 1 degree per step
  slider_zero_fine = 1,    // 0.1 degree per step
  slider_first_coarse = 2,
  slider_first_fine = 3,
};

// Interactive phasing: lasts from entering phase mode until it is applied or cancelled. The
// spectrum arrays stay untouched meanwhile; only the preview shows the trial phase.
struct PhasingSession {
  bool active = false;
  // Trial constants in degrees; ph0 is pivot-corrected so the phase at the pivot is the
  // zero-order slider value.
  double ph0 = 0.0;
  double ph1 = 0.0;
  // Multiple of 180 degrees added to the first order by the "- 180" / "+ 180" buttons.
  double offset_180 = 0.0;
  // Pivot point index along F2 (1D), and along F1 for column mode of the 2D map.
  std::int32_t pivot = 0;
  std::int32_t pivot_f1 = 0;
  // Slider value - 180 (sliders run 0..360 and open at 180).
  std::array<std::int32_t, 4> slider_offsets{};
  // Real and imaginary spectrum as they were when phase mode started (1D), and the data set
  // they came from: applying them over anything else would bring back an old spectrum.
  Buffer<double> saved_re;
  Buffer<double> saved_im;
  std::string data_path;
  // Started on the 2D map, and there in column mode: the session then phases the whole matrix
  // along that axis, and means nothing once the map or the mode has changed.
  bool on_map = false;
  bool columns = false;
};

} // namespace vt
