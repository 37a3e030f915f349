/*
 * A Qt widget that draws the workspace's plot and passes mouse, wheel and key input to the shared
 * view-input functions, repainting when they report a change. Each paint draws, in order, the
 * plot, its overlays (cursors, baseline points, the level handle, inset corners), the pan strip
 * along the bottom and, while a long operation runs, a progress bar. For 2D maps the plot is
 * rendered into a cached image, and only the overlays are redrawn on pointer moves. refresh()
 * marks that image and the simulated line list stale. The view writes its size into the
 * workspace's display state on each paint and resize.
 */
#include "shell/qt/veltrosan_view.h"

#include "core/workspace.h"
#include "display/plot_1d.h"
#include "display/plot_2d.h"
#include "proc1d/baseline.h"
#include "shell/qt/qt_surface.h"
#include "shell/router.h"
#include "sim/line_list.h"
#include "shell/qt/veltrosan_doc.h"
#include "shell/qt/view_input.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygon>
#include <QWheelEvent>

#include <algorithm>
#include <utility>
#include <cmath>

namespace vt {

namespace {

const QColor cursor_colour(200, 0, 0);
const QColor handle_colour(0, 120, 60);
const QColor baseline_colour(0, 70, 200);
const QColor progress_colour(90, 130, 200);
const QColor transition_colour(150, 0, 150);
const QColor match_colour(0, 140, 0);

// Overlays use a fixed 12-pixel font, not scaled like the plot font.
QFont overlay_font()
{
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(12);
  return font;
}

// A column inside the view, or -1.
int visible_column(const Workspace& ws, double hz, int width)
{
  // column_of gives a fractional column, e.g. 37.8 gives 37. Columns below 0 or at the width or
  // beyond give -1, as does a frequency column_of cannot place.
  const auto x = column_of(ws, hz);
  if (!x || *x < 0.0 || *x >= width) return -1;
  return static_cast<int>(std::trunc(*x));
}

// Accumulates wheel deltas in rest, so small deltas from high-resolution wheels add up to whole
// steps of 120. E.g. rest 0 and delta 200 give 1 step with 80 left, and -200 gives -1 step with
// -80 left, since integer division truncates toward zero.
int wheel_steps_of(int& rest, int delta)
{
  rest += delta;
  const int steps = rest / 120;
  rest -= steps * 120;
  return steps;
}

} // namespace

CVeltrosanView::CVeltrosanView(CVeltrosanDoc& doc, QWidget* parent) : QWidget(parent), doc_(doc)
{
  // Tracking delivers moves with no button held, for the readout and the cross-hair.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  // Every paint fills the area it draws, so Qt does not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(200, 120);
}

void CVeltrosanView::show_progress(const QString& stage, int counter, int total)
{
  progress_on_ = true;
  progress_stage_ = stage;
  progress_counter_ = counter;
  progress_total_ = total;
  // The operation holds the event loop: paint now, the bar alone (the plot has not changed on
  // the screen, and a 2D pass sends a step per row and per column).
  repaint(progress_bar(size()));
}

void CVeltrosanView::clear_progress()
{
  // Repaints the whole view only when a bar was showing.
  if (!progress_on_) return;
  progress_on_ = false;
  update();
}

void CVeltrosanView::set_pointer_text(const QString& text)
{
  // Emits only on a change, so moving over the same readout does not update the status bar again.
  if (text == pointer_text_) return;
  pointer_text_ = text;
  emit pointer_text_changed(text);
}

void CVeltrosanView::update_readout(QPoint at)
{
  const auto r = pointer_readout(doc_.workspace(), at.x(), at.y());
  std::string text = r.readout;
  // The delta text, when there is one, follows the readout after four spaces.
  if (!r.delta.empty()) text += "    " + r.delta;
  set_pointer_text(QString::fromStdString(text));
}

void CVeltrosanView::draw_plot(QPainter& painter, QSize size)
{
  auto& ws = doc_.workspace();
  painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
  // A view narrower than 2 pixels, or no taller than the pan strip, gets only the white fill.
  if (size.width() >= 2 && size.height() > pan_strip_height) {
    // save/restore keeps the surface's pen, font and render hints from leaking into the overlays.
    painter.save();
    QtSurface surface(painter);
    const PlotTarget target = view_plot_target(size.width(), size.height());
    // A Display2D of 1 selects the 2D map; any other value selects the 1D plot.
    if (ws.data.Display2D == 1) draw_plot_2d(ws, surface, target);
    else draw_plot_1d(ws, surface, target);
    painter.restore();
  }
}

void CVeltrosanView::render_view(QPainter& painter, QSize size)
{
  draw_plot(painter, size);
  draw_overlays(painter, size);
  draw_pan_strip(painter, size);
  if (progress_on_) draw_progress(painter, size);
}

void CVeltrosanView::refresh()
{
  // Both caches, the 2D image and the simulated line list, are rebuilt on the next paint.
  map_stale_ = true;
  lines_stale_ = true;
  update();
}

QString CVeltrosanView::progress_text() const
{
  // A stage text may carry the counter and the total as "%d".
  QString text = progress_stage_;
  // The first "%d" takes the counter and the second the total, e.g. "Row %d of %d" with 5 and 64
  // gives "Row 5 of 64"; any further "%d" stays as it is.
  for (const int n : {progress_counter_, progress_total_}) {
    const auto at = text.indexOf(QStringLiteral("%d"));
    if (at < 0) break;
    text.replace(at, 2, QString::number(n));
  }
  return text;
}

QRect CVeltrosanView::progress_bar(QSize size)
{
  // The bar spans the right four fifths of the bottom progress_bar_height rows; e.g. a width of
  // 500 starts it at x = 100, 400 pixels wide.
  const int left = size.width() / 5;
  return QRect(left, size.height() - progress_bar_height, size.width() - left, progress_bar_height);
}

void CVeltrosanView::draw_progress(QPainter& painter, QSize size)
{
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setFont(overlay_font());
  const QRect bar = progress_bar(size);
  painter.fillRect(bar, Qt::white);
  // A total of 0 or less draws the empty frame only; the filled share is clamped to 0..1.
  if (progress_total_ > 0) {
    const double done = std::clamp(static_cast<double>(progress_counter_) / progress_total_, 0.0, 1.0);
    painter.fillRect(QRect(bar.left(), bar.top(), static_cast<int>(bar.width() * done), bar.height()), progress_colour);
  }
  painter.setPen(QPen(Qt::black, 1));
  // adjusted(0, 0, -1, -1) keeps the one-pixel outline inside the bar.
  painter.drawRect(bar.adjusted(0, 0, -1, -1));
  painter.drawText(bar.adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, progress_text());
  painter.restore();
}

void CVeltrosanView::draw_overlays(QPainter& painter, QSize size)
{
  auto& ws = doc_.workspace();
  auto& v = ws.display;
  const auto& d = ws.data;
  // The bottom pan_strip_height rows belong to the pan strip, not the plot.
  const int plot_height = size.height() - pan_strip_height;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setFont(overlay_font());
  const QFontMetrics metrics(painter.font());

  // When a map is shown, or Display2D is 1, the map's overlays replace all the 1D ones below.
  if (draw_map_overlays(painter)) {
    painter.restore();
    return;
  }
  // Cursors: a mark at each, their positions and distance at the top left.
  painter.setPen(QPen(cursor_colour, 1));
  // The count is capped at 2, and with a CursorCount of 1 only Cursor2Hz is marked.
  const double marks[] = {v.Cursor2Hz, v.Cursor1Hz};
  for (int i = 0; i < std::min<int>(v.CursorCount, 2); ++i) {
    const int x = visible_column(ws, marks[i], size.width());
    if (x >= 0) painter.drawLine(x, 0, x, plot_height);
  }
  for (const auto& t : cursor_texts(ws))
    painter.drawText(QPoint(t.x, t.y + metrics.ascent()), QString::fromStdString(t.text));

  draw_transition_cursor(painter, size);

  // The dashed tracking line follows the pointer only while it is within the plot rows.
  if (v.tracking_cursor != 0 && pointer_inside_ && pointer_.y() <= plot_height) {
    painter.setPen(QPen(Qt::darkGray, 1, Qt::DashLine));
    painter.drawLine(pointer_.x(), 0, pointer_.x(), plot_height);
  }

  // Baseline points where they lie on the experimental trace, and their count.
  if (v.baseline_mode != 0 && d.SpecRe.present()) {
    painter.setPen(QPen(baseline_colour, 1));
    const auto& table = ws.proc.baseline;
    // The count is clamped to the table's size, so it never indexes past the points.
    const int count = std::clamp<int>(table.count, 0, static_cast<int>(table.points.size()));
    // The trace stands 20 pixels higher while integrals are drawn under it.
    const int raise = ws.plot.integrals != 0 && !ws.integrals.entries.empty() ? 20 : 0;
    for (int i = 0; i < count; ++i) {
      const auto& p = table.points[static_cast<std::size_t>(i)];
      // Converts the point index to a frequency: F2LeftHz minus the index times the Hz per point.
      const int x = visible_column(ws, d.F2LeftHz - p.x * d.F2HzPerPoint, size.width());
      // Places the stored intensity on the screen, scaled and lifted by the offset and raise from
      // the plot's bottom; e.g. plot height 400, y 100, scale 2, offset 30 and no integrals give
      // 170.
      const double y = plot_height - std::trunc(p.y * v.ExptScale) - v.ExptOffset - raise;
      // Skips points outside the view or more than 10 pixels above or below the plot, along with
      // non-finite positions.
      if (x < 0 || !std::isfinite(y) || y < -10 || y > plot_height + 10) continue;
      const int yi = static_cast<int>(y);
      // Draws each point as a 9-by-9-pixel X.
      painter.drawLine(x - 4, yi - 4, x + 4, yi + 4);
      painter.drawLine(x - 4, yi + 4, x + 4, yi - 4);
    }
    painter.drawText(QPoint(10, 80 + metrics.ascent()), QString::fromStdString(baseline_points_text(ws)));
  }

  // The peak-picking level handle at the left edge.
  if (d.SpecRe.present() && d.Display2D != 1) {
    // During a drag the handle keeps the position set by the drag instead of the computed level.
    if (!v.dragging_level_handle) v.level_handle_y = level_handle_position(ws);
    const int y = v.level_handle_y;
    if (y >= 0 && y <= plot_height) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(handle_colour);
      // Draws a triangle 8 pixels deep and 10 high, pointing into the plot from the left edge.
      painter.drawPolygon(QPolygon({QPoint(0, y - 5), QPoint(8, y), QPoint(0, y + 5)}));
      painter.setBrush(Qt::NoBrush);
      if (v.dragging_level_handle) {
        painter.setPen(QPen(handle_colour, 1, Qt::DotLine));
        painter.drawLine(8, y, size.width(), y);
      }
    }
  }

