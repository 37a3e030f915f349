// Spectral fitting closed in the desktop: a spin system built in the dialogs, lines assigned with
// the transition cursor, the fit run from the Simulation panel, and the user's own spin_system
// file kept on every desktop path that runs a simulation.

#include "qt_tests.h"

#include "dnmr/compare.h"
#include "shell/qt/dialogs_parameters.h"
#include "shell/qt/dialogs_simulation.h"
#include "shell/qt/view_input.h"
#include "sim/line_list.h"
#include "sim/spin_system.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace vt;
using vt::test::FrameFixture;

namespace {

// Drives the desktop frame through a complete spectral fit, and checks that desktop simulation
// runs leave a user's spin_system file untouched. Small helpers find widgets by object name, then
// fill, tick or click them, and fail the test when a name is missing. run_cli starts the
// command-line program that sits beside the GUI executable, and cli_parameters reads its fitted
// values back by name. The fit test needs its steps in this order: open and process the FID, pick
// peaks, enter shifts and couplings, calculate, assign every line, fit, then load the fitted
// values before the next round.
template <typename T = QWidget>
T* named(QWidget* parent, const QString& name)
{
  return parent ? parent->findChild<T*>(name) : nullptr;
}

void fill(QDialog& d, const QString& name, const QString& text)
{
  auto* edit = named<QLineEdit>(&d, name);
  // A failed QVERIFY2 returns only from this helper, so the calling test goes on after a missing
  // field; Qt still records the failure.
  QVERIFY2(edit, qPrintable(name));
  edit->setText(text);
}

void tick(QDialog& d, const QString& name)
{
  auto* box = named<QCheckBox>(&d, name);
  QVERIFY2(box, qPrintable(name));
  box->setChecked(true);
}

void press(QWidget* panel, const char* button)
{
  // The panel's buttons are found by object name, so "NUMMRIT" and "Chi Squared" must be their
  // object names as well as their labels.
  auto* b = named<QPushButton>(panel, QString::fromLatin1(button));
  QVERIFY2(b, button);
  b->click();
}

// "name  value +/- error" lines of veltrosan-cli sim, by name.
std::map<std::string, double> cli_parameters(const std::string& out)
{
  // Only lines containing "+/-" count. The first field is taken as the name and the second as the
  // value. A line such as "shift(H3)  2121.0 +/- 0.01" stores 2121.0 under "shift(H3)". A line
  // whose second field is not a number is skipped, and a repeated name keeps its last value.
  std::map<std::string, double> values;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find("+/-") == std::string::npos) continue;
    std::istringstream fields(line);
    std::string name;
    double value = 0.0;
    if (fields >> name >> value) values[name] = value;
  }
  return values;
}

std::string run_cli(const QStringList& args)
{
  // The command-line program is looked for in the directory of the GUI binary named by
  // VT_GUI_PATH.
  const auto cli = std::filesystem::path(VT_GUI_PATH).parent_path() / "veltrosan-cli";
  QProcess p;
  p.start(QString::fromStdString(cli.string()), args);
  // The wait is up to 120 s. A timeout, a crash or a nonzero exit code all give an empty string,
  // which parses to an empty map and fails the size check further down.
  if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
  return p.readAllStandardOutput().toStdString();
}

double rms_over_display(Workspace& ws)
{
  const auto fit = compare_simulation(ws.data, ws.display.PlotLeftHz, ws.display.PlotRightHz, ws.platform);
  // -1 stands for no comparison, so a later check that wants a positive RMS fails when nothing
  // could be compared.
  return fit ? fit->rms : -1.0;
}

// The two-group file the user wrote by hand.
const char* const hand_written =
  "# optimize=no linewidth=1.0\n\nAB by hand\n\nspecies=1H\n1  2412.4  name=A\n1  2121.0  name=X\n\n\nj(A,X)  7.0\n\n\n";

} // namespace

