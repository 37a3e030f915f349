// The main window: menus over the router, status panes, title, recent files, panels, and the
// platform services it offers the core.

#include "qt_tests.h"

#include "core/spectrum_ops.h"
#include "shell/qt/menu_layout.h"
#include "shell/qt/recent_files.h"

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolBar>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

using namespace vt;
using vt::test::FrameFixture;

namespace {

// Walks the menu depth first, adding each action and, through any submenu it opens, every nested
// action as well; the set keeps an action reached twice only once.
void collect_actions(QMenu* menu, std::set<QAction*>& out)
{
  for (QAction* a : menu->actions()) {
    out.insert(a);
    if (a->menu()) collect_actions(a->menu(), out);
  }
}

// Scans every message the platform has recorded for one that matches both the icon and the exact
// text, so order and repeats of messages do not matter.
bool saw_message(const QtPlatform& platform, Icon icon, const std::string& text)
{
  for (const auto& [i, t] : platform.shown_messages())
    if (i == icon && t == text) return true;
  return false;
}

} // namespace

class FrameTest : public QObject {
  Q_OBJECT

private slots:
  // Goes through every Action from 0 to action_count - 1 and checks three things: the frame has a
  // QAction exactly when the router wires the action and menu_place gives it a group other than
  // none; that QAction sits somewhere in its group's menu tree; and its text equals action_name.
  void menus_hold_exactly_the_wired_actions()
  {
    FrameFixture f;
    const Router& router = f.frame->document().router();
    for (std::size_t i = 0; i < action_count; ++i) {
      const auto a = static_cast<Action>(i);
      const MenuPlace place = menu_place(a);
      // An action that is wired but placed in no group must have no QAction, and an unwired action
      // must have none even when it has a group.
      const bool expected = router.wired(a) && place.group != MenuGroup::none;
      QAction* qa = f.frame->action(a);
      // Comparing the two booleans catches a missing menu item and a surplus one alike; the
      // action's name serves as the failure message.
      QVERIFY2((qa != nullptr) == expected, std::string(action_name(a)).c_str());
      if (!qa) continue;
      // In the menu of its group, under the router's name for it.
      std::set<QAction*> in_menu;
      collect_actions(f.frame->menu(place.group), in_menu);
      QVERIFY2(in_menu.count(qa) == 1, std::string(action_name(a)).c_str());
      // Qt shows a literal ampersand only when it is doubled, so every "&&" in the item text is
      // turned back into "&" before it is compared with the router's name.
      QCOMPARE(qa->text().replace(QStringLiteral("&&"), QStringLiteral("&")).toStdString(), std::string(action_name(a)));
    }
    // The toolbar carries the wired display buttons, in order.
    QList<QAction*> expected_buttons;
    // Unwired toolbar actions are skipped, so the expected list is toolbar_actions in its own
    // order without them; the whole list is compared, so an extra, missing or reordered button
    // fails.
    for (const auto a : toolbar_actions)
      if (router.wired(a)) expected_buttons << f.frame->action(a);
    QCOMPARE(f.frame->view_toolbar()->actions(), expected_buttons);
    // Without this check, a toolbar with nothing wired would pass because both lists would be
    // empty.
    QVERIFY(!expected_buttons.isEmpty());
  }