  // The inset box's corner handles, and its outline while a corner is dragged.
  if (v.ShowInset != 0) {
    painter.setPen(QPen(Qt::darkGray, 1));
    for (const auto& c : v.inset_corners) painter.drawRect(c.x - 3, c.y - 3, 6, 6);
    // The dashed outline joins both corners while either of them is dragged.
    if (v.dragging_inset_corner[0] || v.dragging_inset_corner[1]) {
      painter.setPen(QPen(Qt::darkGray, 1, Qt::DashLine));
      painter.drawRect(QRect(QPoint(v.inset_corners[0].x, v.inset_corners[0].y),
                             QPoint(v.inset_corners[1].x, v.inset_corners[1].y)).normalized());
    }
  }

  painter.restore();
}

void CVeltrosanView::draw_transition_cursor(QPainter& painter, QSize size)
{
  auto& ws = doc_.workspace();
  const auto& v = ws.display;
  const auto& d = ws.data;
  // Only a shown simulated spectrum in 1D gets the transition cursor.
  if (!d.SimSpec.present() || v.ShowSimulated == 0 || d.Display2D == 1) return;
  // The list is read again after each change of the data; a pointer move only repaints.
  if (std::exchange(lines_stale_, false)) lines_ = load_line_list(ws);
  const std::vector<CalculatedLine>& lines = lines_;
  const std::int32_t index = cursor_line_index(v.transition_cursor, lines.size());
  // Nothing is drawn when cursor_line_index gives a negative index, so lines is indexed only with
  // a non-negative value.
  if (index < 0) return;
  const int plot_height = size.height() - pan_strip_height;
  // The simulated trace's baseline sits SimOffset pixels above the bottom of the plot.
  const int base = plot_height - v.SimOffset;
  const QFontMetrics metrics(painter.font());

  // Each assigned line: a tick under the calculated trace joined to the observed frequency.
  if (v.peaks_and_match != 0) {
    painter.setPen(QPen(match_colour, 1));
    for (const CalculatedLine& l : lines) {
      // An assigned_hz of 0 skips the line: it gets neither tick nor link.
      if (l.assigned_hz == 0.0) continue;
      const int x = visible_column(ws, l.hz, size.width());
      const int xa = visible_column(ws, l.assigned_hz, size.width());
      // A line is skipped only when both ends are outside the view; the slanted link needs both
      // visible.
      if (x < 0 && xa < 0) continue;
      if (x >= 0) painter.drawLine(x, base + 3, x, base + 9);
      if (x >= 0 && xa >= 0) painter.drawLine(x, base + 9, xa, base + 15);
    }
  }

  const CalculatedLine& line = lines[static_cast<std::size_t>(index)];
  const int x = visible_column(ws, line.hz, size.width());
  if (x < 0) return;
  double height = 0.0;
  if (d.F2HzPerPoint > 0.0) {
    // Converts the frequency to a truncated index into SimSpec; indices outside the spectrum leave
    // the height at 0.
    const double p = std::trunc((d.F2LeftHz - line.hz) / d.F2HzPerPoint);
    if (p >= 0.0 && p < static_cast<double>(d.SimSpec.size())) height = d.SimSpec[static_cast<std::size_t>(p)] * v.SimScale;
  }
  // The marker's top stands 25 pixels above the trace at the line, with negative heights counted
  // as 0, clamped into the plot; e.g. base 380 and height 100 give 255.
  const int top = static_cast<int>(std::clamp(base - std::max(height, 0.0) - 25.0, 0.0, double(plot_height)));
  painter.setPen(QPen(transition_colour, 1));
  painter.drawLine(x, std::clamp(base + 12, 0, plot_height), x, top);
  painter.drawLine(x - 4, top, x + 4, top);
  const QString label = QString::fromStdString(transition_cursor_label(ws, lines)).trimmed();
  // The label goes to the right of the marker unless it would pass the right edge; then it goes to
  // the left.
  const int text_x = x + 4 + metrics.horizontalAdvance(label) < size.width() ? x + 4 : x - 4 - metrics.horizontalAdvance(label);
  // The text baseline is at least the ascent, so the label never starts above the view.
  painter.drawText(QPoint(text_x, std::max(top - 3, metrics.ascent())), label);
}