// Each private slot is one test case, run in turn by QTest::qExec.
class SimulationFitTest : public QObject {
  Q_OBJECT

private slots:
  void aspirin_fit_done_in_the_desktop()
  {
    FrameFixture f;
    auto& ws = f.ws();
    QVERIFY(f.frame->open_path(f.fid.string()));
    f.frame->run_command_line("efp");
    f.frame->run_command_line("apk");
    f.paint();
    const double sf = ws.data.F2Data.SF;
    // ppm times SF gives Hz, and column_of maps Hz to a view column. Its optional is dereferenced
    // unchecked, so the ppm must lie inside the displayed region.
    const auto x_of = [&](double ppm) { return static_cast<int>(std::lround(*column_of(ws, ppm * sf))); };

    // The aromatic region between two cursors, and a picking minimum that takes its peaks.
    QTest::mouseClick(&f.view(), Qt::LeftButton, {}, QPoint(x_of(8.3), 200));
    // Two clicks set both cursors, and zoom then narrows the display to the region between them.
    QTest::mouseClick(&f.view(), Qt::LeftButton, {}, QPoint(x_of(6.9), 200));
    f.frame->run_action(Action::zoom);
    {
      ProcessingParametersDialog d(ws, f.frame.get());
      auto* minimum = named<QDoubleSpinBox>(&d, QStringLiteral("Peak pick minimum int:"));
      QVERIFY(minimum);
      // The picking minimum is set through the dialog rather than on the workspace, so the
      // dialog's accept path is what stores it.
      minimum->setValue(0.02);
      d.accept();
    }
    f.frame->run_action(Action::pick_peaks_in_region);
    // Sixteen or more peaks are needed so that every calculated line has a picked peak near it to
    // be assigned to.
    QVERIFY(ws.peaks.count >= 16);

    // H3 .. H6 of the ring, the middles of their multiplets read off the spectrum.
    f.frame->run_action(Action::start_simulation_panel);
    QWidget* panel = f.frame->shell_window(ShellWindow::simulation_panel);
    QVERIFY(panel);
    {
      ShiftsDialog d(ws, f.frame.get());
      const char* names[] = {"H3", "H4", "H5", "H6"};
      const double ppm[] = {7.067, 7.526, 7.279, 8.037};
      for (int g = 1; g <= 4; ++g) {
        const QString n = QString::number(g);
        fill(d, "label " + n, "1");
        fill(d, "name " + n, names[g - 1]);
        fill(d, "species " + n, "1H");
        // The shift is entered in Hz with one decimal: ppm times the spectrometer frequency.
        fill(d, "shift " + n, QString::number(ppm[g - 1] * sf, 'f', 1));
        tick(d, "vary " + n);
      }
      d.accept();
      QCOMPARE(d.result(), int(QDialog::Accepted));
    }
    {
      CouplingsDialog d(ws, 'J', f.frame.get());
      const std::pair<const char*, const char*> j[] = {{"1,2", "8"}, {"1,3", "1"}, {"1,4", "0.5"},
                                                       {"2,3", "7.5"}, {"2,4", "1.5"}, {"3,4", "8"}};
      for (const auto& [pair, value] : j) fill(d, QStringLiteral("value ") + pair, value);
      // Five of the six couplings vary; 1,4 at 0.5 Hz is held fixed.
      for (const char* pair : {"1,2", "1,3", "2,3", "2,4", "3,4"}) tick(d, QStringLiteral("vary ") + pair);
      d.accept();
      QCOMPARE(d.result(), int(QDialog::Accepted));
    }
    const auto set_options = [&](const char* optimize) {
      SimParametersDialog d(ws, f.frame.get());
      fill(d, "option value 1", optimize);
      fill(d, "option value 4", "1.0");  // linewidth
      d.accept();
    };
    set_options("no");
    // Four varied shifts plus five varied couplings give the 9 parameters. The command-line output
    // is later expected to hold exactly 9 values as well.
    QCOMPARE(ws.sim.param_count, 9);

    // Calculate, assign every line with the cursor and "A" (stepping left through the list), fit,
    // load the fitted values: twice, as the first guesses put some lines nearer a neighbour's
    // peak than their own.
    const auto cli_dir = f.tmp / "cli";
    double rms_before = 0.0;
    for (int round = 1; round <= 2; ++round) {
      // Each round first calculates without optimizing, so the line list and its frequencies come
      // from the current parameters.
      set_options("no");
      press(panel, "NUMMRIT");
      QCOMPARE(f.frame->status_text(), QStringLiteral("Simulation Finished"));
      const std::vector<CalculatedLine> lines = load_line_list(ws);
      QCOMPARE(lines.size(), std::size_t(32));
      // rms_before comes from the first calculation, made from the hand-entered guesses.
      if (round == 1) rms_before = rms_over_display(ws);

      f.paint();
      // The cursor starts at 0, and each Left press moves it up by one, so after i presses it
      // points at list entry i.
      ws.display.transition_cursor = 0;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) QTest::keyClick(&f.view(), Qt::Key_Left);
        QCOMPARE(ws.display.transition_cursor, static_cast<std::int32_t>(i));
        QTest::keyClick(&f.view(), Qt::Key_A);
        const std::string shown = f.frame->status_text().toStdString();
        // rfind with position 0 is a starts-with test: the read-out must begin with this line's
        // own number and the assigned frequency.
        QVERIFY2(shown.rfind("trans. # " + std::to_string(lines[i].number) + "    as. freq = ", 0) == 0, shown.c_str());
      }
      for (const CalculatedLine& l : load_line_list(ws))
        QVERIFY(l.assigned_hz != 0.0 && std::abs(l.assigned_hz - l.hz) < 2.0);

