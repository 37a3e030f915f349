#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vt {

// A position in the units of a drawing surface: screen pixels (y down) or page units of
// 0.01 mm (y up); the surface decides which.
struct SurfacePoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const SurfacePoint&, const SurfacePoint&) = default;
};

struct Colour {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Colour&, const Colour&) = default;
};

inline constexpr Colour black{0, 0, 0};

enum class PenStyle { solid, dotted, dashed };

// Width in surface units; a surface may draw very thin pens at its own smallest visible width.
struct Pen {
  std::int32_t width = 1;
  PenStyle style = PenStyle::solid;
  Colour colour = black;
  friend bool operator==(const Pen&, const Pen&) = default;
};

// Size is the em height in surface units (pixels on the screen, 0.01 mm on the page). Rotation
// is in degrees counterclockwise as seen on the output: 90 gives text reading bottom to top.
struct Font {
  std::int32_t size = 12;
  std::int32_t weight = 400;  // 300 light, 400 normal, 700 bold
  std::int32_t rotation = 0;
  Colour colour = black;  // of the text
  friend bool operator==(const Font&, const Font&) = default;
};

enum class HAlign { left, centre, right };
enum class VAlign { top, middle, baseline, bottom };

// Alignment of a text to its reference point, in the text's own (possibly rotated) frame.
struct TextAlign {
  HAlign h = HAlign::left;
  VAlign v = VAlign::top;
  friend bool operator==(const TextAlign&, const TextAlign&) = default;
};

// The drawing operations the plot composition needs. Pen, font and alignment are state, as on
// the platforms' painters; lines and outlines use the pen, texts the font and alignment.
class Surface {
public:
  virtual ~Surface() = default;

  virtual void set_pen(const Pen& pen) = 0;
  virtual void set_font(const Font& font) = 0;
  virtual void set_text_align(TextAlign align) = 0;

  virtual void move_to(SurfacePoint p) = 0;
  // A line from the current position to p, which becomes the current position.
  virtual void line_to(SurfacePoint p) = 0;
  virtual void polyline(std::span<const SurfacePoint> points) = 0;
  // An outline through the two opposite corners; nothing is filled.
  virtual void rectangle(SurfacePoint a, SurfacePoint b) = 0;
  virtual void text(SurfacePoint p, std::string_view text) = 0;
  virtual void pixel(SurfacePoint p, Colour colour) = 0;

  void line(SurfacePoint a, SurfacePoint b)
  {
    move_to(a);
    line_to(b);
  }
};

// Passes drawing on to another surface after moving the origin to (x0, y0) and, for a page
// whose y axis points up, turning y round: (x, y) becomes (x0 + x, y0 - y). Lets the same
// y-down composition serve the screen and the page.
class FrameSurface : public Surface {
public:
  FrameSurface(Surface& target, std::int32_t x0, std::int32_t y0, bool flip_y)
    : target_(target), x0_(x0), y0_(y0), flip_(flip_y) {}

  void set_pen(const Pen& pen) override { target_.set_pen(pen); }
  void set_font(const Font& font) override { target_.set_font(font); }
  void set_text_align(TextAlign align) override { target_.set_text_align(align); }
  void move_to(SurfacePoint p) override { target_.move_to(map(p)); }
  void line_to(SurfacePoint p) override { target_.line_to(map(p)); }
  void polyline(std::span<const SurfacePoint> points) override;
  void rectangle(SurfacePoint a, SurfacePoint b) override { target_.rectangle(map(a), map(b)); }
  void text(SurfacePoint p, std::string_view text) override { target_.text(map(p), text); }
  void pixel(SurfacePoint p, Colour colour) override { target_.pixel(map(p), colour); }

  SurfacePoint map(SurfacePoint p) const;

private:
  Surface& target_;
  std::int32_t x0_;
  std::int32_t y0_;
  bool flip_;
};

// Advance width of a text in the sans-serif font of the plots (DejaVu Sans metrics), for
// laying out labels before they are drawn.
double estimate_text_width(std::string_view text, double size);

// Clamps to the 32-bit range (NaN gives 0), for coordinates computed in floating point.
std::int32_t saturate_coordinate(double v);

} // namespace vt
