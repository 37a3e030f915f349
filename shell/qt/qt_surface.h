#pragma once

#include "display/surface.h"

#include <QFont>
#include <QPointF>

class QPainter;
class QString;

namespace vt {

// Turns bytes from data files into text: UTF-8 when they are valid UTF-8, else Latin-1 (titles
// written by older spectrometer software).
QString text_from_bytes(std::string_view bytes);

// The drawing surface over a QPainter, for the screen, a printer, a PDF or an image.
// Screen: surface units are device pixels, y down. Page: surface units are 0.01 mm with y up
// and the sheet's top left corner at (0, 0); device_per_unit maps them to the painter's device.
class QtSurface : public Surface {
public:
  // The screen view: one unit a pixel, y down.
  explicit QtSurface(QPainter& painter);
  // A page of 0.01 mm units, y up, drawn at device_per_unit device pixels per unit.
  static QtSurface page(QPainter& painter, double device_per_unit);

  void set_pen(const Pen& pen) override;
  void set_font(const Font& font) override;
  void set_text_align(TextAlign align) override { align_ = align; }
  void move_to(SurfacePoint p) override { current_ = p; }
  void line_to(SurfacePoint p) override;
  void polyline(std::span<const SurfacePoint> points) override;
  void rectangle(SurfacePoint a, SurfacePoint b) override;
  void text(SurfacePoint p, std::string_view text) override;
  void pixel(SurfacePoint p, Colour colour) override;

  // Where a surface point lands on the device.
  QPointF to_device(SurfacePoint p) const;

private:
  QtSurface(QPainter& painter, double device_per_unit, bool y_up, double min_pen);
  void apply_pen();

  QPainter& painter_;
  double scale_;     // device pixels per surface unit
  bool y_up_;
  double min_pen_;   // thinnest pen drawn, device pixels
  Pen pen_;
  QFont font_;
  int rotation_ = 0;
  Colour text_colour_ = black;
  TextAlign align_;
  SurfacePoint current_{};
};

} // namespace vt
