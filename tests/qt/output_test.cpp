// Drawing through QPainter, the printed page on Qt devices, the exported files and the
// command line of the desktop program.

#include "qt_tests.h"

#include "shell/qt/app_options.h"
#include "shell/qt/plot_export.h"
#include "shell/qt/qt_surface.h"

#include <QImage>
#include <QPainter>
#include <QPageLayout>
#include <QPrinter>
#include <QProcess>
#include <QSvgRenderer>
#include <QTest>

#include <fstream>

using namespace vt;
using vt::test::FrameFixture;

namespace {

// The smallest rectangle holding every pixel darker than mid grey.
QRect ink(const QImage& image)
{
  // A default QRect is null; each dark pixel is joined in as a 1x1 rect, so the box stays empty
  // when no pixel is darker than grey 128, and callers check that with isEmpty.
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 128) box |= QRect(x, y, 1, 1);
  return box;
}

// Each picture is a fresh 400x400 white image; painter.end() finishes painting before the image is
// returned and inspected.
QImage drawn(const std::function<void(QtSurface&)>& draw)
{
  QImage image(400, 400, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  QtSurface surface(painter);
  draw(surface);
  painter.end();
  return image;
}

struct Run {
  // -1 stays in place when the process times out or does not exit normally, so it is never
  // confused with the program's own codes 0, 1 and 2.
  int exit_code = -1;
  QString err;
};

Run run_gui(const QStringList& args)
{
  QProcess p;
  p.start(QStringLiteral(VT_GUI_PATH), args);
  Run r;
  // The wait is at most 120000 ms; on a timeout the Run comes back with exit_code -1 and empty
  // err.
  if (!p.waitForFinished(120000)) return r;
  // A crash counts as -1 even when exitCode() holds some value.
  r.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.err = QString::fromLocal8Bit(p.readAllStandardError());
  return r;
}

} // namespace

class OutputTest : public QObject {
  Q_OBJECT

private slots:
  // Each case draws "HHHHH" at (200, 200) with one alignment and rotation, then checks the ink box
  // against the reference point, allowing one pixel for antialiasing.
  void text_aligns_to_its_reference_point()
  {
    struct Case {
      const char* name;
      TextAlign align;
      int rotation;
      std::function<bool(const QRect&)> holds;
    };
    // Every case's lambda captures p by reference, so the reference point is stated once for all
    // cases.
    const QPoint p(200, 200);
    const std::vector<Case> cases = {
      {"left top", {HAlign::left, VAlign::top}, 0, [&](const QRect& r) { return r.left() >= p.x() - 1 && r.top() >= p.y() - 1; }},
      {"right bottom", {HAlign::right, VAlign::bottom}, 0,
       [&](const QRect& r) { return r.right() <= p.x() + 1 && r.bottom() <= p.y() + 1 && r.width() > 40; }},
      {"centre middle", {HAlign::centre, VAlign::middle}, 0,
       [&](const QRect& r) { return std::abs(r.center().x() - p.x()) <= 3 && r.top() < p.y() && r.bottom() > p.y(); }},
      // Reading bottom to top: the text rises from the point.
      {"rotated left middle", {HAlign::left, VAlign::middle}, 90,
       [&](const QRect& r) { return r.bottom() <= p.y() + 1 && r.height() > 40 && r.left() < p.x() && r.right() > p.x(); }},
    };
    for (const auto& c : cases) {
      const QImage image = drawn([&](QtSurface& s) {
        s.set_font(Font{20, 400, c.rotation});
        s.set_text_align(c.align);
        s.text({p.x(), p.y()}, "HHHHH");
      });
      // The test first requires some ink at all, then the case's rule, and prints the box position
      // and size on failure.
      const QRect r = ink(image);
      QVERIFY2(!r.isEmpty(), c.name);
      QVERIFY2(c.holds(r), (std::string(c.name) + " ink at " + std::to_string(r.left()) + "," + std::to_string(r.top()) +
                            " " + std::to_string(r.width()) + "x" + std::to_string(r.height()))
                             .c_str());
    }
  }

