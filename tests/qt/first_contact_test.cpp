// What a user meets first: opening data through File, Open, fitting the vertical scale to the
// displayed region, and the user guide behind F1.

#include "qt_tests.h"

#include "core/spectrum_ops.h"
#include "shell/qt/menu_layout.h"
#include "shell/qt/qt_platform.h"
#include "shell/user_guide.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QTest>
#include <QToolBar>

#include <optional>
#include <string>
#include <vector>

using namespace vt;
using vt::test::FrameFixture;

namespace {

// Height of the tallest point of the experimental trace as a part of the room above its base
// line, read from the picture of the view: the highest dark pixel between the title and the base
// line, over the room up to the highest y a point may be drawn at.
double drawn_fill(FrameFixture& f)
{
  f.paint();
  const QImage image = f.view().grab().toImage();
  const auto& ws = f.ws();
  const int base = static_cast<int>(ws.display.plot_height) - ws.display.ExptOffset;
  const int top_limit = static_cast<int>(80 * ws.plot.metafile_resolution);
  for (int y = top_limit; y < base - 1; ++y)
    for (int x = 15; x < image.width() - 15; ++x)
      if (qGray(image.pixel(x, y)) < 100) return static_cast<double>(base - y) / (base - top_limit);
  return 0.0;
}

bool saw_message_containing(const QtPlatform& platform, Icon icon, const std::string& part)
{
  for (const auto& [i, t] : platform.shown_messages())
    if (i == icon && t.find(part) != std::string::npos) return true;
  return false;
}

} // namespace

class FirstContactTest : public QObject {
  Q_OBJECT

private slots:
  void fit_vertical_fills_the_height_on_a_weak_region()
  {
    FrameFixture f;
    const auto fid = test::copy_shared_data("bruker/cyclosporin_1h", f.tmp.path()) / "1" / "fid";
    QVERIFY(f.frame->open_path(fid.string()));
    f.frame->run_command_line("efp");
    f.paint();
    // 5.0 to 4.5 ppm holds nothing taller than about a tenth of the spectrum's largest line.
    auto& v = f.ws().display;
    const double sf = f.ws().data.F2Data.SF;
    v.CursorCount = 2;
    v.Cursor2Hz = 5.0 * sf;
    v.Cursor1Hz = 4.5 * sf;
    f.frame->run_action(Action::zoom);
    const double before = drawn_fill(f);
    QVERIFY2(before > 0.0 && before < 0.2, std::to_string(before).c_str());

    QAction* button = f.frame->action(Action::fit_vertical);
    QVERIFY(button);
    QVERIFY(f.frame->view_toolbar()->actions().contains(button));
    button->trigger();
    const double after = drawn_fill(f);
    QVERIFY2(after > 0.87 && after < 0.93, std::to_string(after).c_str());
    // The region itself stays.
    QCOMPARE(v.PlotLeftHz, 5.0 * sf);
    QCOMPARE(v.PlotRightHz, 4.5 * sf);

    // The View menu offers it with a shortcut that leaves the view's own keys alone.
    std::vector<QAction*> in_view;
    for (QAction* a : f.frame->menu(MenuGroup::view)->actions())
      if (a == button) in_view.push_back(a);
    QCOMPARE(in_view.size(), std::size_t{1});
    QCOMPARE(button->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
  }

  void f1_opens_the_user_guide()
  {
    FrameFixture f;
    std::vector<std::vector<std::string>> started;
    f.frame->platform().program_starter = [&](const std::vector<std::string>& argv) {
      started.push_back(argv);
      return true;
    };
    f.frame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.frame.get()));
    QTest::keyClick(f.frame->view(), Qt::Key_F1);
    const auto guide = find_user_guide(user_guide_folders());
    QVERIFY(guide.has_value());
    QCOMPARE(started.size(), std::size_t{1});
    QCOMPARE(started[0], (std::vector<std::string>{"xdg-open", guide->string()}));

