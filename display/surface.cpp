/*
 * Implements the float-to-coordinate clamp, the origin shift and y flip of FrameSurface, and a
 * per-character text width estimate used to lay out labels.
 */
#include "display/surface.h"

#include <cmath>
#include <limits>
#include <vector>

namespace vt {

std::int32_t saturate_coordinate(double v)
{
  if (std::isnan(v)) return 0;
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  if (v <= lo) return std::numeric_limits<std::int32_t>::min();
  if (v >= hi) return std::numeric_limits<std::int32_t>::max();
  // The cast truncates toward zero, so -2.7 gives -2.
  return static_cast<std::int32_t>(v);
}

SurfacePoint FrameSurface::map(SurfacePoint p) const
{
  const double x = static_cast<double>(x0_) + p.x;
  // With flip on, y0 = 20000 and p.y = 500 map to 19500.
  const double y = flip_ ? static_cast<double>(y0_) - p.y : static_cast<double>(y0_) + p.y;
  return {saturate_coordinate(x), saturate_coordinate(y)};
}

void FrameSurface::polyline(std::span<const SurfacePoint> points)
{
  // All points are mapped first so that the target receives one polyline call.
  std::vector<SurfacePoint> mapped;
  mapped.reserve(points.size());
  for (const auto& p : points) mapped.push_back(map(p));
  target_.polyline(mapped);
}

double estimate_text_width(std::string_view text, double size)
{
  // Advance widths of DejaVu Sans in em; the plots' labels are mostly digits and punctuation.
  double em = 0.0;
  for (unsigned char c : text) {
    if ((c & 0xC0) == 0x80) continue;  // UTF-8 continuation bytes belong to the previous glyph
    if (c >= '0' && c <= '9') em += 0.636;
    else if (c == '.' || c == ',' || c == ' ' || c == ';') em += 0.318;
    else if (c == ':') em += 0.337;
    else if (c == '-') em += 0.361;
    else if (c == 'i' || c == 'l' || c == 'j' || c == '|' || c == '\'') em += 0.278;
    else if (c == 'm' || c == 'w' || c == 'M' || c == 'W') em += 0.9;
    else if (c >= 'A' && c <= 'Z') em += 0.7;
    else em += 0.6;
  }
  // For example, "1.5" at size 100 sums 0.636 + 0.318 + 0.636 = 1.59 em, which gives 159 units.
  return em * size;
}

} // namespace vt