  void page_units_map_onto_the_device()
  {
    QImage image(300, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // The test's numbers show what page(painter, 0.1) does: 1000 units map to 100 pixels, so each
    // unit is 0.1 pixel, and y is negated, so -500 becomes 50 pixels down.
    QtSurface page = QtSurface::page(painter, 0.1);
    // 0.01 mm units, y up: (1000, -500) lies 100 pixels right of and 50 below the corner.
    QCOMPARE(page.to_device({1000, -500}), QPointF(100, 50));
    page.set_pen(Pen{1, PenStyle::solid, black});
    // The line from x = 1000 to 2000 at y = -500 must cover pixels 100 to 200 on row 50, give or
    // take one.
    page.line({1000, -500}, {2000, -500});
    painter.end();
    const QRect r = ink(image);
    QVERIFY(!r.isEmpty());
    QVERIFY(std::abs(r.top() - 50) <= 1 && std::abs(r.left() - 100) <= 1 && std::abs(r.right() - 200) <= 1);
  }

  void exported_files_hold_the_page()
  {
    FrameFixture f;
    f.open_and_process();
    f.frame->action(Action::pick_peaks)->trigger();

    // The export format follows the file extension; the uppercase ".PNG" further down shows the
    // extension check ignores case.
    QVERIFY(f.frame->export_plot_to(f.tmp / "plot.svg"));
    QSvgRenderer svg(QString::fromStdString((f.tmp / "plot.svg").string()));
    QVERIFY(svg.isValid());

    QVERIFY(f.frame->export_plot_to(f.tmp / "plot.pdf"));
    const std::string pdf = test::read_text(f.tmp / "plot.pdf");
    // A PDF begins with "%PDF-" and ends with an "%%EOF" marker; finding both shows a whole file
    // was written.
    QCOMPARE(pdf.substr(0, 5), std::string("%PDF-"));
    QVERIFY(pdf.find("%%EOF") != std::string::npos);

    QVERIFY(f.frame->export_plot_to(f.tmp / "plot.PNG"));
    const QImage png(QString::fromStdString((f.tmp / "plot.PNG").string()));
    // A4 landscape at 150 dots per inch.
    QCOMPARE(png.size(), QSize(1754, 1240));
    // The frame of the plot area: 1 cm from the sheet's corner, 25 cm by 17 cm.
    const int left = qRound(1.0 / 2.54 * 150), top = left;
    const int right = qRound(26.0 / 2.54 * 150), bottom = qRound(18.0 / 2.54 * 150);
    // Three rows on both side edges are sampled, 100 pixels in from the corners; a grey level
    // under 160 means the frame line was drawn there.
    for (const int y : {top + 100, (top + bottom) / 2, bottom - 100}) {
      QVERIFY(qGray(png.pixel(left, y)) < 160);
      QVERIFY(qGray(png.pixel(right, y)) < 160);
    }
    // The top edge is tested halfway along its length.
    QVERIFY(qGray(png.pixel((left + right) / 2, top)) < 160);
  }

  void printing_goes_through_the_printer()
  {
    FrameFixture f;
    f.open_and_process();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString((f.tmp / "printed.pdf").string()));
    // prepare_printer sets the page orientation from the workspace; with the fixture's settings it
    // comes out landscape.
    prepare_printer(f.ws(), printer);
    QCOMPARE(printer.pageLayout().orientation(), QPageLayout::Landscape);
    print_plot_page(f.ws(), printer);
    QCOMPARE(test::read_text(f.tmp / "printed.pdf").substr(0, 5), std::string("%PDF-"));

    // With force_landscape at 0 and a fresh printer, this data set gets a portrait page.
    f.ws().plot.force_landscape = 0;
    QPrinter portrait(QPrinter::HighResolution);
    prepare_printer(f.ws(), portrait);
    QCOMPARE(portrait.pageLayout().orientation(), QPageLayout::Portrait);
  }