bool CVeltrosanView::draw_map_overlays(QPainter& painter)
{
  const auto& ws = doc_.workspace();
  const auto& v = ws.display;
  const auto rect = map_rectangle(ws);
  // Without a map rectangle the result is true only in 2D mode, so the 1D overlays are skipped
  // even though nothing is drawn here.
  if (!rect) return ws.data.Display2D == 1;
  const auto [left, top, width, depth] = *rect;
  const QRect map(left, top, width, depth);
  // Clipping keeps the cursor lines and the cross-hair inside the map.
  painter.setClipRect(map);
  // Each cursor marks its F2 and F1 position across the map.
  painter.setPen(QPen(cursor_colour, 1));
  const std::pair<double, double> cursors[] = {{v.Cursor2Hz, v.F1Cursor2Hz}, {v.Cursor1Hz, v.F1Cursor1Hz}};
  for (int i = 0; i < std::min<int>(v.CursorCount, 2); ++i) {
    const auto at = map_pixel_of(ws, cursors[i].first, cursors[i].second);
    if (!at || !std::isfinite(at->first) || !std::isfinite(at->second)) continue;
    // Positions are clamped to just outside the map, so far-off cursors stay within int range and
    // are clipped away.
    const int x = static_cast<int>(std::clamp(at->first, -1.0, double(left + width)));
    const int y = static_cast<int>(std::clamp(at->second, -1.0, double(top + depth)));
    painter.drawLine(x, top, x, top + depth);
    painter.drawLine(left, y, left + width, y);
  }
  if (pointer_inside_ && map.contains(pointer_)) {
    painter.setPen(QPen(Qt::darkGray, 1, Qt::DashLine));
    painter.drawLine(pointer_.x(), top, pointer_.x(), top + depth);
    painter.drawLine(left, pointer_.y(), left + width, pointer_.y());
  }
  painter.setClipping(false);
  return true;
}

