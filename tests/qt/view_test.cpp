// The spectrum view: cursors, click modes, pointer read-out, panning, handles, wheel and keys.

#include "qt_tests.h"

#include "display/display_ops.h"
#include "shell/qt/dialogs_panels.h"
#include "shell/qt/view_input.h"
#include "sim/line_list.h"
#include "support/workspace_fixture.h"

#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vt;
using vt::test::FrameFixture;

namespace {

// Tests the spectrum view's mouse, wheel and keyboard handling against the workspace state each
// event changes. Events are built by hand and delivered with QApplication::sendEvent, so each
// handler runs synchronously and the display fields can be read straight afterwards. Most tests
// open and process a data set through FrameFixture. The transition-cursor tests first run
// simulate_ax_on_aspirin, so four calculated lines exist to step through, assign and draw.
// pointer_readout_texts instead fills a bare workspace with known numbers and compares the
// formatted read-out strings.
void send_mouse(QWidget& w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
{
  QMouseEvent e(type, QPointF(at), w.mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
  QApplication::sendEvent(&w, &e);
}

void click(QWidget& w, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
  // The press carries the button in the held set and the release carries none, as a real click
  // does.
  send_mouse(w, QEvent::MouseButtonPress, at, button, button);
  send_mouse(w, QEvent::MouseButtonRelease, at, button, Qt::NoButton);
}

void drag(QWidget& w, QPoint from, QPoint to)
{
  send_mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  // The move reports LeftButton as held, so the view treats it as a drag rather than a hover.
  send_mouse(w, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
  send_mouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

void move(QWidget& w, QPoint at)
{
  // No button is held, so the view sees a plain hover that updates the pointer read-out and focus.
  send_mouse(w, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
}

void wheel(QWidget& w, QPoint at, int angle)
{
  // Only the vertical angle delta is set; in Qt's units one wheel notch is 120, and 60 is half a
  // notch.
  QWheelEvent e(QPointF(at), w.mapToGlobal(QPointF(at)), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(&w, &e);
}

bool close(double a, double b)
{
  // The tolerance is relative, 1e-9 of the larger magnitude, with a floor of 1e-9 near zero. For
  // example, 1000.0 and 1000.0000005 differ by 5e-7, which is within 1e-6, so they count as close.
  return std::abs(a - b) <= 1e-9 * std::max({1.0, std::abs(a), std::abs(b)});
}


// Two one-proton groups coupled by 7 Hz: A on the H6 doublet of doublets of the aspirin spectrum
// (peaks near 2407.5, 2409.2, 2415.4 and 2417.1 Hz), X right of the spectrum's end. Lines in list
// order: X (outside), X (outside), A near 2408.9, A near 2415.9. The peaks of the displayed
// region are picked.
// Run with nothing in memory, so the working file is read as it stands.
void simulate_ax_on_aspirin(FrameFixture& f)
{
  f.open_and_process();
  test::write_bytes(f.tmp / "spin_system",
                    "# optimize=no linewidth=1.0\n\nAX test\n\nspecies=1H\n1  2412.4  name=A\n1  -500.0  name=X\n\n\n"
                    "j(A,X)  7.0\n\n\n");
  f.ws().proc.peak_min_intensity = 0.01;
  // The throw ends the calling test at once, so no check runs against a missing simulation.
  if (f.frame->run_action(Action::run_nummrit) != RunStatus::done || !f.ws().data.SimSpec.present())
    throw std::runtime_error("the AX simulation did not run");
  // The display is fixed to the aromatic region, 8.3 to 6.9 ppm, before picking, so only its peaks
  // are picked.
  set_fixed_limits(f.ws(), 8.3, 6.9);
  f.frame->run_action(Action::pick_peaks_in_region);
  f.paint();
}

// The picked peak nearest to hz.
double nearest_picked(const Workspace& ws, double hz)
{
  double best = 0.0;
  for (const double p : ws.peaks.hz)
    if (p != 0.0 && p != peak_deleted_hz && (best == 0.0 || std::abs(p - hz) < std::abs(best - hz))) best = p;
  return best;
}

std::string readout(int number, double hz)
{
  char text[80];
  // The frequency is right-aligned in ten columns with three decimals; 2409.2 prints as "
  // 2409.200".
  std::snprintf(text, sizeof text, "trans. # %d    as. freq = %10.3f", number, hz);
  return text;
}

std::string not_assigned(int number)
{
  return "trans. # " + std::to_string(number) + "    - not assigned -";
}

// Pixels of one colour in a column band of the view as drawn.
int pixels_of(CVeltrosanView& view, QColor colour, int x0, int x1)
{
  const QImage image = view.grab().toImage();
  int n = 0;
  // Only exact colour matches count, so pixels blended with the background are left out. The
  // column band is clipped to the image.
  for (int x = std::max(x0, 0); x <= std::min(x1, image.width() - 1); ++x)
    for (int y = 0; y < image.height(); ++y)
      if (image.pixelColor(x, y) == colour) ++n;
  return n;
}
} // namespace

class ViewTest : public QObject {
  Q_OBJECT

private slots:
  void pointer_columns_map_onto_the_displayed_region()
  {
    FrameFixture f;
    f.open_and_process();
    const auto& v = f.ws().display;
    const int w = f.view().width();
    QVERIFY(v.hz_per_pixel > 0.0);
    // Column 0 is the left end of the displayed region.
    QVERIFY(close(frequency_at(f.ws(), 0), v.PlotLeftHz));
    // The last column the trace reaches is the right end of the region.
    QVERIFY(close(frequency_at(f.ws(), w - 2), v.PlotRightHz));
  }

  // The first click sets Cursor2 and shows one text. The second sets Cursor1 and shows three
  // texts, the third being the delta at y 60. The third click clears both cursors.
  void three_clicks_leave_no_cursor()
  {
    FrameFixture f;
    f.open_and_process();
    auto& v = f.ws().display;
    click(f.view(), {200, 100});
    QCOMPARE(int(v.CursorCount), 1);
    QVERIFY(close(v.Cursor2Hz, frequency_at(f.ws(), 200)));
    auto texts = cursor_texts(f.ws());
    QCOMPARE(texts.size(), std::size_t(1));
    QCOMPARE(texts[0].text.rfind("F1 =", 0), std::size_t(0));

    click(f.view(), {400, 150});
    QCOMPARE(int(v.CursorCount), 2);
    QVERIFY(close(v.Cursor1Hz, frequency_at(f.ws(), 400)));
    texts = cursor_texts(f.ws());
    QCOMPARE(texts.size(), std::size_t(3));
    char delta[64];
    // The delta is Cursor1 minus Cursor2, so it is negative when the second click lies right of
    // the first.
    std::snprintf(delta, sizeof delta, "delta =%10.3f Hz", v.Cursor1Hz - v.Cursor2Hz);
    QCOMPARE(texts[2].text, std::string(delta));
    QCOMPARE(texts[2].y, 60);

    click(f.view(), {600, 100});
    QCOMPARE(int(v.CursorCount), 0);
    QVERIFY(cursor_texts(f.ws()).empty());
  }

  void bottom_strip_pans_and_sets_no_cursor()
  {
    FrameFixture f;
    f.open_and_process();
    auto& v = f.ws().display;
    const auto& d = f.ws().data;
    const int h = f.view().height();
    const int w = f.view().width();
    f.frame->action(Action::expand)->trigger();
    const double width = v.PlotLeftHz - v.PlotRightHz;
    const double left = v.PlotLeftHz;

    // A click 5 px above the bottom edge lands in the pan strip: it sets no cursor and moves
    // nothing.
    click(f.view(), {300, h - 5});
    QCOMPARE(int(v.CursorCount), 0);
    QCOMPARE(v.PlotLeftHz, left);

    click(f.view(), {300, 100});
    QCOMPARE(int(v.CursorCount), 1);
    drag(f.view(), {100, h - 10}, {w / 4, h - 10});
    // A drag in the strip centres the region on the point of the whole spectrum under the drop
    // column. Column w/4 maps to F2LeftHz minus a quarter of the full width, SW times SF. The drag
    // also clears the cursor set just before and ends panning on release.
    const double centre = d.F2LeftHz - d.F2Data.SW * d.F2Data.SF * (w / 4) / double(w);
    QVERIFY(close(v.PlotLeftHz, centre + width / 2));
    QVERIFY(close(v.PlotLeftHz - v.PlotRightHz, width));
    QCOMPARE(int(v.CursorCount), 0);
    QVERIFY(!v.panning);
  }

  void integral_mode_clicks_append_one_region()
  {
    // The region must come out the same whichever end is clicked first.
    for (const bool left_first : {true, false}) {
      FrameFixture f;
      f.open_and_process();
      f.frame->action(Action::integrate)->trigger();
      const QPoint a(200, 120), b(320, 120);
      click(f.view(), left_first ? a : b);
      click(f.view(), left_first ? b : a);
      const auto& entries = f.ws().integrals.entries;
      QCOMPARE(entries.size(), std::size_t(1));
      // The start is the larger frequency, the one further left.
      QVERIFY(close(entries[0].start_hz, frequency_at(f.ws(), a.x())));
      QVERIFY(close(entries[0].stop_hz, frequency_at(f.ws(), b.x())));
      QCOMPARE(int(f.ws().display.CursorCount), 0);
    }
  }

  void baseline_mode_clicks_add_points()
  {
    FrameFixture f;
    f.open_and_process();
    f.frame->action(Action::define_baseline_points)->trigger();
    QCOMPARE(f.frame->status_text(), QStringLiteral("Define Baseline Points"));
    click(f.view(), {150, 300});
    click(f.view(), {650, 300});
    const auto& d = f.ws().data;
    const auto& table = f.ws().proc.baseline;
    QCOMPARE(table.count, 2);
    // Baseline points are stored in data points: the distance from F2LeftHz divided by Hz per
    // point.
    QVERIFY(std::abs(table.points[1].x - (d.F2LeftHz - frequency_at(f.ws(), 650)) / d.F2HzPerPoint) < 1e-6);
    QCOMPARE(int(f.ws().display.CursorCount), 0);
  }

  void pointer_readout_texts()
  {
    struct Case {
      const char* name;
      std::function<void(Workspace&)> setup;
      std::int32_t x;
      std::int32_t y;
      const char* readout;
      const char* delta;
    };
    // 1001 points, 1 Hz apart from 1000 Hz down to 0 Hz; 2 Hz a pixel from 1000 Hz.
    const auto base = [](Workspace& ws) {
      auto& d = ws.data;
      d.F2LeftHz = 1000.0;
      d.F2HzPerPoint = 1.0;
      d.F2Data.SI = 1001;
      d.F2Data.SF = 500.0;
      d.SpecRe.allocate(1001);
      d.SpecRe.span()[0] = 7000;
      d.SpecRe.span()[200] = 123456;
      d.SpecRe.span()[1000] = -2000;
      ws.proc.transform_divisor = 4.0;
      ws.display.PlotLeftHz = 1000.0;
      ws.display.hz_per_pixel = 2.0;
      ws.display.view_height = 600.0;
    };
    const auto hz = [](Workspace& ws) { ws.display.DisplayUnits = 0; };
    // Here x 100 at 2 Hz per pixel from 1000 Hz is 800 Hz, or 1.6 ppm at SF 500, which is point
    // 200. x 700 gives -400 Hz and x -10 gives 1020 Hz. Both lie past the data, and their
    // intensities are those of points 1000 and 0. With one cursor at 900 Hz the delta is 800 - 900
    // = -100 Hz. With a view_height of 600, y 581 is in the bottom strip and y 580 is just above
    // it.
    const std::vector<Case> cases = {
      {"ppm", [](Workspace&) {}, 100, 100, "Cursor Freq =    1.60000 PPM   Spect. Int. =      493.824", ""},
      {"Hz", hz, 100, 100, "Cursor Freq =    800.000 Hz    Spect. Int. =      493.824", ""},
      {"beyond the right end", hz, 700, 100, "Cursor Freq =   -400.000 Hz    Spect. Int. =       -8.000", ""},
      {"beyond the left end", hz, -10, 100, "Cursor Freq =   1020.000 Hz    Spect. Int. =       28.000", ""},
      {"simulated only",
       [](Workspace& ws) {
         ws.data.SpecRe.release();
         ws.data.SimSpec.allocate(1001);
         ws.data.SimSpec.span()[200] = 5000;
         ws.display.DisplayUnits = 0;
       },
       100, 100, "Cursor Freq =    800.000 Hz    Calc. Int. =       20.000", ""},
      {"one cursor",
       [](Workspace& ws) {
         ws.display.CursorCount = 1;
         ws.display.Cursor2Hz = 900.0;
       },
       100, 100, "Cursor Freq =    1.60000 PPM   Spect. Int. =      493.824", "Delta =   -100.000 Hz"},
      {"two cursors", [](Workspace& ws) { ws.display.CursorCount = 2; }, 100, 100,
       "Cursor Freq =    1.60000 PPM   Spect. Int. =      493.824", ""},
      {"bottom strip", [](Workspace&) {}, 100, 581, "", ""},
      {"above the strip", [](Workspace&) {}, 100, 580, "Cursor Freq =    1.60000 PPM   Spect. Int. =      493.824", ""},
      {"no data", [](Workspace& ws) { ws.data.SpecRe.release(); }, 100, 100, "", ""},
    };
    for (const auto& c : cases) {
      // A fresh workspace for each case, so no case's setup leaks into the next.
      test::WorkspaceFixture fx;
      base(fx.ws);
      c.setup(fx.ws);
      const auto r = pointer_readout(fx.ws, c.x, c.y);
      QVERIFY2(r.readout == c.readout, c.name);
      QVERIFY2(r.delta == c.delta, c.name);
    }
  }

  void pointer_readout_goes_to_the_status_bar()
  {
    FrameFixture f;
    f.open_and_process();
    move(f.view(), {300, 200});
    const auto expected = pointer_readout(f.ws(), 300, 200);
    QVERIFY(!expected.readout.empty());
    QCOMPARE(f.frame->pointer_text().toStdString(), expected.readout);
    click(f.view(), {250, 200});
    move(f.view(), {300, 200});
    // Once a cursor is set, the delta follows the read-out after four spaces.
    QCOMPARE(f.frame->pointer_text().toStdString(), expected.readout + "    " + pointer_readout(f.ws(), 300, 200).delta);
    move(f.view(), {300, f.view().height() - 3});
    // Within 3 px of the bottom edge is the pan strip, where the read-out is blank.
    QVERIFY(f.frame->pointer_text().isEmpty());
  }

  void wheel_scales_the_trace_under_the_pointer()
  {
    FrameFixture f;
    f.open_and_process();
    auto& v = f.ws().display;
    const int h = f.view().height();
    const double expt = v.ExptScale;
    const double sim = v.SimScale;
    wheel(f.view(), {300, h / 4}, 120);
    // The upper half of the view scales the simulated trace and the lower half the experimental
    // one, by 1.05 per notch up.
    QVERIFY(close(v.SimScale, sim * 1.05));
    QCOMPARE(v.ExptScale, expt);
    wheel(f.view(), {300, 3 * h / 4}, -240);
    // Two notches down divide by 1.05 twice; 0.9523809523809523 is 1/1.05.
    QVERIFY(close(v.ExptScale, expt * 0.9523809523809523 * 0.9523809523809523));
    // Half steps add up to one.
    wheel(f.view(), {300, 3 * h / 4}, 60);
    // A half notch alone changes nothing; the second half completes one step up and undoes one of
    // the two steps down.
    QVERIFY(close(v.ExptScale, expt * 0.9523809523809523 * 0.9523809523809523));
    wheel(f.view(), {300, 3 * h / 4}, 60);
    QVERIFY(close(v.ExptScale, expt * 0.9523809523809523));
    // On the 2D map the experimental scale, wherever the pointer is.
    f.ws().data.Display2D = 1;
    wheel(f.view(), {300, h / 4}, 120);
    // With Display2D set, the wheel at the top of the view moves ExptScale back to its start and
    // leaves SimScale alone.
    QVERIFY(close(v.ExptScale, expt));
    QVERIFY(close(v.SimScale, sim * 1.05));
  }

  void map_cross_hair_cursors_picking_and_zoom()
  {
    FrameFixture f;
    auto& ws = f.ws();
    auto& v = ws.display;
    const auto ser = test::copy_shared_data("bruker/cyclosporin_cosy", f.tmp.path()) / "1" / "ser";
    QVERIFY(f.frame->open_path(ser.string()));
    QCOMPARE(f.frame->run_action(Action::transform_both), RunStatus::done);
    QCOMPARE(f.frame->run_action(Action::show_2d_map), RunStatus::done);
    f.paint();
    const auto rect = map_rectangle(ws);
    QVERIFY(rect);
    const auto [left, top, width, depth] = *rect;
    const auto& d = ws.data;

    // The map's corners are the displayed region's limits and the matrix's first and last points.
    const auto corner = map_point_at(ws, left, top + depth - 1);
    QVERIFY(corner);
    QVERIFY(close(corner->f2_hz, v.PlotLeftHz));
    QVERIFY(close(corner->f1_hz, v.PlotF1LeftHz));
    QCOMPARE(corner->column, 0LL);
    QCOMPARE(corner->row, 0LL);
    const auto far = map_point_at(ws, left + width - 1, top);
    QVERIFY(far);
    QCOMPARE(far->column, static_cast<long long>(d.RR.cols()) - 1);
    QCOMPARE(far->row, static_cast<long long>(d.RR.rows()) - 1);
    // Points past the right or bottom edge of the map give no result.
    QVERIFY(!map_point_at(ws, left + width + 2, top + depth / 2));
    QVERIFY(!map_point_at(ws, left + width / 2, top + depth + 2));

    // The read-out: column, row, both frequencies and the intensity there.
    const QPoint a(left + width / 3, top + depth / 3);
    move(f.view(), a);
    const auto at_a = map_point_at(ws, a.x(), a.y());
    QVERIFY(at_a);
    const QString readout = f.view().pointer_text();
    QVERIFY2(readout.startsWith(QStringLiteral("%1   %2     F2 = ").arg(at_a->column).arg(at_a->row)), qPrintable(readout));
    QVERIFY2(readout.contains(QStringLiteral(" F1 = ")) && readout.contains(QStringLiteral("Int. = ")), qPrintable(readout));
    move(f.view(), {left + width + 3, top + depth / 2});
    QVERIFY(f.view().pointer_text().isEmpty());

    // Clicks set the F2/F1 cursors and pick the row under them; a third clears the cursors.
    click(f.view(), a);
    QCOMPARE(int(v.CursorCount), 1);
    QCOMPARE(v.traces_2d.size(), std::size_t{1});
    QCOMPARE(static_cast<long long>(v.traces_2d[0].index), at_a->row);
    const QPoint b(left + 2 * width / 3, top + 2 * depth / 3);
    const auto at_b = map_point_at(ws, b.x(), b.y());
    click(f.view(), b);
    QCOMPARE(int(v.CursorCount), 2);
    QVERIFY(close(v.Cursor2Hz, at_a->f2_hz) && close(v.F1Cursor2Hz, at_a->f1_hz));
    QVERIFY(close(v.Cursor1Hz, at_b->f2_hz) && close(v.F1Cursor1Hz, at_b->f1_hz));
    // Each click adds its row to the stacked display and makes it the active trace.
    QCOMPARE(v.traces_2d.size(), std::size_t{2});
    QCOMPARE(static_cast<long long>(v.active_2d_trace()->index), at_b->row);
    // Zoom: the region between the cursors along both axes.
    click(f.view(), b, Qt::MiddleButton);
    QCOMPARE(int(v.CursorCount), 0);
    QVERIFY(close(v.PlotLeftHz, at_a->f2_hz) && close(v.PlotRightHz, at_b->f2_hz));
    QVERIFY(close(v.PlotF1LeftHz, at_b->f1_hz) && close(v.PlotF1RightHz, at_a->f1_hz));

    // Column mode picks the column.
    v.selection_mode = select_columns;
    // The traces are cleared first, so the active trace is the one this click adds.
    v.clear_2d_traces();
    click(f.view(), a);
    QCOMPARE(static_cast<long long>(v.active_2d_trace()->index), map_point_at(ws, a.x(), a.y())->column);
  }

  void keys_scale_step_and_toggle()
  {
    FrameFixture f;
    f.open_and_process();
    auto& v = f.ws().display;
    const double expt = v.ExptScale;
    const double sim = v.SimScale;
    QTest::keyClick(&f.view(), Qt::Key_Up);
    // Up scales the experimental trace alone by 1.05.
    QVERIFY(close(v.ExptScale, expt * 1.05));
    QCOMPARE(v.SimScale, sim);
    // With Ctrl, Down scales both traces by 1/1.05.
    QTest::keyClick(&f.view(), Qt::Key_Down, Qt::ControlModifier);
    QVERIFY(close(v.ExptScale, expt * 1.05 * 0.9523809523809523));
    QVERIFY(close(v.SimScale, sim * 0.9523809523809523));
    // Releasing Ctrl ends the step flag.
    QVERIFY(!v.step_flag);

    const int cursor = v.transition_cursor;
    for (int i = 0; i < 3; ++i) QTest::keyClick(&f.view(), Qt::Key_Left, Qt::ControlModifier);
    // Each Ctrl+Left steps the transition cursor by 5, so three presses add 15; a plain Right then
    // takes one away.
    QCOMPARE(v.transition_cursor, cursor + 15);
    QTest::keyClick(&f.view(), Qt::Key_Right);
    QCOMPARE(v.transition_cursor, cursor + 14);

    QTest::keyClick(&f.view(), Qt::Key_T);
    QCOMPARE(int(v.tracking_cursor), 1);
    QTest::keyClick(&f.view(), Qt::Key_T);
    QCOMPARE(int(v.tracking_cursor), 0);
  }

  void transition_cursor_keys_assign_and_read_out()
  {
    FrameFixture f;
    simulate_ax_on_aspirin(f);
    auto& ws = f.ws();
    auto& v = ws.display;
    const std::vector<CalculatedLine> lines = load_line_list(ws);
    QCOMPARE(lines.size(), std::size_t(4));
    const auto status = [&] { return f.frame->status_text().toStdString(); };
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(&f.view(), k, m); };

    // Below the list the read-out shows line 0, outside the spectrum.
    key(Qt::Key_Right);
    QCOMPARE(v.transition_cursor, -1);
    QCOMPARE(status(), std::string("Transition Outside Spectral Window!"));
    key(Qt::Key_Left);
    key(Qt::Key_Left);
    key(Qt::Key_Left);
    // Three Left presses from -1 reach list entry 2, the first line of A.
    QCOMPARE(v.transition_cursor, 2);
    QCOMPARE(status(), not_assigned(lines[2].number));

    // A: the nearest picked peak; the assignment reaches asn_trans.
    key(Qt::Key_A);
    const double peak_2 = nearest_picked(ws, lines[2].hz);
    const double peak_3 = nearest_picked(ws, lines[3].hz);
    QVERIFY(std::abs(peak_2 - 2409.2) < 0.2 && std::abs(peak_3 - 2415.4) < 0.2);
    QCOMPARE(status(), readout(lines[2].number, peak_2));
    // The assignment is written to the working file asn_trans as a "line=<number>" entry.
    QVERIFY(test::read_text(f.tmp / "asn_trans").find("line=" + std::to_string(lines[2].number)) != std::string::npos);

    // Ctrl steps by 5 without bound; A then acts on the last line, where the cursor is brought back.
    for (int i = 0; i < 3; ++i) key(Qt::Key_Left, Qt::ControlModifier);
    // Three Ctrl steps from 2 reach 17, past the four-line list. The read-out shows the last line,
    // and A then pulls the cursor back to 3.
    QCOMPARE(v.transition_cursor, 17);
    QCOMPARE(status(), not_assigned(lines[3].number));
    key(Qt::Key_A);
    QCOMPARE(v.transition_cursor, 3);
    QCOMPARE(status(), readout(lines[3].number, peak_3));

    // D clears the line under the cursor and no other.
    key(Qt::Key_D);
    QCOMPARE(status(), not_assigned(lines[3].number));
    const std::vector<CalculatedLine> after = load_line_list(ws);
    QCOMPARE(after[3].assigned_hz, 0.0);
    QCOMPARE(after[2].assigned_hz, peak_2);
  }

  void right_button_assigns_the_pointer_frequency()
  {
    FrameFixture f;
    simulate_ax_on_aspirin(f);
    auto& ws = f.ws();
    auto& v = ws.display;
    v.transition_cursor = 9;  // beyond the list: the last line takes the assignment
    const auto x_of = [&](double hz) { return static_cast<int>(std::lround(*column_of(ws, hz))); };
    const auto assigned = [&] { return load_line_list(ws)[3].assigned_hz; };

    click(f.view(), {x_of(2300.0), 200}, Qt::RightButton);
    QCOMPARE(v.transition_cursor, 3);
    // The assigned frequency is the pointer column's frequency, within one pixel's width in Hz.
    QVERIFY(std::abs(assigned() - 2300.0) <= v.hz_per_pixel);
    QCOMPARE(f.frame->status_text().toStdString(), readout(load_line_list(ws)[3].number, assigned()));

    // With "Interpolation" on the pointer snaps to the peak near it.
    f.frame->run_action(Action::interpolation_on);
    click(f.view(), {x_of(2409.9), 200}, Qt::RightButton);
    const double peak = nearest_picked(ws, 2409.9);
    QVERIFY(std::abs(peak - 2409.2) < 0.2);
    // With interpolation on, a click near 2409.9 Hz is assigned the picked peak's frequency
    // itself.
    QCOMPARE(assigned(), peak);

    // With a cursor set the right button assigns nothing.
    click(f.view(), {x_of(2200.0), 200});
    QCOMPARE(int(v.CursorCount), 1);
    click(f.view(), {x_of(2300.0), 200}, Qt::RightButton);
    QCOMPARE(assigned(), peak);
  }

  void transition_cursor_and_matches_are_drawn()
  {
    FrameFixture f;
    simulate_ax_on_aspirin(f);
    auto& ws = f.ws();
    const QColor cursor(150, 0, 150);
    const QColor match(0, 140, 0);
    ws.display.transition_cursor = 2;
    QTest::keyClick(&f.view(), Qt::Key_A);
    const std::vector<CalculatedLine> lines = load_line_list(ws);
    const int x = static_cast<int>(*column_of(ws, lines[2].hz));
    const int other = static_cast<int>(*column_of(ws, lines[3].hz));
    QVERIFY(pixels_of(f.view(), cursor, x - 1, x + 1) > 20);
    QCOMPARE(pixels_of(f.view(), cursor, other - 1, other + 1), 0);
    QVERIFY(pixels_of(f.view(), match, x - 3, x + 3) > 0);

    // The menu switches: the marks go with "Peaks and Match" Off, the tracking line comes with
    // "Tracking Cursor" On; each menu item shows its state.
    QAction* off = f.frame->action(Action::peaks_and_match_off);
    QAction* on = f.frame->action(Action::peaks_and_match_on);
    QVERIFY(off && on && f.frame->action(Action::tracking_cursor_on) && f.frame->action(Action::tracking_cursor_off));
    off->trigger();
    QCOMPARE(int(ws.display.peaks_and_match), 0);
    QCOMPARE(pixels_of(f.view(), match, x - 3, x + 3), 0);
    QVERIFY(pixels_of(f.view(), cursor, x - 1, x + 1) > 20);
    // Emitting aboutToShow makes the Options menu refresh its check marks from the display state.
    emit f.frame->menu(MenuGroup::options)->aboutToShow();
    QVERIFY(off->isChecked() && !on->isChecked());
    on->trigger();
    QVERIFY(pixels_of(f.view(), match, x - 3, x + 3) > 0);
    f.frame->action(Action::tracking_cursor_on)->trigger();
    QCOMPARE(int(ws.display.tracking_cursor), 1);
    f.frame->action(Action::tracking_cursor_off)->trigger();
    QCOMPARE(int(ws.display.tracking_cursor), 0);
  }

  void pointer_takes_the_focus_unless_the_command_window_is_open()
  {
    FrameFixture f;
    f.open_and_process();
    QApplication::setActiveWindow(f.frame.get());
    f.frame->run_action(Action::open_command_line);
    auto* command = qobject_cast<CommandWindow*>(f.frame->shell_window(ShellWindow::command_window));
    QVERIFY(command);
    QApplication::setActiveWindow(command);
    command->line()->setFocus();
    move(f.view(), {300, 200});
    // While the command window is active, hovering over the view does not take the keyboard focus
    // from its line.
    QVERIFY(!f.view().hasFocus());
    command->close();
    QApplication::setActiveWindow(f.frame.get());
    f.frame->menuBar()->setFocus();
    QVERIFY(!f.view().hasFocus());
    move(f.view(), {310, 200});
    // After the command window closes, a hover takes the focus even from the menu bar.
    QVERIFY(f.view().hasFocus());
  }

  void double_click_toggles_tracking_and_clears_cursors()
  {
    FrameFixture f;
    f.open_and_process();
    auto& v = f.ws().display;
    click(f.view(), {200, 100});
    QCOMPARE(int(v.CursorCount), 1);
    QTest::mouseDClick(&f.view(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 100));
    // A double click clears the set cursor and turns tracking on.
    QCOMPARE(int(v.CursorCount), 0);
    QCOMPARE(int(v.tracking_cursor), 1);
  }

  void middle_button_zooms_to_the_cursors()
  {
    {
      FrameFixture f;
      f.open_and_process();
      auto& v = f.ws().display;
      const double left = v.PlotLeftHz;
      click(f.view(), {200, 100});
      click(f.view(), {500, 100}, Qt::MiddleButton);
      // One cursor: nothing happens.
      QCOMPARE(v.PlotLeftHz, left);
      QCOMPARE(int(v.CursorCount), 1);
      const double a = frequency_at(f.ws(), 200);
      const double b = frequency_at(f.ws(), 500);
      click(f.view(), {500, 100});
      // The middle click's position does not matter; it zooms to the two cursors from anywhere in
      // the view.
      click(f.view(), {10, 10}, Qt::MiddleButton);
      QCOMPARE(v.PlotLeftHz, a);
      QCOMPARE(v.PlotRightHz, b);
      QCOMPARE(int(v.CursorCount), 0);
      QVERIFY(f.frame->platform().shown_messages().empty());
    }
    FrameFixture empty;
    click(empty.view(), {200, 100}, Qt::MiddleButton);
    const auto& shown = empty.frame->platform().shown_messages();
    QCOMPARE(shown.size(), std::size_t(1));
    // With no data loaded, the middle click only shows this one message.
    QCOMPARE(shown[0].second, std::string("Assign Line: You must read or simulate a data set first!"));
  }

  void level_handle_sets_the_picking_minimum()
  {
    FrameFixture f;
    f.open_and_process();
    auto& ws = f.ws();
    const int y = ws.display.level_handle_y;
    QCOMPARE(y, level_handle_position(ws));
    const double before = ws.proc.peak_min_intensity;
    drag(f.view(), {3, y}, {3, y - 40});
    // 40 pixels higher; the handle's start was rounded to a whole pixel.
    const double per_pixel = 1.0 / (ws.data.spectrum_max * ws.display.ExptScale);
    // Each pixel up raises the minimum by 1/(spectrum_max × ExptScale). The handle's start was
    // rounded to a whole pixel, so up to half a pixel's worth of difference is allowed.
    QVERIFY(std::abs(ws.proc.peak_min_intensity - (before + 40.0 * per_pixel)) <= 0.51 * per_pixel);
    // The handle stays where it was dropped.
    QCOMPARE(level_handle_position(ws), y - 40);
    QCOMPARE(int(ws.display.CursorCount), 0);
  }

  void inset_corners_resize_the_box_while_it_is_shown()
  {
    FrameFixture f;
    f.open_and_process();
    auto& v = f.ws().display;
    // Hidden: the corner is an ordinary place to click.
    click(f.view(), {450, 250});
    QCOMPARE(int(v.CursorCount), 1);
    f.frame->action(Action::clear_cursors)->trigger();

    f.frame->action(Action::show_inset)->trigger();
    // With the inset shown, a drag starting near the corner resizes the box, and it sets no
    // cursor.
    drag(f.view(), {452, 247}, {650, 300});
    QCOMPARE(v.inset_box_width, 600);
    QCOMPARE(v.inset_box_height, 250);
    QCOMPARE(int(v.CursorCount), 0);
    // Dragged past the other corner: the box is turned round, never below its least size.
    drag(f.view(), {650, 300}, {55, 40});
    QCOMPARE(v.inset_corners[0].x, 50);
    QCOMPARE(v.inset_corners[0].y, 40);
    // Dragging past the opposite corner turns the box round, and each side is held at
    // min_inset_box.
    QCOMPARE(v.inset_box_width, min_inset_box);
    QCOMPARE(v.inset_box_height, min_inset_box);
  }
};

int run_view_tests(int argc, char** argv)
{
  // This runs every private slot of the view tests with the given command-line arguments.
  ViewTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "view_test.moc"
