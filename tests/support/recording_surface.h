/*
 * Stands in for a drawing surface in tests: every drawing call becomes a DrawOp carrying copies of
 * the pen, font and text alignment last set, so a test can check both what was drawn and in which
 * style. The setters and move_to only update stored state and draw nothing. Each drawing call goes
 * through record, which takes the snapshot. of_kind, texts and find_text read the recorded ops
 * afterwards, in call order.
 */
#pragma once

#include "display/surface.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vt::test {

// One drawing call with the pen, font and alignment in force when it was made.
struct DrawOp {
  enum class Kind { line, polyline, rectangle, text, pixel };
  Kind kind = Kind::line;
  std::vector<SurfacePoint> points;  // line: from, to; rectangle: two corners
  std::string text;
  Pen pen;
  Font font;
  TextAlign align;
  // Filled only for pixel ops; other kinds keep a default Colour.
  Colour colour;                     // pixel
};

// Records every drawing call; line_to is recorded as a line from the current position.
class RecordingSurface : public Surface {
public:
  std::vector<DrawOp> ops;

  void set_pen(const Pen& pen) override { pen_ = pen; }
  void set_font(const Font& font) override { font_ = font; }
  void set_text_align(TextAlign align) override { align_ = align; }
  void move_to(SurfacePoint p) override { current_ = p; }
  void line_to(SurfacePoint p) override
  {
    // Before any move_to, the start point is the value-initialised SurfacePoint{}.
    record(DrawOp::Kind::line, {current_, p});
    // Advancing the position chains consecutive line_to calls into joined segments.
    current_ = p;
  }
  void polyline(std::span<const SurfacePoint> points) override
  {
    record(DrawOp::Kind::polyline, {points.begin(), points.end()});
  }
  void rectangle(SurfacePoint a, SurfacePoint b) override { record(DrawOp::Kind::rectangle, {a, b}); }
  void text(SurfacePoint p, std::string_view text) override
  {
    record(DrawOp::Kind::text, {p});
    // record has just appended this op, so back() is it.
    ops.back().text = std::string(text);
  }
  void pixel(SurfacePoint p, Colour colour) override
  {
    record(DrawOp::Kind::pixel, {p});
    ops.back().colour = colour;
  }

  std::vector<DrawOp> of_kind(DrawOp::Kind kind) const
  {
    std::vector<DrawOp> out;
    std::copy_if(ops.begin(), ops.end(), std::back_inserter(out), [&](const DrawOp& op) { return op.kind == kind; });
    return out;
  }
  std::vector<std::string> texts() const
  {
    std::vector<std::string> out;
    for (const auto& op : ops)
      if (op.kind == DrawOp::Kind::text) out.push_back(op.text);
    return out;
  }
  // Gives the first match only; the pointer points into ops, so a later drawing call that grows
  // the vector can invalidate it.
  const DrawOp* find_text(std::string_view text) const
  {
    for (const auto& op : ops)
      if (op.kind == DrawOp::Kind::text && op.text == text) return &op;
    return nullptr;
  }

private:
  void record(DrawOp::Kind kind, std::vector<SurfacePoint> points)
  {
    DrawOp op;
    op.kind = kind;
    op.points = std::move(points);
    op.pen = pen_;
    op.font = font_;
    op.align = align_;
    ops.push_back(std::move(op));
  }

  Pen pen_;
  Font font_;
  TextAlign align_;
  SurfacePoint current_{};
};

} // namespace vt::test