    // Help, User Guide does the same; a program that does not start leaves the guide's path.
    QAction* item = f.frame->action(Action::user_guide);
    QVERIFY(item);
    QVERIFY(f.frame->menu(MenuGroup::help)->actions().contains(item));
    f.frame->platform().program_starter = [](const std::vector<std::string>&) { return false; };
    item->trigger();
    QVERIFY(saw_message_containing(f.frame->platform(), Icon::warning, "The guide is " + guide->string()));
  }

  void experiment_folder_through_file_open()
  {
    FrameFixture f;
    const auto folder = test::copy_shared_data("bruker/cyclosporin_1h", f.tmp.path()) / "1";
    std::vector<FileChoice> asked;
    f.frame->platform().file_chooser = [&](const FileChoice& choice) -> std::optional<std::string> {
      asked.push_back(choice);
      return folder.string();
    };
    f.frame->action(Action::open)->trigger();
    QCOMPARE(asked.size(), std::size_t{1});
    QCOMPARE(asked[0].start_folder, f.tmp.path().string());
    QCOMPARE(asked[0].filter, std::string("all files (*.*);;Bruker fid/ser (fid ser)"));
    const auto& d = f.ws().data;
    QCOMPARE(d.DataPath, (folder / "fid").string());
    QVERIFY(d.SpecRe.present());
    QCOMPARE(f.frame->recent_files().entries(), std::vector<std::string>{(folder / "fid").string()});
    QVERIFY(f.frame->platform().shown_messages().empty());
  }

  void file_dialog_offers_recent_folders_and_takes_an_experiment_folder()
  {
    test::TempDir tmp;
    const auto sample = tmp / "sample";
    test::write_bytes(sample / "1" / "fid", "data");
    test::write_bytes(sample / "2" / "ser", "data");
    std::filesystem::create_directories(sample / "3");
    FileChoice choice;
    choice.title = "Select a UXNMR/XwinNMR fid file";
    choice.filter = "all files (*.*);;Bruker fid/ser (fid ser)";
    choice.start_folder = sample.string();
    const std::vector<std::string> recent = {(sample / "1").string(), (sample / "2").string(), (sample / "1").string()};

    FileDialog dialog(nullptr, choice, recent);
    QCOMPARE(dialog.directory().absolutePath().toStdString(), sample.string());
    QCOMPARE(dialog.nameFilters(), (QStringList{QStringLiteral("all files (*)"), QStringLiteral("Bruker fid/ser (fid ser)")}));
    QCOMPARE(dialog.selectedNameFilter(), QStringLiteral("all files (*)"));
    // Each recent folder once, then the start folder that the dialog adds itself.
    QCOMPARE(dialog.history(), (QStringList{QString::fromStdString(recent[0]), QString::fromStdString(recent[1]),
                                            QString::fromStdString(sample.string())}));
    // The side bar names the sample once rather than its experiments "1" and "2"; a folder that
    // is not numbered is offered itself.
    const QUrl sample_url = QUrl::fromLocalFile(QString::fromStdString(sample.string()));
    QCOMPARE(dialog.sidebarUrls().count(sample_url), 1);
    QVERIFY(!dialog.sidebarUrls().contains(QUrl::fromLocalFile(QString::fromStdString(recent[0]))));
    const FileDialog named(nullptr, choice, {(tmp / "spectra").string()});
    QVERIFY(named.sidebarUrls().contains(QUrl::fromLocalFile(QString::fromStdString((tmp / "spectra").string()))));

    for (const char* experiment : {"1", "2"}) {
      FileDialog open(nullptr, choice, {});
      open.selectFile(QString::fromStdString((sample / experiment).string()));
      open.accept();
      QCOMPARE(open.result(), int(QDialog::Accepted));
      QCOMPARE(open.chosen().toStdString(), (sample / experiment).string());
    }
    // A folder without data is gone into, as any other folder.
    FileDialog plain(nullptr, choice, {});
    plain.selectFile(QString::fromStdString((sample / "3").string()));
    plain.accept();
    QVERIFY(plain.result() != QDialog::Accepted);
    QCOMPARE(plain.directory().absolutePath().toStdString(), (sample / "3").string());
  }
};

int run_first_contact_tests(int argc, char** argv)
{
  FirstContactTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "first_contact_test.moc"