      set_options("yes");
      if (round == 2) {
        // The inputs of the final fit, as the run reads them, for the command-line program.
        std::filesystem::create_directories(cli_dir);
        // The files are copied only in round 2, just before the final fitting run, so the
        // command-line run reads the same inputs. copy_file without options throws when the target
        // exists, so copying in both rounds would fail.
        for (const char* file : {"spin_system", "asn_trans"}) std::filesystem::copy_file(f.tmp / file, cli_dir / file);
      }
      press(panel, "NUMMRIT");
      QCOMPARE(f.frame->status_text(), QStringLiteral("Simulation Finished"));
      QVERIFY(ws.sim.fitted.present);
      f.frame->run_action(Action::load_optimized);
      // Exact equality holds because load_optimized copies the fitted shifts into the system
      // unchanged.
      for (int g = 1; g <= 4; ++g) QCOMPARE(ws.sim.system().groups[g].shift, ws.sim.fitted.shift[g]);
    }
    const FittedParameters fitted = ws.sim.fitted;
    QVERIFY2(fitted.rms < 0.3, std::to_string(fitted.rms).c_str());
    const double expected[] = {2121.0, 2258.6, 2184.9, 2412.2};  // Hz, of the resolved multiplets
    // Each fitted shift must lie within 0.5 Hz of the centre read off its resolved multiplet.
    for (int g = 1; g <= 4; ++g) QVERIFY2(std::abs(fitted.shift[g] - expected[g - 1]) < 0.5, std::to_string(fitted.shift[g]).c_str());
    QVERIFY(std::abs(fitted.J[1][2] - 7.9) < 0.3 && std::abs(fitted.J[3][4] - 7.75) < 0.3);

    // The optimized parameters calculated: the two traces agree.
    set_options("no");
    press(panel, "NUMMRIT");
    // This is the same display-region comparison as rms_before, now made with the fitted
    // parameters.
    const double rms_after = rms_over_display(ws);
    // Both spectra scaled to their largest point over the region: within a tenth or so.
    QVERIFY2(rms_after > 0.0 && rms_after < 0.15, (std::to_string(rms_before) + " -> " + std::to_string(rms_after)).c_str());
    press(panel, "Chi Squared");
    const auto& shown = f.frame->platform().shown_messages();
    QVERIFY(!shown.empty() && shown.back().first == Icon::information);
    char rms_text[40];
    // %f prints six decimals, so the message must carry the RMS in exactly this form.
    std::snprintf(rms_text, sizeof rms_text, "   RMS = %f", rms_after);
    QVERIFY2(shown.back().second.find(rms_text) != std::string::npos, shown.back().second.c_str());
    std::printf("aspirin fit: RMS %.4f Hz after %d iterations (%s); display RMS %.4f -> %.4f\n", fitted.rms,
                fitted.iterations, fitted.outcome.c_str(), rms_before, rms_after);
    for (int g = 1; g <= 4; ++g)
      std::printf("  shift(%s) = %.4f Hz = %.4f ppm\n", ws.sim.system().groups[g].name.c_str(), fitted.shift[g],
                  fitted.shift[g] / sf);

    // The same input through veltrosan-cli gives the same fit.
    std::filesystem::create_directories(f.tmp / "cli-data");
    const auto copy = test::copy_shared_data("bruker/aspirin-1h", f.tmp / "cli-data");
    const std::string out =
      run_cli({"sim", "--workdir", QString::fromStdString(cli_dir.string()), "--data",
               QString::fromStdString((copy / "1" / "fid").string()), "--cmd", "efp; apk", "--no-autosave"});
    const auto cli = cli_parameters(out);
    QVERIFY2(cli.size() == 9, out.c_str());
    for (int g = 1; g <= 4; ++g) {
      const std::string name = "shift(" + ws.sim.system().groups[g].name + ")";
      // The command-line fit must match the desktop fit to 1e-3 Hz for every shift.
      QVERIFY2(cli.count(name) && std::abs(cli.at(name) - fitted.shift[g]) < 1e-3, name.c_str());
    }
    // Either order of the pair name is accepted in the coupling's label.
    QVERIFY(cli.count("J(H3,H4)") || cli.count("J(H4,H3)"));
  }

  // Runs one simulation through each desktop path and requires the hand-written file afterwards
  // byte for byte. Each path must also finish and load the file's system into memory.
  void desktop_runs_never_replace_a_hand_written_spin_system()
  {
    struct Case {
      const char* name;
      std::function<void(CMainFrame&)> run;
    };
    const std::vector<Case> cases = {
      {"command word sim", [](CMainFrame& frame) { frame.run_command_line("sim"); }},
      {"menu Run NUMMRIT Simulation", [](CMainFrame& frame) { frame.action(Action::run_nummrit)->trigger(); }},
      {"panel NUMMRIT",
       [](CMainFrame& frame) {
         frame.run_action(Action::start_simulation_panel);
         press(frame.shell_window(ShellWindow::simulation_panel), "NUMMRIT");
       }},
    };
    for (const auto& c : cases) {
      // A fresh fixture for each case, so no path sees the files or state left by another.
      FrameFixture f;
      f.open_and_process();
      // The file is written after processing, so the run starts from the hand-written file as it
      // stands on disk.
      test::write_bytes(f.tmp / "spin_system", hand_written);
      c.run(*f.frame);
      QVERIFY2(test::read_text(f.tmp / "spin_system") == hand_written, c.name);
      QVERIFY2(f.frame->status_text() == QStringLiteral("Simulation Finished"), c.name);
      // The two one-proton groups of the hand-written system give four calculated lines.
      QVERIFY2(load_line_list(f.ws()).size() == 4 && f.ws().data.SimSpec.present(), c.name);
      // The file's system is now in memory: the dialogs show it.
      QCOMPARE(f.ws().sim.system().groups[1].name, std::string("A"));
    }
  }
};

int run_simulation_fit_tests(int argc, char** argv)
{
  // This runs every private slot of the test object with the given command-line arguments.
  SimulationFitTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "simulation_fit_test.moc"
