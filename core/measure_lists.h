#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vt {

inline constexpr std::size_t peak_slots = 4000;
// Marks a deleted peak slot; anything below -1e9 counts as deleted when the list is sorted.
inline constexpr double peak_deleted_hz = -2e9;
// Start of a deleted integral; anything at or below -1e30 counts as deleted.
inline constexpr double integral_deleted_hz = -1e40;
inline constexpr double integral_deleted_limit = -1e30;

// Peak frequencies in Hz; 0.0 and the deletion marker -2e9 mark empty slots.
struct PeakList {
  std::array<double, peak_slots> hz{};
  std::int32_t count = 0;
  void clear()
  {
    hz.fill(0.0);
    count = 0;
  }
};

struct IntegralEntry {
  double start_hz = 0.0;  // the larger frequency
  double stop_hz = 0.0;
  double raw = 0.0;       // sum of the real spectrum over the region
  double scaled = 0.0;    // raw / factor
};

// Integral regions; an entry with start <= -1e30 is deleted.
struct IntegralTable {
  std::vector<IntegralEntry> entries;
  // Divides raw values; taken from the only entry until the user sets a reference. Scaled
  // values are left alone while -1 <= factor <= 1.
  double factor = 1.0;
  bool reference_set = false;
  double reference_value = 1.0;  // what the reference integral is called
  // Integral curves: intensity-to-pixel scale ("*2", "/2") and base line in screen pixels.
  double curve_scale = 2e-07;
  std::int32_t curve_offset = 125;
  // Empties the regions; the reference and the curve scale stay.
  void clear() { entries.clear(); }
};

} // namespace vt