void CVeltrosanView::draw_pan_strip(QPainter& painter, QSize size)
{
  const auto& ws = doc_.workspace();
  const auto& d = ws.data;
  const auto& v = ws.display;
  // The strip along the bottom edge shows where the plotted range lies within the whole spectrum.
  const QRect strip(0, size.height() - pan_strip_height, size.width(), pan_strip_height);
  painter.fillRect(strip, QColor(236, 236, 236));
  painter.setPen(QColor(200, 200, 200));
  painter.drawLine(strip.topLeft(), strip.topRight());
  // Where the displayed region lies in the whole spectrum.
  const double full = d.F2Data.SW * d.F2Data.SF;
  // Stops here without a spectrum, or when the full width is zero, negative, NaN or infinite.
  if (!(d.SpecRe.present() || d.SimSpec.present()) || !(full > 0.0) || !std::isfinite(full)) return;
  // Maps a frequency to a strip column, e.g. F2LeftHz 5000, full 4000 and width 400 put 4000 Hz at
  // 100.
  auto column = [&](double hz) { return std::clamp((d.F2LeftHz - hz) / full * size.width(), 0.0, double(size.width())); };
  const double a = column(v.PlotLeftHz);
  const double b = column(v.PlotRightHz);
  const int left = static_cast<int>(std::min(a, b));
  // The marked region is always at least 2 pixels wide, so it stays visible at deep zoom.
  const int right = std::max(left + 2, static_cast<int>(std::max(a, b)));
  painter.fillRect(QRect(left, strip.top() + 4, right - left, pan_strip_height - 8), QColor(150, 165, 195));
}