  void progress_bar_lasts_until_the_action_ends()
  {
    FrameFixture f;
    f.open_and_process();
    // The bar is found by an exact colour match, so antialiased edges play no part; a single pixel
    // of this colour counts as a bar.
    const QColor bar(90, 130, 200);
    const auto has_bar = [&] {
      // grab() renders the view into a pixmap, so the check sees what would be painted now.
      const QImage image = f.view().grab().toImage();
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
          if (image.pixelColor(x, y) == bar) return true;
      return false;
    };
    QVERIFY(!has_bar());
    // Reporting 5 of 10 draws the bar at once; the next completed action (expand) removes it.
    f.frame->platform().progress_2d("Transforming rows", 5, 10);
    QVERIFY(has_bar());
    f.frame->action(Action::expand)->trigger();
    QVERIFY(!has_bar());
  }

  void export_refuses_what_it_cannot_write()
  {
    FrameFixture f;
    f.open_and_process();
    // An unsupported extension is refused before anything is written, so no file exists
    // afterwards.
    QVERIFY(!f.frame->export_plot_to(f.tmp / "plot.bmp"));
    QVERIFY(!std::filesystem::exists(f.tmp / "plot.bmp"));
    QVERIFY(!f.frame->export_plot_to(f.tmp / "missing" / "plot.pdf"));
    QVERIFY(!f.frame->export_plot_to(f.tmp / "missing" / "plot.png"));
    const auto& shown = f.frame->platform().shown_messages();
    // Each of the three failed exports leaves exactly one message, in call order.
    QCOMPARE(shown.size(), std::size_t(3));
    QCOMPARE(shown[0].second, "Plots are exported as .pdf, .png or .svg files: " + (f.tmp / "plot.bmp").string());
    QCOMPARE(shown[1].second, "Cannot write plot file: " + (f.tmp / "missing" / "plot.pdf").string());
    // The write failure carries the error icon.
    QCOMPARE(shown[1].first, Icon::error);
  }

  void grab_writes_a_picture_of_the_requested_size()
  {
    test::TempDir tmp;
    const auto fid = test::copy_shared_data("bruker/aspirin-1h", tmp.path()) / "1" / "fid";
    // With Auto Save off, the run writes nothing beside the copied data.
    test::write_bytes(tmp / "settings.ini", "[Preferences]\nAuto Save=0\n");
    const QString out = QString::fromStdString((tmp / "window.png").string());
    const QStringList common = {QStringLiteral("--settings"), QString::fromStdString((tmp / "settings.ini").string()),
                                QStringLiteral("--workdir"), QString::fromStdString(tmp.path().string())};

    // --cmd runs "lb 1; efp" and --action then triggers the menu item by its name; the peak pick
    // writes "total picked peaks" to stderr, which run_gui captures.
    Run r = run_gui(common + QStringList{QStringLiteral("--grab"), out, QStringLiteral("--size"), QStringLiteral("640x480"),
                                         QStringLiteral("--cmd"), QStringLiteral("lb 1; efp"), QStringLiteral("--action"),
                                         QStringLiteral("Pick Peaks and Append to List"), QString::fromStdString(fid.string())});
    QVERIFY2(r.exit_code == 0, qPrintable(r.err));
    const QImage image(out);
    QCOMPARE(image.size(), QSize(640, 480));
    QVERIFY(r.err.contains(QStringLiteral("total picked peaks")));

    // A data set that does not load: the picture is still taken, the status says so.
    const QString out2 = QString::fromStdString((tmp / "empty.png").string());
    r = run_gui(common + QStringList{QStringLiteral("--grab"), out2, QString::fromStdString((tmp / "nothing").string())});
    // A data set that fails to load gives exit code 1, and without --size the picture has the
    // default 1200x800 size.
    QCOMPARE(r.exit_code, 1);
    QCOMPARE(QImage(out2).size(), QSize(1200, 800));

    struct Bad {
      QStringList args;
      const char* says;
    };
    // Each bad command line ends with exit code 2 and an error text that mentions the offending
    // option, value or rule.
    const std::vector<Bad> bad = {
      {{QStringLiteral("--grab"), out, QStringLiteral("--size"), QStringLiteral("10x10")}, "--size"},
      {{QStringLiteral("--grab"), out, QStringLiteral("--size"), QStringLiteral("800")}, "--size"},
      {{QStringLiteral("--grab"), out, QStringLiteral("--action"), QStringLiteral("Make Coffee")}, "Make Coffee"},
      {{QStringLiteral("--grab"), out, QStringLiteral("--export"), QStringLiteral("x.pdf")}, "cannot be combined"},
      {{QStringLiteral("--grab")}, "needs a value"},
      {{QStringLiteral("--format"), QStringLiteral("wang")}, "wang"},
      {{QStringLiteral("a/fid"), QStringLiteral("b/fid")}, "only one data set"},
    };
    for (const auto& b : bad) {
      r = run_gui(b.args);
      QCOMPARE(r.exit_code, 2);
      QVERIFY2(r.err.contains(QString::fromLatin1(b.says)), qPrintable(r.err));
    }
  }

