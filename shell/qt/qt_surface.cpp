/*
 * Implements the Surface drawing calls on a QPainter, mapping surface units to device coordinates
 * through a scale and an optional y flip. The screen form draws one pixel per unit with y down.
 * page() builds a surface in hundredths of a millimetre with y up, antialiasing and a minimum pen
 * width. Pen and font settings are stored and turned into Qt state; text is drawn inside a
 * save/restore block, so its colour, translation and rotation do not carry over into later
 * strokes. text_from_bytes decodes the byte strings shown by the whole shell.
 */
#include "shell/qt/qt_surface.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vt {

// Decodes strictly as UTF-8. Any invalid sequence discards that result and reads every byte as
// Latin-1, which cannot fail; e.g. the single byte 0xB5 is not valid UTF-8 and becomes µ.
QString text_from_bytes(std::string_view bytes)
{
  // Stateless, so an incomplete sequence at the end counts as an error instead of being held back
  // for more input.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (!utf8.hasError()) return text;
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

namespace {

QColor qt_colour(Colour c)
{
  return QColor(c.r, c.g, c.b);
}

// The plots are drawn in DejaVu Sans wherever they go, so that the layout code's text widths
// hold on the screen and on paper alike.
QFont plot_font()
{
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setStyleHint(QFont::SansSerif);
  // Unhinted glyphs keep text widths proportional to the pixel size, so measured widths agree
  // across resolutions.
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

} // namespace

QtSurface::QtSurface(QPainter& painter) : QtSurface(painter, 1.0, false, 1.0) {}

QtSurface::QtSurface(QPainter& painter, double device_per_unit, bool y_up, double min_pen)
  : painter_(painter), scale_(device_per_unit), y_up_(y_up), min_pen_(min_pen), font_(plot_font())
{
  // Antialiasing is on only for pages (y up), so screen lines stay on whole pixels.
  painter_.setRenderHint(QPainter::Antialiasing, y_up_);
  painter_.setRenderHint(QPainter::TextAntialiasing, true);
  painter_.setBrush(Qt::NoBrush);
  // Sets the default 12-unit size, at least 1 pixel; e.g. a scale of 0.5 gives 6 pixels, and a
  // scale of 0.01 rounds to 0 and is raised to 1.
  font_.setPixelSize(std::max(1, static_cast<int>(std::lround(12 * scale_))));
  apply_pen();
}

QtSurface QtSurface::page(QPainter& painter, double device_per_unit)
{
  // A line of a few hundredths of a millimetre would vanish on paper: 0.1 mm at least.
  return QtSurface(painter, device_per_unit, true, std::max(10.0 * device_per_unit, 1.0));
}

QPointF QtSurface::to_device(SurfacePoint p) const
{
  // Pages negate y, so points on the sheet, which lie below its top at negative y, land at
  // positive device y; e.g. (100, -200) at scale 2 gives (200, 400).
  const double y = y_up_ ? -static_cast<double>(p.y) : static_cast<double>(p.y);
  return {static_cast<double>(p.x) * scale_, y * scale_};
}

void QtSurface::apply_pen()
{
  QPen pen(qt_colour(pen_.colour));
  // Zero-width or very thin pens still draw min_pen_ device pixels wide, which is 1 on the screen.
  const double width = std::max(static_cast<double>(pen_.width) * scale_, min_pen_);
  pen.setWidthF(width);
  switch (pen_.style) {
    case PenStyle::solid: pen.setStyle(Qt::SolidLine); break;
    case PenStyle::dotted: pen.setStyle(Qt::DotLine); break;
    case PenStyle::dashed: pen.setStyle(Qt::DashLine); break;
  }
  // Flat caps end dashes and segments exactly at their points; round joins smooth the corners of
  // polylines.
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::RoundJoin);
  painter_.setPen(pen);
  painter_.setBrush(Qt::NoBrush);
}

void QtSurface::set_pen(const Pen& pen)
{
  pen_ = pen;
  apply_pen();
}

void QtSurface::set_font(const Font& font)
{
  // Sizes below 1 count as 1 before scaling, and weights are clamped to Qt's 100 to 900 range.
  font_.setPixelSize(std::max(1, static_cast<int>(std::lround(std::max(1, font.size) * scale_))));
  font_.setWeight(static_cast<QFont::Weight>(std::clamp(font.weight, 100, 900)));
  // Rotation and colour are only stored here; text() applies them on each call.
  rotation_ = font.rotation;
  text_colour_ = font.colour;
}

void QtSurface::line_to(SurfacePoint p)
{
  // Starts at the point of the last move_to or line_to, which is (0, 0) before any call.
  painter_.drawLine(to_device(current_), to_device(p));
  current_ = p;
}

void QtSurface::polyline(std::span<const SurfacePoint> points)
{
  if (points.empty()) return;
  QPolygonF poly;
  poly.reserve(static_cast<qsizetype>(points.size()));
  for (const auto& p : points) poly.append(to_device(p));
  // A one-point polyline would draw nothing, so it becomes a single point.
  if (poly.size() == 1) {
    painter_.drawPoint(poly.front());
    return;
  }
  painter_.drawPolyline(poly);
}

void QtSurface::rectangle(SurfacePoint a, SurfacePoint b)
{
  // normalized() accepts the corners in either order, including after the y flip of pages.
  painter_.drawRect(QRectF(to_device(a), to_device(b)).normalized());
}

void QtSurface::text(SurfacePoint p, std::string_view text)
{
  const QString s = text_from_bytes(text);
  // Measured on the painter's own device, so the widths match the resolution actually drawn.
  const QFontMetricsF metrics(font_, painter_.device());
  double dx = 0.0;
  switch (align_.h) {
    case HAlign::left: break;
    case HAlign::centre: dx = -metrics.horizontalAdvance(s) / 2; break;
    case HAlign::right: dx = -metrics.horizontalAdvance(s); break;
  }
  double dy = 0.0;
  switch (align_.v) {
    // Each case gives the offset from the anchor to the baseline: top lowers the text by the
    // ascent; middle lowers it by half of ascent minus descent, e.g. ascent 10 and descent 3 give
    // 3.5.
    case VAlign::top: dy = metrics.ascent(); break;
    case VAlign::middle: dy = (metrics.ascent() - metrics.descent()) / 2; break;
    case VAlign::baseline: break;
    case VAlign::bottom: dy = -metrics.descent(); break;
  }
  painter_.save();
  painter_.setFont(font_);
  painter_.setPen(qt_colour(text_colour_));
  // dx and dy are applied after the translation and rotation, so the alignment follows the text
  // direction.
  painter_.translate(to_device(p));
  // Counterclockwise as seen on the output; the device's y axis points down.
  if (rotation_ != 0) painter_.rotate(-rotation_);
  painter_.drawText(QPointF(dx, dy), s);
  painter_.restore();
}

void QtSurface::pixel(SurfacePoint p, Colour colour)
{
  const QPointF at = to_device(p);
  // A pixel covers one surface unit, but never less than one device pixel.
  const double size = std::max(scale_, 1.0);
  painter_.fillRect(QRectF(at.x(), at.y(), size, size), qt_colour(colour));
}

} // namespace vt
