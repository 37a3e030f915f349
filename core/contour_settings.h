#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vt {

inline constexpr std::size_t contour_level_slots = 16;

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
};

struct ContourLevel {
  std::int32_t level = 0;  // threshold in RR units
  Rgb colour;
};

enum ContourSignCode : std::uint16_t {
  contour_positive_only = 0,
  contour_positive_negative = 1,
};

enum ContourStyleCode : std::uint16_t {
  contour_style_image = 0,
  contour_style_lines = 1,
};

// Contour levels of the 2D map and how they are shown. Levels persist until the next 2D
// transform, processed-data load or floor/ceiling/sign button.
struct ContourSettings {
  // Levels in use, 12 with positive-only and 16 with positive-and-negative display.
  std::int32_t level_count = 16;
  // Negative level i is the negated positive level i; the colour tables follow the sign choice.
  std::array<ContourLevel, contour_level_slots> positive{};
  std::array<ContourLevel, contour_level_slots> negative{};
  std::uint16_t sign = contour_positive_negative;
  // Trace levels 0, s, 2s, ...: 2 coarse, 1 fine.
  std::int32_t spacing = 2;
  std::uint16_t style = contour_style_lines;
  // Largest |RR| and the corner-patch noise of RR, refreshed after every 2D pass.
  std::int32_t peak_value = 0;
  std::int32_t noise_value = 0;
};

} // namespace vt
