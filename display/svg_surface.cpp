/*
 * Builds an SVG document as a string. Drawing calls append elements to a body, while consecutive
 * line_to segments drawn with one pen are gathered into a pending path. That path is written out
 * as a single path element when the pen changes or any other primitive is drawn. Every coordinate
 * passes through to_svg, which negates y on a y-up surface, and stroke widths are raised to a
 * minimum. document() wraps the body and any still-pending path in the svg root, and save writes
 * that text through write_file_atomically.
 */
#include "display/svg_surface.h"

#include "core/text_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <system_error>

namespace vt {

namespace {

// DejaVu Sans: ascent and descent of the text cell in em, for aligning to its top or bottom.
constexpr double font_ascent = 0.928;
constexpr double font_descent = 0.236;

// Each channel is written as at least two hex digits, so r=255, g=0, b=16 gives "#ff0010".
std::string colour_text(Colour c)
{
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
  return text;
}

std::string number(double v)
{
  char text[32];
  if (v == std::trunc(v) && std::fabs(v) < 1e15)
    std::snprintf(text, sizeof text, "%.0f", v);
  else
    std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

// Produces the "x,y" pair form used by SVG path data and polyline points, so (120, -350) gives
// "120,-350".
std::string point_text(SurfacePoint p)
{
  return std::to_string(p.x) + "," + std::to_string(p.y);
}

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one.
std::size_t utf8_length(std::string_view s, std::size_t i)
{
  // Reads each byte as unsigned so that comparisons against values such as 0xC2 hold even where
  // char is signed.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  std::size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // Lead bytes C0, C1 and F5 to FF, and lone continuation bytes 80 to BF, fall through to the
  // final else and give 0. For example, "é" as C3 A9 gives n=2.
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;  // overlong
    if (c == 0xED) hi = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text gives 0 before any byte past the end is read.
  if (i + n > s.size()) return 0;
  // The second byte must lie in the narrowed range, so the overlong E0 80 80 gives 0.
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  // U+FFFE and U+FFFF are not XML characters.
  if (n == 3 && c == 0xEF && b(i + 1) == 0xBF && (b(i + 2) == 0xBE || b(i + 2) == 0xBF)) return 0;
  return n;
}

} // namespace

// ASCII bytes are handled one at a time, and any lead byte of 0x80 or above goes to utf8_length. A
// valid sequence is copied whole. Otherwise one byte from 0xA0 upwards becomes a numeric reference
// of that value, so a lone 0xE9 gives "&#xE9;", while 0x80 to 0x9F are dropped.
std::string xml_escape(std::string_view text)
{
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '\t': out += ' '; break;
        default:
          // Controls below 0x20 other than tab, and DEL, are dropped.
          if (c >= 0x20 && c != 0x7F) out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    const std::size_t n = utf8_length(text, i);
    if (n > 0) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    // C1 control codes are no use in a label either.
    if (c >= 0xA0) {
      char ref[16];
      std::snprintf(ref, sizeof ref, "&#x%02X;", c);
      out += ref;
    }
    // Advancing a single byte means a bad sequence loses only its first byte, and the bytes after
    // it are examined afresh.
    ++i;
  }
  return out;
}

// The minimum stroke is 0.1 mm in units, which is 10 units at the default 100 units per mm.
SvgSurface::SvgSurface(double width_mm, double height_mm, double units_per_mm, bool y_up)
  : width_mm_(width_mm), height_mm_(height_mm), units_per_mm_(units_per_mm), y_up_(y_up),
    min_stroke_(0.1 * units_per_mm)
{
}

SurfacePoint SvgSurface::to_svg(SurfacePoint p) const
{
  if (!y_up_) return p;
  // Negating INT32_MIN cannot be represented in int32, so it maps to INT32_MAX. For example,
  // y=-500 on the sheet becomes 500.
  return {p.x, p.y == INT32_MIN ? INT32_MAX : -p.y};
}

std::string SvgSurface::stroke_attributes() const
{
  // A pen of width 0 is drawn at min_stroke_, 10 units by default.
  const double w = std::max(static_cast<double>(pen_.width), min_stroke_);
  std::string s = " fill=\"none\" stroke=\"" + colour_text(pen_.colour) + "\" stroke-width=\"" + number(w) + "\"";
  // Dash patterns scale with the drawn width: width 10 gives dotted "10 20" and dashed "60 30".
  if (pen_.style == PenStyle::dotted)
    s += " stroke-dasharray=\"" + number(w) + " " + number(2 * w) + "\"";
  else if (pen_.style == PenStyle::dashed)
    s += " stroke-dasharray=\"" + number(6 * w) + " " + number(3 * w) + "\"";
  s += " stroke-linejoin=\"round\"";
  return s;
}

void SvgSurface::flush_path()
{
  // The path takes the attributes of pen_ at the time of the flush, so this must run before pen_
  // changes.
  if (path_.empty()) return;
  body_ += "<path d=\"" + path_ + "\"" + stroke_attributes() + "/>\n";
  path_.clear();
}

void SvgSurface::set_pen(const Pen& pen)
{
  // An equal pen keeps the path open, so repeated set_pen calls between line_to calls still yield
  // one element.
  if (pen == pen_) return;
  flush_path();
  pen_ = pen;
}

void SvgSurface::move_to(SurfacePoint p)
{
  // This only records the position, and the next line_to starts a new subpath when this point
  // differs from path_end_.
  current_ = p;
}

void SvgSurface::line_to(SurfacePoint p)
{
  const auto from = to_svg(current_);
  const auto to = to_svg(p);
  // A segment starting where the previous one ended continues the subpath, giving "M a L b L c". A
  // jump elsewhere adds " M d L e" to the same element. The comparison is in surface coordinates,
  // before flipping.
  if (path_.empty() || !(path_end_ == current_)) {
    if (!path_.empty()) path_ += ' ';
    path_ += "M" + point_text(from);
  }
  path_ += " L" + point_text(to);
  path_end_ = p;
  current_ = p;
}

void SvgSurface::polyline(std::span<const SurfacePoint> points)
{
  // An empty span draws nothing and leaves the pending path open.
  if (points.empty()) return;
  // Flushing first keeps the pending path before the polyline in drawing order.
  flush_path();
  std::string list;
  list.reserve(points.size() * 12);
  for (const auto& p : points) {
    if (!list.empty()) list += ' ';
    list += point_text(to_svg(p));
  }
  // A single vertex still shows as a dot.
  if (points.size() == 1) list += ' ' + point_text(to_svg(points[0]));
  body_ += "<polyline points=\"" + list + "\"" + stroke_attributes() + "/>\n";
}

void SvgSurface::rectangle(SurfacePoint a, SurfacePoint b)
{
  flush_path();
  const auto p = to_svg(a);
  const auto q = to_svg(b);
  // The corners are normalised after flipping, with differences taken in double. For example,
  // a=(0,0) and b=(100,200) with y up give p=(0,0) and q=(100,-200), so x=0, y=-200, w=100, h=200.
  const double x = std::min<double>(p.x, q.x);
  const double y = std::min<double>(p.y, q.y);
  const double w = std::fabs(static_cast<double>(p.x) - q.x);
  const double h = std::fabs(static_cast<double>(p.y) - q.y);
  body_ += "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(w) + "\" height=\"" +
           number(h) + "\"" + stroke_attributes() + "/>\n";
}

void SvgSurface::text(SurfacePoint p, std::string_view text)
{
  flush_path();
  const auto at = to_svg(p);
  const double size = std::max(1, font_.size);
  double dy = 0.0;
  // The baseline shifts so that the anchor meets the chosen edge, with SVG y growing downward. At
  // size 300, top adds 278.4, middle adds 103.8 and bottom subtracts 70.8.
  switch (align_.v) {
    case VAlign::top: dy = font_ascent * size; break;
    case VAlign::middle: dy = (font_ascent - font_descent) / 2 * size; break;
    case VAlign::baseline: dy = 0.0; break;
    case VAlign::bottom: dy = -font_descent * size; break;
  }
  // Any value other than left or centre gives "end".
  const char* anchor = align_.h == HAlign::left ? "start" : align_.h == HAlign::centre ? "middle" : "end";
  std::string element = "<text x=\"" + std::to_string(at.x) + "\" y=\"" + number(at.y + dy) + "\"";
  // The angle is negated for rotate() and turns about the anchor point, so 90 gives rotate(-90
  // x,y). Multiples of 360 add no transform.
  if (font_.rotation % 360 != 0)
    element += " transform=\"rotate(" + std::to_string(-font_.rotation) + " " + point_text(at) + ")\"";
  // The weight is clamped to the 100 to 900 range that font-weight accepts.
  element += " font-family=\"DejaVu Sans, sans-serif\" font-size=\"" + number(size) + "\" font-weight=\"" +
             std::to_string(std::clamp(font_.weight, 100, 900)) + "\" text-anchor=\"" + anchor + "\" fill=\"" +
             colour_text(font_.colour) + "\" xml:space=\"preserve\">";
  body_ += element + xml_escape(text) + "</text>\n";
}

// Draws a filled square of min_stroke_ per side with its top left corner at the point, in the
// given colour rather than the pen's.
void SvgSurface::pixel(SurfacePoint p, Colour colour)
{
  flush_path();
  const auto at = to_svg(p);
  body_ += "<rect x=\"" + std::to_string(at.x) + "\" y=\"" + std::to_string(at.y) + "\" width=\"" +
           number(min_stroke_) + "\" height=\"" + number(min_stroke_) + "\" fill=\"" + colour_text(colour) + "\"/>\n";
}

// Because the function is const, the pending path is appended to the output without being flushed,
// so drawing can continue afterwards. The page is sized in mm with a viewBox in units, so 297×210
// mm gives "0 0 29700 21000".
std::string SvgSurface::document() const
{
  const double w = width_mm_ * units_per_mm_;
  const double h = height_mm_ * units_per_mm_;
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n";
  doc += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + number(width_mm_) + "mm\" height=\"" +
         number(height_mm_) + "mm\" viewBox=\"0 0 " + number(w) + " " + number(h) + "\">\n";
  doc += "<rect x=\"0\" y=\"0\" width=\"" + number(w) + "\" height=\"" + number(h) + "\" fill=\"#ffffff\"/>\n";
  doc += body_;
  if (!path_.empty()) doc += "<path d=\"" + path_ + "\"" + stroke_attributes() + "/>\n";
  doc += "</svg>\n";
  return doc;
}

bool SvgSurface::save(const std::filesystem::path& path) const
{
  return write_file_atomically(path, document());
}

} // namespace vt
