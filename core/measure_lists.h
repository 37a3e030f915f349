#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace vt {

inline constexpr std::size_t peak_slots = 4000;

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
  double start_hz = 0.0;
  double stop_hz = 0.0;
  double raw = 0.0;
  double scaled = 0.0;
};

// Integral regions; an entry with start <= -1e30 is deleted.
struct IntegralTable {
  std::vector<IntegralEntry> entries;
  void clear() { entries.clear(); }
};

} // namespace vt