void CVeltrosanView::paintEvent(QPaintEvent* event)
{
  auto& v = doc_.workspace().display;
  // The display state gets the view's size before any drawing uses it.
  v.view_width = width();
  v.view_height = height();
  QPainter painter(this);
  // A repaint of the bar alone, as show_progress asks for, draws just the bar over what is already
  // on the screen.
  if (progress_on_ && progress_bar(size()).contains(event->rect())) {
    draw_progress(painter, size());
    return;
  }
  if (doc_.workspace().data.Display2D != 1) {
    // Leaving 2D drops the cached map, so the next map is drawn afresh.
    map_cache_ = QImage();
    render_view(painter, size());
    return;
  }
  const qreal ratio = devicePixelRatioF();
  // Rebuilt when stale or when the size or device pixel ratio has changed; otherwise a pointer
  // move only copies it.
  if (std::exchange(map_stale_, false) || map_cache_.size() != size() * ratio) {
    // At the screen's own resolution, so that the copy is as sharp as a direct drawing.
    map_cache_ = QImage(size() * ratio, QImage::Format_RGB32);
    map_cache_.setDevicePixelRatio(ratio);
    QPainter cache(&map_cache_);
    draw_plot(cache, size());
  }
  painter.drawImage(0, 0, map_cache_);
  // The overlays are drawn over the copy each time, since they follow the pointer.
  draw_overlays(painter, size());
  draw_pan_strip(painter, size());
  if (progress_on_) draw_progress(painter, size());
}

void CVeltrosanView::resizeEvent(QResizeEvent* event)
{
  auto& v = doc_.workspace().display;
  v.view_width = width();
  v.view_height = height();
  v.RedrawRescale = 1;
  QWidget::resizeEvent(event);
}

void CVeltrosanView::mousePressEvent(QMouseEvent* event)
{
  const QPoint at = event->position().toPoint();
  if (event->button() == Qt::LeftButton) {
    left_button_down(doc_.workspace(), at.x(), at.y());
    // A left press always repaints; a right press repaints only when right_button_down reports a
    // change.
    refresh();
  } else if (event->button() == Qt::RightButton) {
    if (right_button_down(doc_.workspace(), at.x())) refresh();
  }
  QWidget::mousePressEvent(event);
}