  void scripted_runs_echo_the_status_line_and_show_a_region()
  {
    test::TempDir tmp;
    const auto fid = test::copy_shared_data("bruker/aspirin-1h", tmp.path()) / "1" / "fid";
    test::write_bytes(tmp / "settings.ini", "[Preferences]\nAuto Save=0\nAuto Load=0\n");
    // An AX system with shifts 2412.4 and 2121.0 Hz and J = 7 Hz; "optimize=no" keeps the given
    // values.
    test::write_bytes(tmp / "spin_system", "# optimize=no linewidth=1.0\n\nAX\n\nspecies=1H\n1  2412.4  name=A\n"
                                           "1  2121.0  name=X\n\n\nj(A,X)  7.0\n\n\n");
    const QStringList common = {QStringLiteral("--settings"), QString::fromStdString((tmp / "settings.ini").string()),
                                QStringLiteral("--workdir"), QString::fromStdString(tmp.path().string()),
                                QStringLiteral("--size"), QStringLiteral("800x600")};
    // The transition cursor's colour; the lowest line (near 2117.9 Hz) carries it.
    const auto cursor_pixels = [](const QImage& image) {
      int n = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y) == QColor(150, 0, 150) ? 1 : 0;
      return n;
    };
    // Each grab processes with efp, narrows the view to the given ppm region and then simulates,
    // in that command-line order.
    const auto grab = [&](const char* name, const QString& region) {
      const QString out = QString::fromStdString((tmp / name).string());
      const Run r = run_gui(common + QStringList{QStringLiteral("--grab"), out, QStringLiteral("--cmd"), QStringLiteral("efp"),
                                                 QStringLiteral("--region"), region, QStringLiteral("--cmd"),
                                                 QStringLiteral("sim"), QString::fromStdString(fid.string())});
      return std::pair{r, QImage(out)};
    };
    const auto [shown, aromatic] = grab("aromatic.png", QStringLiteral("8.3:6.9"));
    QVERIFY2(shown.exit_code == 0, qPrintable(shown.err));
    // What the status line said, in order, as the command-line program writes it.
    const auto processed = shown.err.indexOf(QStringLiteral("status: EM + FT + PK complete\n"));
    const auto simulated = shown.err.indexOf(QStringLiteral("status: Simulation Finished\n"));
    QVERIFY2(processed >= 0 && simulated > processed, qPrintable(shown.err));
    QVERIFY(cursor_pixels(aromatic) > 20);
    // A region without the lines shows no cursor.
    const auto [elsewhere, empty] = grab("elsewhere.png", QStringLiteral("9:8.5"));
    QVERIFY2(elsewhere.exit_code == 0, qPrintable(elsewhere.err));
    QCOMPARE(cursor_pixels(empty), 0);

