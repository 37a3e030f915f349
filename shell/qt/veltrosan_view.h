#pragma once

#include "sim/line_list.h"

#include <QPoint>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

#include <vector>

class QPainter;

namespace vt {

class CVeltrosanDoc;

// The spectrum view: draws the 1D plot of the document at the view's size and turns the mouse
// and keys into cursors, integral regions, baseline points, pans and scale changes.
class CVeltrosanView : public QWidget {
  Q_OBJECT

public:
  CVeltrosanView(CVeltrosanDoc& doc, QWidget* parent = nullptr);

  // The pointer read-out of the status bar: frequency and intensity, and the distance to a
  // single cursor; empty while the pointer is outside the plot.
  const QString& pointer_text() const { return pointer_text_; }

  // The bar of a long 2D operation along the bottom edge, from a fifth of the width to the right
  // edge, filled in proportion to counter / total (no fill without a total), drawn until
  // clear_progress().
  void show_progress(const QString& stage, int counter, int total);
  void clear_progress();
  bool progress_shown() const { return progress_on_; }
  // The stage text with its "%d" fields filled: "Processing Row: 3 of 128".
  QString progress_text() const;
  static constexpr int progress_bar_height = 25;
  static QRect progress_bar(QSize size);

  // The view's content (plot and overlays) at the given size, as the screen shows it.
  void render_view(QPainter& painter, QSize size);

  // Repaints after a change of the data or the display state (update() alone may reuse the
  // map drawn last, for a pointer that only moved over it).
  void refresh();

signals:
  void pointer_text_changed(const QString& text);

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

private:
  void set_pointer_text(const QString& text);
  void update_readout(QPoint at);
  void draw_plot(QPainter& painter, QSize size);
  void draw_overlays(QPainter& painter, QSize size);
  void draw_pan_strip(QPainter& painter, QSize size);
  // The transition cursor at the selected calculated line with its frequency, and the marks of
  // the assigned lines (with "Peaks and Match" on).
  void draw_transition_cursor(QPainter& painter, QSize size);
  // Cursors and the pointer's cross-hair on the 2D map; true when the map is shown (the 1D
  // overlays then stay off).
  bool draw_map_overlays(QPainter& painter);
  void draw_progress(QPainter& painter, QSize size);

  CVeltrosanDoc& doc_;
  QPoint pointer_;
  bool pointer_inside_ = false;
  int wheel_rest_ = 0;  // angle not yet turned into whole steps
  QString pointer_text_;
  // The 2D map as last drawn: tracing its contours takes far longer than a pointer move, which
  // only moves the cross-hair over it.
  QImage map_cache_;
  bool map_stale_ = true;
  // The calculated lines with their assignments, as the transition cursor was last drawn.
  std::vector<CalculatedLine> lines_;
  bool lines_stale_ = true;
  bool progress_on_ = false;
  QString progress_stage_;
  int progress_counter_ = 0;
  int progress_total_ = 0;
};

} // namespace vt