void CVeltrosanView::mouseMoveEvent(QMouseEvent* event)
{
  pointer_ = event->position().toPoint();
  pointer_inside_ = true;
  // The keys go to the view under the pointer, unless the user is typing commands.
  if (!hasFocus() && !doc_.router().window_open(ShellWindow::command_window)) setFocus(Qt::MouseFocusReason);
  auto& ws = doc_.workspace();
  // During a left drag the readout is not updated; the drag handler decides whether to repaint.
  if (event->buttons() & Qt::LeftButton) {
    if (left_button_drag(ws, pointer_.x(), pointer_.y())) refresh();
    return;
  }
  update_readout(pointer_);
  if (ws.data.Display2D == 1) {
    // The cross-hair follows the pointer over the map drawn last.
    update();
  } else if (ws.display.tracking_cursor != 0 || ws.display.CursorCount == 1) {
    // In 1D a move repaints only with the tracking cursor on or exactly one cursor set; otherwise
    // only the readout changes.
    update();
  }
}

void CVeltrosanView::mouseReleaseEvent(QMouseEvent* event)
{
  auto& ws = doc_.workspace();
  if (event->button() == Qt::LeftButton) {
    left_button_up(ws);
    refresh();
  } else if (event->button() == Qt::MiddleButton) {
    middle_button_up(ws);
    refresh();
  }
  QWidget::mouseReleaseEvent(event);
}

void CVeltrosanView::mouseDoubleClickEvent(QMouseEvent* event)
{
  if (event->button() == Qt::LeftButton) {
    double_click(doc_.workspace());
    refresh();
    return;
  }
  QWidget::mouseDoubleClickEvent(event);
}

void CVeltrosanView::wheelEvent(QWheelEvent* event)
{
  // Only the vertical delta counts, so horizontal scrolling adds nothing.
  const int steps = wheel_steps_of(wheel_rest_, event->angleDelta().y());
  if (steps != 0) {
    wheel_steps(doc_.workspace(), steps, static_cast<std::int32_t>(event->position().y()));
    refresh();
  }
  // Accepted even without a whole step, so the event does not go on to the parent.
  event->accept();
}

void CVeltrosanView::keyPressEvent(QKeyEvent* event)
{
  auto& v = doc_.workspace().display;
  // Ctrl held with a key sets step_flag; a bare Ctrl press sets it and stops.
  v.step_flag = (event->modifiers() & Qt::ControlModifier) != 0;
  ViewKey key = ViewKey::other;
  switch (event->key()) {
    case Qt::Key_Control: v.step_flag = true; return;
    case Qt::Key_Left: key = ViewKey::left; break;
    case Qt::Key_Right: key = ViewKey::right; break;
    case Qt::Key_Up: key = ViewKey::up; break;
    case Qt::Key_Down: key = ViewKey::down; break;
    case Qt::Key_T: key = ViewKey::t; break;
    case Qt::Key_R: key = ViewKey::r; break;
    case Qt::Key_A: key = ViewKey::a; break;
    case Qt::Key_D: key = ViewKey::d; break;
    // Other keys go to QWidget's handler, which passes them on to the parent.
    default: QWidget::keyPressEvent(event); return;
  }
  if (key_down(doc_.workspace(), key)) refresh();
}

void CVeltrosanView::keyReleaseEvent(QKeyEvent* event)
{
  // Releasing Ctrl clears step_flag; focusOutEvent clears it too, since the release may go to
  // another widget.
  if (event->key() == Qt::Key_Control) doc_.workspace().display.step_flag = false;
  QWidget::keyReleaseEvent(event);
}

void CVeltrosanView::leaveEvent(QEvent* event)
{
  pointer_inside_ = false;
  set_pointer_text({});
  // Repaints only where a pointer line or cross-hair may have been drawn, so it disappears.
  if (doc_.workspace().display.tracking_cursor != 0 || doc_.workspace().data.Display2D == 1) update();
  QWidget::leaveEvent(event);
}

void CVeltrosanView::focusOutEvent(QFocusEvent* event)
{
  doc_.workspace().display.step_flag = false;
  QWidget::focusOutEvent(event);
}

} // namespace vt