    // Equal bounds, 7:7, are rejected with exit code 2 and the usage text.
    const Run bad = run_gui({QStringLiteral("--region"), QStringLiteral("7:7")});
    QCOMPARE(bad.exit_code, 2);
    QVERIFY2(bad.err.contains(QStringLiteral("--region needs LEFT_PPM:RIGHT_PPM")), qPrintable(bad.err));
  }

  void two_d_steps_run_in_order_and_show_the_map()
  {
    test::TempDir tmp;
    const auto ser = test::copy_shared_data("bruker/cyclosporin_cosy", tmp.path()) / "1" / "ser";
    const auto fid = test::copy_shared_data("bruker/aspirin-1h", tmp.path()) / "1" / "fid";
    test::write_bytes(tmp / "settings.ini", "[Preferences]\nAuto Save=0\nAuto Load=0\n");
    const QStringList common = {QStringLiteral("--settings"), QString::fromStdString((tmp / "settings.ini").string()),
                                QStringLiteral("--workdir"), QString::fromStdString(tmp.path().string()),
                                QStringLiteral("--size"), QStringLiteral("800x600")};
    const auto grab = [&](const char* name, const QStringList& steps, const std::filesystem::path& data) {
      const QString out = QString::fromStdString((tmp / name).string());
      const Run r = run_gui(common + QStringList{QStringLiteral("--grab"), out} + steps +
                            QStringList{QString::fromStdString(data.string())});
      return std::pair{r, QImage(out)};
    };
    // The contour colours run from red to yellow; nothing else on the window is that warm.
    const auto warm_pixels = [](const QImage& image) {
      int n = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
          const QColor c = image.pixelColor(x, y);
          n += c.red() > 180 && c.blue() < 90 && c.red() - c.green() > 60 ? 1 : 0;
        }
      return n;
    };

    // "--2d both" on the COSY ser file has to leave more than 100 warm pixels of contour map in
    // the picture.
    const auto [mapped, map] = grab("map.png", {QStringLiteral("--2d"), QStringLiteral("both")}, ser);
    QVERIFY2(mapped.exit_code == 0, qPrintable(mapped.err));
    QVERIFY2(warm_pixels(map) > 100, qPrintable(QString::number(warm_pixels(map))));
    // Steps run in the order given: the row shown after the map replaces it.
    const auto [row, trace] = grab("row.png", {QStringLiteral("--2d"), QStringLiteral("both"), QStringLiteral("--action"),
                                               QStringLiteral("2D Display Mode 1D")}, ser);
    QVERIFY2(row.exit_code == 0, qPrintable(row.err));
    QCOMPARE(warm_pixels(trace), 0);
    // A 1D data set has no 2D steps; the picture is still taken.
    const auto [flat, picture] = grab("flat.png", {QStringLiteral("--2d"), QStringLiteral("both")}, fid);
    // For a 1D data set, --2d is a run-time failure with exit code 1 and a message; the picture is
    // still written at the requested 800x600.
    QCOMPARE(flat.exit_code, 1);
    QVERIFY2(flat.err.contains(QStringLiteral("--2d needs a 2D data set")), qPrintable(flat.err));
    QCOMPARE(picture.size(), QSize(800, 600));

    struct Bad {
      QString steps;
      const char* says;
    };
    const std::vector<Bad> bad = {
      {QStringLiteral("both; fold"), "unknown step 'fold'"},
      {QStringLiteral(" ; "), "needs at least one step"},
    };
    for (const auto& b : bad) {
      // Step lists are checked before any data is needed: an unknown step and a list of nothing
      // but blanks and separators both exit with 2.
      const Run r = run_gui({QStringLiteral("--2d"), b.steps});
      QCOMPARE(r.exit_code, 2);
      QVERIFY2(r.err.contains(QString::fromLatin1(b.says)), qPrintable(r.err));
    }
  }

  void command_items_split_like_the_command_line_tool()
  {
    // Items are split on ';' alone, so leading blanks stay (" efp"), and an empty string gives one
    // empty item rather than none.
    QCOMPARE(command_items("lb 1; efp;apk"), (std::vector<std::string>{"lb 1", " efp", "apk"}));
    QCOMPARE(command_items(""), std::vector<std::string>{""});
  }
};

// Runs every private slot of OutputTest; the QTest failure count it returns is added up by main.
int run_output_tests(int argc, char** argv)
{
  OutputTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "output_test.moc"
