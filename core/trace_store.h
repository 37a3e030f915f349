#pragma once

#include "core/buffer.h"

#include <array>
#include <cstdint>

namespace vt {

// A copy of the experimental or simulated spectrum drawn above the experimental trace. It keeps
// the frequency scale it was copied on, so that a trace from another data set (or from before a
// calibration) is drawn at its own chemical shifts.
struct StackedTrace {
  Buffer<std::int32_t> points;
  double scale = 1.0;        // screen pixels per intensity unit
  std::int32_t offset = 0;   // base line, screen pixels; a copy sets k x ExptOffset
  double left_hz = 0.0;      // Hz of point 0 on its own reference
  double hz_per_point = 0.0; // 0: no scale of its own, the experimental one applies
  double sf = 0.0;           // its reference frequency, MHz
};

// The experimental spectrum of a region drawn again, magnified, in the inset box.
struct InsetTrace {
  bool present = false;
  double InsetLeftHz = 5000.0;
  double InsetRightHz = 0.0;
  double scale = 1.0;
};

// A 1D trace drawn along an axis of the 2D map, copied from the 1D spectrum or read from a
// JCAMP-DX file; it keeps its own frequency scale.
struct ReferenceTrace {
  Buffer<std::int32_t> points;
  std::int32_t count = 0;     // points held
  double left_hz = 0.0;       // Hz of point 0
  double hz_per_point = 0.0;
  double scale = 1.0;
  bool shown = false;         // the 2D panel's check box
};

// Traces kept beside the data set until deleted, overwritten or the program ends; never saved
// with the processed data.
struct TraceStore {
  std::array<StackedTrace, 3> stacked;  // traces #2, #3, #4 at index 0, 1, 2
  InsetTrace inset;
  ReferenceTrace ref_f2;
  ReferenceTrace ref_f1;
};

} // namespace vt
