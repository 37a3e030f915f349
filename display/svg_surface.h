#pragma once

#include "display/surface.h"

#include <filesystem>
#include <string>

namespace vt {

// A standalone SVG document drawn through the Surface operations. Coordinates are integer
// units, units_per_mm to the millimetre; with y_up (the printed page) the origin is the top
// left corner of the sheet and y grows upwards, so the sheet lies at negative y. Texts use
// the family "DejaVu Sans, sans-serif" with the font size in the same units.
class SvgSurface : public Surface {
public:
  // A4 landscape in 0.01 mm, y up, by default.
  explicit SvgSurface(double width_mm = 297.0, double height_mm = 210.0, double units_per_mm = 100.0,
                      bool y_up = true);

  void set_pen(const Pen& pen) override;
  void set_font(const Font& font) override { font_ = font; }
  void set_text_align(TextAlign align) override { align_ = align; }
  void move_to(SurfacePoint p) override;
  void line_to(SurfacePoint p) override;
  void polyline(std::span<const SurfacePoint> points) override;
  void rectangle(SurfacePoint a, SurfacePoint b) override;
  void text(SurfacePoint p, std::string_view text) override;
  void pixel(SurfacePoint p, Colour colour) override;

  // Pens thinner than this are drawn at this width (0.1 mm by default): a 0.01 mm line
  // would vanish on paper and on screen.
  void set_min_stroke(double mm) { min_stroke_ = mm * units_per_mm_; }

  // The complete document.
  std::string document() const;
  // Writes the document through a temporary file in the same folder; false on failure.
  bool save(const std::filesystem::path& path) const;

  // Where a surface point lands in the SVG's own coordinates (y down).
  SurfacePoint to_svg(SurfacePoint p) const;

private:
  void flush_path();
  std::string stroke_attributes() const;

  double width_mm_;
  double height_mm_;
  double units_per_mm_;
  bool y_up_;
  double min_stroke_;
  Pen pen_;
  Font font_;
  TextAlign align_;
  SurfacePoint current_{};
  std::string body_;
  std::string path_;            // line segments in progress with the current pen
  SurfacePoint path_end_{};
};

// Text made safe for XML character data and attribute values: markup characters as
// entities, bytes that are not valid UTF-8 as the Latin-1 characters they most likely are,
// control characters dropped.
std::string xml_escape(std::string_view text);

} // namespace vt