  // Each case gets a fresh fixture with the data set opened, triggers one menu action and runs its
  // check, so no case sees the state another case left behind.
  void menu_items_run_their_actions()
  {
    struct Case {
      Action action;
      std::function<void(FrameFixture&)> check;
    };
    const std::vector<Case> cases = {
      {Action::expand,
       [](FrameFixture& f) {
         // The region narrows to three quarters about its middle.
         const auto& v = f.ws().display;
         const auto& d = f.ws().data;
         // full is the product of the two data fields, and the displayed span PlotLeftHz -
         // PlotRightHz must be 0.75 of it to within one millionth; for full = 6000 the span must
         // be 4500 +- 0.006.
         const double full = d.F2Data.SW * d.F2Data.SF;
         QVERIFY(std::abs((v.PlotLeftHz - v.PlotRightHz) - 0.75 * full) < 1e-6 * full);
       }},
      {Action::toggle_units, [](FrameFixture& f) { QCOMPARE(int(f.ws().display.DisplayUnits), 0); }},
      {Action::show_simulated,
       [](FrameFixture& f) {
         // One trigger from the state the fixture starts in clears the flag, and the checkable
         // item must show the same state as the flag.
         QCOMPARE(int(f.ws().display.ShowSimulated), 0);
         QVERIFY(!f.frame->action(Action::show_simulated)->isChecked());
       }},
      {Action::em_ft_pk, [](FrameFixture& f) { QCOMPARE(f.frame->status_text(), QStringLiteral("EM + FT + PK complete")); }},
      {Action::lp_forward,
       [](FrameFixture& f) {
         QCOMPARE(f.frame->status_text(), QStringLiteral("LP processing complete"));
         // Besides the status text, LP forward leaves keep_fid set in the processing state.
         QVERIFY(f.ws().proc.keep_fid);
       }},
      {Action::lp_backward,
       [](FrameFixture& f) { QCOMPARE(f.frame->status_text(), QStringLiteral("LP (back) processing complete")); }},
      {Action::save_jdx,
       [](FrameFixture& f) {
         // Bruker data: spectrum.dx in the experiment's folder; Ctrl+S runs it.
         QVERIFY(std::filesystem::exists(f.ws().data.DataDir + "spectrum.dx"));
         QCOMPARE(f.frame->action(Action::save_jdx)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
       }},
    };
    for (const auto& c : cases) {
      FrameFixture f;
      // If the open fails, the test stops here, before the trigger can act on a workspace with no
      // data.
      QVERIFY(f.frame->open_path(f.fid.string()));
      QAction* qa = f.frame->action(c.action);
      QVERIFY2(qa, std::string(action_name(c.action)).c_str());
      // trigger() runs the action synchronously, so the check that follows sees its result at
      // once.
      qa->trigger();
      c.check(f);
      // A failing QVERIFY or QCOMPARE inside the lambda returns only from the lambda, so the loop
      // has to look for the failure itself; otherwise the remaining cases would run after it and
      // the cursor check would add noise.
      if (QTest::currentTestFailed()) return;
      // The wait cursor of the action is gone again.
      QVERIFY(QApplication::overrideCursor() == nullptr);
    }
  }

  void status_panes_show_idle_text_and_data_type()
  {
    FrameFixture f;
    // Before anything has run, the status pane holds the idle text, and the data type pane names
    // the default format together with the default simulation type.
    QCOMPARE(f.frame->status_text(), QStringLiteral("for Help, press F1"));
    QCOMPARE(f.frame->data_type_text(), QStringLiteral("Data Type: XwinNMR 1D,   Sim Type: NUMMRIT/DOR"));
    // Choosing the Varian format from the menu rewrites the data type pane, records an information
    // message and moves the check mark, so the format items act as one exclusive choice.
    f.frame->action(Action::format_varian)->trigger();
    QCOMPARE(f.frame->data_type_text(), QStringLiteral("Data Type: VARIAN 1D,   Sim Type: NUMMRIT/DOR"));
    QVERIFY(saw_message(f.frame->platform(), Icon::information, "data format changed to VARIAN"));
    QVERIFY(f.frame->action(Action::format_varian)->isChecked());
    QVERIFY(!f.frame->action(Action::format_bruker)->isChecked());

    // extra_settings is appended after the Default Folder line, so "Sim Mode=1" lands in
    // [Preferences] and switches the simulation type shown.
    FrameFixture dnmr("Sim Mode=1\n");
    QCOMPARE(dnmr.frame->data_type_text(), QStringLiteral("Data Type: XwinNMR 1D,   Sim Type: DNMR/MEXICO"));
  }

  void window_title_names_the_data_set()
  {
    FrameFixture f;
    // With no data loaded, the title uses "Untitled".
    QCOMPARE(f.frame->windowTitle(), QStringLiteral("Untitled - Veltrosan"));
    QVERIFY(f.frame->open_path(f.fid.string()));
    // Bruker data: the folder of the data set.
    QCOMPARE(f.frame->windowTitle().toStdString(), f.fid.parent_path().string() + "/ - Veltrosan");
  }

  void failed_open_is_reported()
  {
    FrameFixture f;
    // The path lies under a folder that does not exist, so open_path returns false, and the
    // failure is also reported as an error message.
    QVERIFY(!f.frame->open_path((f.tmp / "nothing" / "fid").string()));
    QVERIFY(saw_message(f.frame->platform(), Icon::error, "Could not load requested NMR data set"));
  }

  void recent_files_survive_the_program()
  {
    FrameFixture f;
    // Given relative to the current folder, kept as the full path.
    QVERIFY(f.frame->open_path(std::filesystem::relative(f.fid).string()));
    QCOMPARE(f.frame->recent_files().entries(), std::vector<std::string>{f.fid.string()});
    // make_frame destroys the first frame and builds a new one over the same settings file, so the
    // list can only come back by being read from disk.
    f.make_frame();
    QCOMPARE(f.frame->recent_files().entries(), std::vector<std::string>{f.fid.string()});
    // The other settings are still read from the same file.
    QCOMPARE(f.ws().live.auto_save, 0);
  }

  void recent_list_is_newest_first_without_repeats()
  {
    test::TempDir tmp;
    const auto file = tmp / "settings.ini";
    test::write_bytes(file, "[Preferences]\nDefault Folder=/data\n");
    {
      RecentFiles recent(file);
      // After /a through /e the list holds e, d, c, b, because it keeps four entries and /a, the
      // oldest, falls out; adding /c again moves it to the front instead of adding a copy, giving
      // c, e, d, b.
      for (const char* p : {"/a/fid", "/b/fid", "/c/fid", "/d/fid", "/e/fid", "/c/fid"}) QVERIFY(recent.add(p));
      // A line break would corrupt the file: such a path is not kept.
      QVERIFY(recent.add("/x\n[Preferences]\nAuto Save=0"));
      QCOMPARE(recent.entries(), (std::vector<std::string>{"/c/fid", "/e/fid", "/d/fid", "/b/fid"}));
    }
    // A second RecentFiles, built after the first one has gone out of scope, reads the same four
    // entries back from the file.
    const RecentFiles again(file);
    QCOMPARE(again.entries(), (std::vector<std::string>{"/c/fid", "/e/fid", "/d/fid", "/b/fid"}));
    const std::string text = test::read_text(file);
    // The key that was in the file before is still there, and no "Auto Save" key was written into
    // it by the rejected path.
    QVERIFY(text.find("Default Folder=/data") != std::string::npos);
    QVERIFY(text.find("Auto Save") == std::string::npos);
  }

  void panel_without_window_does_not_block_the_next_request()
  {
    // With a null factory, the process panel cannot be built: the first trigger only sets the
    // status text, and the second must neither claim that a panel is running nor leave the router
    // believing one is open.
    FrameFixture f;
    f.frame->set_window_factory(ShellWindow::process_panel, nullptr);
    QAction* start = f.frame->action(Action::start_processing_panel);
    QVERIFY(start);
    start->trigger();
    QCOMPARE(f.frame->status_text(), QStringLiteral("Process is not available in this build"));
    start->trigger();
    QVERIFY(!saw_message(f.frame->platform(), Icon::none, "Processing Panel Already Running"));
    QVERIFY(!f.frame->document().router().window_open(ShellWindow::process_panel));
  }

  void panel_factory_builds_one_window()
  {
    FrameFixture f;
    int built = 0;
    // The factory counts its calls and returns a Qt::Tool window parented to the frame, so the
    // frame owns it through Qt's parent chain.
    f.frame->set_window_factory(ShellWindow::process_panel, [&built](CMainFrame& frame, ShellWindow) {
      ++built;
      return new QWidget(&frame, Qt::Tool);
    });
    QAction* start = f.frame->action(Action::start_processing_panel);
    start->trigger();
    QWidget* panel = f.frame->shell_window(ShellWindow::process_panel);
    QVERIFY(panel && panel->isVisible());
    // A second trigger while the panel is open reuses it: the factory is still at one call, and
    // the "already running" message is recorded.
    start->trigger();
    QCOMPARE(built, 1);
    QVERIFY(saw_message(f.frame->platform(), Icon::none, "Processing Panel Already Running"));
    // Closing the panel through the frame empties its shell window slot.
    f.frame->close_panel(Panel::process);
    QVERIFY(f.frame->shell_window(ShellWindow::process_panel) == nullptr);
  }

  void modes_without_their_dialogs()
  {
    FrameFixture f;
    // Both dialogs get null factories, so neither mode can open its window.
    for (const auto w : {ShellWindow::phasing_dialog, ShellWindow::integration_dialog})
      f.frame->set_window_factory(w, nullptr);
    // The spectrum is opened and transformed first, so both modes act on processed data.
    f.open_and_process();
    // Phase mode is left again at once: nothing could apply or cancel it.
    f.frame->action(Action::phase_mode)->trigger();
    QVERIFY(!f.ws().phasing.active);
    QVERIFY(!f.frame->document().router().window_open(ShellWindow::phasing_dialog));
    // Integration mode lasts until its closing item.
    f.frame->action(Action::integrate)->trigger();
    QCOMPARE(int(f.ws().display.integral_mode), 1);
    QCOMPARE(f.frame->status_text(), QStringLiteral("Integration Mode"));
    f.frame->action(Action::close_integration)->trigger();
    QCOMPARE(int(f.ws().display.integral_mode), 0);
    QCOMPARE(f.frame->status_text(), QStringLiteral("for Help, press F1"));
  }

  void lists_open_in_a_text_window()
  {
    FrameFixture f;
    f.open_and_process();
    // Peaks are picked before they are listed, so the list has content.
    f.frame->action(Action::pick_peaks)->trigger();
    f.frame->action(Action::list_peaks)->trigger();
    QPlainTextEdit* viewer = nullptr;
    // Among all top-level widgets, only a text viewer parented to this frame counts; viewers
    // belonging to other frames are ignored.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QStringLiteral("text_viewer") && w->parent() == f.frame.get()) viewer = qobject_cast<QPlainTextEdit*>(w);
    QVERIFY(viewer);
    // The viewer shows exactly the list file written in the scratch folder that the fixture's
    // settings name.
    QCOMPARE(viewer->toPlainText().toStdString(), test::read_text(f.tmp / "scratch" / "peaks.lst"));
    // This guards against an empty viewer matching an empty file.
    QVERIFY(viewer->toPlainText().size() > 0);
  }

  void outside_programs_run_without_a_shell()
  {
    FrameFixture f;
    // run_program returns the program's exit code, or -1 when nothing was started.
    auto& platform = f.frame->platform();
    test::write_bytes(f.tmp / "in.txt", "line one\nline two\n");
    ProgramRun cat;
    cat.argv = {"cat"};
    // cat copies the stdin file to the stdout file, and the two texts are compared byte for byte.
    cat.stdin_file = f.tmp / "in.txt";
    cat.stdout_file = f.tmp / "out.txt";
    QCOMPARE(platform.run_program(cat), 0);
    QCOMPARE(test::read_text(f.tmp / "out.txt"), std::string("line one\nline two\n"));

    // Shell syntax in an argument is passed on as it stands.
    ProgramRun echo;
    // Each argv element reaches the program unchanged: echo joins them with single spaces, "$HOME"
    // stays unexpanded and ';' starts no second command, so no file named by the second argument
    // appears in the working folder.
    echo.argv = {"echo", "a b; touch pwned", "$HOME"};
    echo.working_dir = f.tmp.path();
    echo.stdout_file = f.tmp / "echo.txt";
    QCOMPARE(platform.run_program(echo), 0);
    QCOMPARE(test::read_text(f.tmp / "echo.txt"), std::string("a b; touch pwned $HOME\n"));
    QVERIFY(!std::filesystem::exists(f.tmp / "pwned"));

    ProgramRun failing;
    failing.argv = {"false"};
    // A program's own non-zero exit code is passed back as it is, 1 for false, unlike the -1 used
    // when nothing starts.
    QCOMPARE(platform.run_program(failing), 1);
    ProgramRun missing;
    missing.argv = {(f.tmp / "no-such-program").string()};
    // A program path that does not exist and an empty argv both give -1.
    QCOMPARE(platform.run_program(missing), -1);
    QCOMPARE(platform.run_program(ProgramRun{}), -1);

    // A folder whose name holds blanks, quotes and ';' is one argument, the working folder and
    // the place of a redirection alike; an input that cannot be opened starts nothing.
    const auto odd = f.tmp / "a dir; echo \"x\" 'y'";
    std::filesystem::create_directories(odd);
    ProgramRun pwd;
    pwd.argv = {"pwd"};
    pwd.working_dir = odd;
    pwd.stdout_file = odd / "out file";
    QCOMPARE(platform.run_program(pwd), 0);
    // pwd prints the working folder it was given, odd path included, and that output lands in the
    // file with a blank in its name.
    QCOMPARE(test::read_text(odd / "out file"), odd.string() + "\n");
    pwd.stdin_file = odd / "missing input";
    // With an input file that cannot be opened the result is -1 and no output is produced, even
    // though the same run succeeded before.
    QCOMPARE(platform.run_program(pwd), -1);
  }

  // The menu's DNMR3 and MEXICO runs start the exchange programs built beside the desktop program
  // and draw what they send back over the experimental spectrum.
  void dynamic_runs_work_end_to_end_from_the_menu()
  {
    // VT_GUI_PATH is the path of the desktop program; its folder becomes Module Folder, and Sim
    // Mode=1 selects the DNMR/MEXICO simulation type.
    const auto programs = std::filesystem::path(VT_GUI_PATH).parent_path();
    FrameFixture f("Sim Mode=1\nModule Folder=" + programs.string() + "\n");
    f.open_and_process();
    test::write_bytes(f.ws().work_dir / "spin_system",
                      "#\n\nAB rotor\n\nspecies=H\n1  2100.0  name=a\n1  2160.0  name=b\n\n\nj(a,b)  8.0\n\n\n"
                      "##$T2= 0.2\n##$RC[1][2]= 5\n##$MU= 1\n##$NCONFIG= 2\n##$PVEC2= 2 1 0 0 0\n\n");
    for (const Action a : {Action::run_dnmr, Action::run_mexico}) {
      // The simulated spectrum is released before each run, so present() proves that this run
      // produced it.
      f.ws().data.SimSpec.release();
      f.frame->action(a)->trigger();
      QCOMPARE(f.frame->status_text(),
               a == Action::run_dnmr ? QStringLiteral("DNMR Simulation Finished") : QStringLiteral("MEXICO Simulation Finished"));
      const DataSet& d = f.ws().data;
      QVERIFY(d.SimSpec.present());
      // The calculated spectrum has as many points as the experimental spectrum it is drawn over.
      QCOMPARE(d.SimSpec.size(), d.SpecRe.size());
      // The tallest calculated point lies on an inner line of the AB quartet: 2130 Hz -+ (D - J) / 2
      // with D = sqrt(60^2 + 8^2).
      const auto sim = d.SimSpec.span();
      const auto top = std::max_element(sim.begin(), sim.end()) - sim.begin();
      const double hz = hz_of_point(d, top);
      // D = sqrt(3600 + 64) = sqrt(3664), about 60.53, so inner = (60.53 - 8) / 2, about 26.27,
      // and the top must lie within 0.5 Hz of about 2103.73 or 2156.27 Hz.
      const double inner = (std::sqrt(60.0 * 60.0 + 8.0 * 8.0) - 8.0) / 2.0;
      QVERIFY2(std::fabs(std::fabs(hz - 2130.0) - inner) < 0.5, std::to_string(hz).c_str());
      // For both programs, the tallest point is expected to be exactly 10,000,000.
      QCOMPARE(*std::max_element(sim.begin(), sim.end()), 10'000'000);
    }
  }

  void file_filters_match_names_without_a_dot()
  {
    // The "*.*" pattern becomes "*", so names without a dot are matched too, while a pattern with
    // an extension passes through unchanged.
    QCOMPARE(qt_file_filter("all files (*.*)"), std::string("all files (*)"));
    QCOMPARE(qt_file_filter("JCAMP DX files (*.dx)"), std::string("JCAMP DX files (*.dx)"));
  }
};

// Runs every private slot of FrameTest; QTest::qExec returns the number of failed tests, which
// main adds to the other files' totals.
int run_frame_tests(int argc, char** argv)
{
  FrameTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "frame_test.moc"
