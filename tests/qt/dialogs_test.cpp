// The panels and dialogs: the requests their buttons send, single instances, the phasing
// dialog's arithmetic and preview, the command window, and the modal parameter dialogs.

#include "qt_tests.h"

#include "proc1d/commands.h"
#include "proc1d/kernels.h"
#include "shell/command_line.h"
#include "shell/qt/dialogs.h"
#include "shell/qt/dialogs_2d.h"
#include "shell/qt/dialogs_exchange.h"
#include "shell/qt/dialogs_panels.h"
#include "shell/qt/dialogs_parameters.h"
#include "shell/qt/dialogs_simulation.h"
#include "sim/spin_file.h"
#include "sim/spin_system.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

using namespace vt;
using vt::test::FrameFixture;

namespace {

// --- Requests as the router receives them ---

struct Request {
  // The router action that handled one button press. Equality compares both the action and the
  // code, so two buttons that send the same code to different actions stay distinct in a
  // comparison.
  Action action;
  int code;
  // The defaulted comparison lets a whole log be checked against an expected vector with a single
  // ==, as the panel and slider tests do with one-element and two-element lists.
  bool operator==(const Request&) const = default;
};

// The log is a function-local static so that handlers with no captured state can reach it. It
// lives for the whole test run, so every test that reads it must clear it first; record_everything
// and the case loop below both do.
std::vector<Request>& requests()
{
  static std::vector<Request> r;
  return r;
}

template <std::size_t I>
void record(Router&, int code)
{
  requests().push_back({static_cast<Action>(I), code});
}

// The pack expansion builds an array in which entry i is record<i>. Because the pack comes from
// make_index_sequence<action_count>, the array has exactly one handler per action, in action
// order.
template <std::size_t... I>
constexpr std::array<Router::Handler, action_count> recorders(std::index_sequence<I...>)
{
  return {record<I>...};
}

// Every action of the router only records its request from now on.
void record_everything(Router& router)
{
  // The array is built at compile time. It is static, so the handlers it holds outlive this call.
  static constexpr auto handlers = recorders(std::make_index_sequence<action_count>());
  // This replaces every handler, including any a test set earlier. A test that wants one action to
  // do real work must call set_handler after this, as the integration, 2D panel and progress bar
  // tests do.
  for (std::size_t i = 0; i < action_count; ++i) router.set_handler(static_cast<Action>(i), handlers[i]);
  // The log is cleared so that requests recorded by an earlier test or an earlier step cannot
  // satisfy this one's checks.
  requests().clear();
}

// Renders the log for failure messages: each request as its action's name and its code, followed
// by "; ". A mismatch then shows every request actually sent, in order.
std::string describe(const std::vector<Request>& r)
{
  std::string text = "requests: ";
  for (const auto& q : r) text += std::string(action_name(q.action)) + " " + std::to_string(q.code) + "; ";
  return text;
}

// --- Widgets ---

template <typename T = QWidget>
T* child(QWidget* parent, const QString& name)
{
  // A null parent gives null instead of a crash, so a window that failed to open shows up as a
  // failed QVERIFY in the caller. findChild searches all descendants by object name, so the first
  // match found is the one returned.
  return parent ? parent->findChild<T*>(name) : nullptr;
}

// Clicks the button with this object name. The QVERIFY2 below returns only from press, not from
// the test that called it, so a caller that goes on afterwards must check QTest::currentTestFailed
// itself.
void press(QWidget* parent, const QString& name)
{
  auto* b = child<QAbstractButton>(parent, name);
  QVERIFY2(b, qPrintable(name));
  // click() emits the button's signals immediately, so the request it sends has already been
  // handled by the time press returns.
  b->click();
}

// Open, visible windows of one class over the frame (closed ones may wait for deletion).
template <typename T>
int open_windows(CMainFrame& frame)
{
  // Only visible windows are counted, so a closed window that is still a child, waiting to be
  // deleted, does not add to the total. findChildren is recursive, so T windows nested deeper also
  // count.
  int n = 0;
  for (T* w : frame.findChildren<T*>())
    if (w->isVisible()) ++n;
  return n;
}

// Searches every message the platform has recorded, not just the last one, so a match stays true
// after later messages. Tests that need exactly one message also compare the count.
bool saw_message(const QtPlatform& platform, Icon icon, const std::string& text)
{
  // A message matches only when both its icon and its exact text are equal to the ones asked for.
  for (const auto& [i, t] : platform.shown_messages())
    if (i == icon && t == text) return true;
  return false;
}

// Acts on the modal dialogs of an interactive frame as they open, one step each, in order.
// Whatever a step does, the dialog does not stay open: a failing step cannot hang the test.
class ModalDriver {
public:
  using Step = std::function<void(QWidget*)>;

  // The timer starts at construction, so the driver must exist before the call that opens the
  // first modal dialog. The timer keeps firing inside the dialog's own event loop, and poll runs
  // there.
  explicit ModalDriver(std::vector<Step> steps) : steps_(std::move(steps))
  {
    // The lambda captures this. The timer is a member, so the connection cannot outlive the
    // driver.
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    // Polling every 10 ms means a step runs shortly after a modal dialog starts waiting for input.
    timer_.start(10);
  }

  // Tests compare this with the number of steps given, to prove that every expected dialog
  // actually opened.
  std::size_t steps_taken() const { return taken_; }
  // Counts modal widgets that appeared after all steps were used; each one was closed without a
  // step. A driver built with no steps proves that no dialog opened when this stays zero.
  int unexpected() const { return unexpected_; }

private:
  // Runs at most one step for each newly active modal widget, then makes sure that widget does not
  // stay open.
  void poll()
  {
    // Only the topmost modal widget is acted on; plain windows and non-modal panels are ignored.
    QWidget* w = QApplication::activeModalWidget();
    // busy_ stops re-entry while a step is still running, for example while it waits in a nested
    // message box loop. last_ keeps one dialog from being handled twice while it is still closing.
    // last_ is a QPointer, so it reads null once that widget is deleted, and a new dialog at the
    // same address is still seen.
    if (!w || busy_ || w == last_.data()) return;
    busy_ = true;
    last_ = w;
    // A step may delete its dialog. The guard then reads null, and the close below is skipped
    // instead of touching a freed widget.
    QPointer<QWidget> guard(w);
    // Steps are used in the order dialogs open. taken_ advances before the step runs, so a step
    // that fails part way still counts as taken.
    if (taken_ < steps_.size())
      steps_[taken_++](w);
    else
      ++unexpected_;
    // If the step left the dialog open and still modal (for example, a QVERIFY returned before the
    // step accepted it), the dialog is rejected, or closed if it is not a QDialog. Its exec() then
    // returns and the test goes on.
    if (guard && QApplication::activeModalWidget() == guard.data()) {
      if (auto* d = qobject_cast<QDialog*>(guard.data()))
        d->reject();
      else
        guard->close();
    }
    // Cleared only after the dialog has been dealt with, so the next poll can act on the next
    // modal widget.
    busy_ = false;
  }

  // One step per expected dialog, in the order the dialogs will open.
  std::vector<Step> steps_;
  std::size_t taken_ = 0;
  int unexpected_ = 0;
  bool busy_ = false;
  // A weak reference to the last widget handled; it never keeps that widget alive.
  QPointer<QWidget> last_;
  // Declared last, so it is destroyed first: the timer stops before steps_ and the other members
  // its lambda uses are gone.
  QTimer timer_;
};

// A widget that is not a QDialog is left alone here; the driver then closes it after the step.
void accept_dialog(QWidget* w)
{
  if (auto* d = qobject_cast<QDialog*>(w)) d->accept();
}

// Passes only for a QMessageBox showing exactly this text. On failure the QVERIFY returns early,
// and the driver still closes the box.
void accept_box(QWidget* w, const QString& text)
{
  auto* box = qobject_cast<QMessageBox*>(w);
  QVERIFY(box);
  QCOMPARE(box->text(), text);
  box->accept();
}

// Every value the 2D processing sheet edits, in page order.
std::vector<double> sheet_2d_fields(const Workspace& ws)
{
  // Every field is flattened to a double, so the whole sheet can be compared with one == and a
  // mismatch located by its index. The order here must match the expected list in
  // sheet_2d_round_trips_every_field.
  const auto& d = ws.data;
  const auto& s = ws.proc;
  const auto& h = s.hogwash;
  std::vector<double> v;
  // F2 first, then F1, eleven values each. Comparing the pointer against F1Proc picks the
  // per-dimension values that live outside the Proc records, such as the sine shift, the
  // first-point factor and the acquisition SF.
  for (const auto* r : {&d.F2Proc, &d.F1Proc}) {
    const bool f1 = r == &d.F1Proc;
    // Both the processing SF (r->SF) and the acquisition SF are listed, so a change of reference
    // frequency has to reach both to pass. The round-trip test expects 400.0 twice for F2 and
    // 100.5 twice for F1.
    v.insert(v.end(), {double(r->SI), double(r->WDW), double(r->LB), double(r->GB),
                       f1 ? d.F1SineShift : d.F2SineShift, double(r->PH_mod), double(r->PHC0), double(r->PHC1),
                       f1 ? s.f1_first_point : s.f2_first_point, r->SF, f1 ? d.F1Data.SF : d.F2Data.SF});
  }
  // The F2 linear prediction values come from the lp_back_* fields and lp_method. Indices 22 to 26
  // of the vector.
  v.insert(v.end(), {double(s.f2_lp_mode), double(s.lp_back_coefficients), double(s.lp_back_input),
                     double(s.lp_back_predicted), double(s.lp_method)});
  // The F1 linear prediction values and the rest of F1: eleven values, indices 27 to 37, ending
  // with MC2 and the axis scale.
  v.insert(v.end(), {double(s.f1_lp_mode), double(s.f1_lp_coefficients), double(s.f1_lp_predicted),
                     double(s.f1_lp_input), s.f1_lp_cutoff, double(s.f1_lp_method), double(s.f1_lp_type),
                     double(s.f1_lp_reflect_roots), double(s.f1_reverse), double(d.F1Proc.MC2), s.f1_tecmag_scale});
  // Five HOGWASH F1 values close the list, making 43 values in all, the length of the expected
  // list.
  v.insert(v.end(), {h.f1_gain, h.f1_threshold, double(h.f1_mask_width), h.f1_reconstruction_linewidth_hz,
                     double(h.f1_shape)});
  return v;
}

// Each page is looked up by object name; the tests pass the same strings they check as tab texts.
QWidget* page_2d(QDialog& sheet, const char* name)
{
  return child(&sheet, QString::fromLatin1(name));
}

// Box is QSpinBox or QDoubleSpinBox. setValue clamps a value outside the box's range to its
// nearest limit, so the value set can differ from the value passed.
template <typename Box, typename V>
void set_box(QWidget* page, const char* label, V value)
{
  auto* box = child<Box>(page, QString::fromLatin1(label));
  QVERIFY2(box, label);
  box->setValue(value);
}

// Frequency of the middle point of the spectrum, a little inside it so that it truncates to it.
double middle_point_hz(const Workspace& ws)
{
  const auto& d = ws.data;
  return d.F2LeftHz - (d.F2Data.SI / 2 + 0.25) * d.F2HzPerPoint;
}

} // namespace

// Each private slot is one test case. Each builds its own FrameFixture, so apart from the shared
// request log and the static in the integration test, no state carries from one slot to the next.
class DialogsTest : public QObject {
  Q_OBJECT

private slots:
  void process_panel_stores_its_values_and_reloads_after_edit()
  {
    FrameFixture f;
    f.open_and_process();
    Router& router = f.frame->document().router();
    // The menu action opens the panel; shell_window then returns it by the ShellWindow key.
    f.frame->action(Action::start_processing_panel)->trigger();
    auto* panel = qobject_cast<ProcessPanel*>(f.frame->shell_window(ShellWindow::process_panel));
    QVERIFY(panel && panel->isVisible());
    QVERIFY(child<QRadioButton>(panel, QStringLiteral("window Lorentzian"))->isChecked());
    QVERIFY(child<QRadioButton>(panel, QStringLiteral("phasing None"))->isChecked());
    auto* lb = child<QDoubleSpinBox>(panel, QStringLiteral("LB"));
    auto* gb = child<QDoubleSpinBox>(panel, QStringLiteral("GB"));
    // The spin box holds a double; converting to float compares at the precision LB is stored
    // with.
    QCOMPARE(float(lb->value()), f.ws().data.F2Proc.LB);

    // "Process" takes the panel's choices; the window really used the LB typed here.
    lb->setValue(-1.5);
    // Values typed into the boxes are not stored until a button sends its request.
    gb->setValue(0.25);
    press(panel, QStringLiteral("window Lorentz to Gauss (GM)"));
    press(panel, QStringLiteral("phasing Last Constants"));
    press(panel, QStringLiteral("Process"));
    const auto& d = f.ws().data;
    // Process stores the typed LB and GB into F2Proc; F2Data.LB then shows that the transform
    // really used -1.5.
    QCOMPARE(d.F2Proc.LB, -1.5f);
    QCOMPARE(d.F2Proc.GB, 0.25f);
    QCOMPARE(d.F2Data.LB, -1.5f);
    QCOMPARE(f.ws().proc.process_window, std::int32_t(process_window_gm));
    QCOMPARE(f.ws().proc.process_phasing, std::int32_t(process_phasing_last_constants));
    QCOMPARE(f.frame->status_text(), QStringLiteral("Processing complete"));

    // "Edit Parameters" shows LB and GB as the parameter dialog left them.
    router.set_handler(Action::processing_parameters_1d, [](Router& r, int) {
      r.workspace().data.F2Proc.LB = 7.25f;
      r.workspace().data.F2Proc.GB = 0.5f;
    });
    press(panel, QStringLiteral("Edit Parameters"));
    QCOMPARE(lb->value(), 7.25);
    QCOMPARE(gb->value(), 0.5);

    // Closing forgets the panel; a new one starts from the stored choices.
    panel->close();
    // The router no longer tracks the panel once it is closed, so the next start request creates a
    // new one.
    QVERIFY(!router.window_open(ShellWindow::process_panel));
    f.frame->action(Action::start_processing_panel)->trigger();
    auto* again = qobject_cast<ProcessPanel*>(f.frame->shell_window(ShellWindow::process_panel));
    // A different panel object proves that the GM window and the Last Constants phasing come from
    // the stored settings, not from a reused widget.
    QVERIFY(again && again != panel);
    QVERIFY(child<QRadioButton>(again, QStringLiteral("window Lorentz to Gauss (GM)"))->isChecked());
    QVERIFY(child<QRadioButton>(again, QStringLiteral("phasing Last Constants"))->isChecked());
  }

  void panel_buttons_send_their_requests()
  {
    // One button press: the window it belongs to, the button's object name, the single request
    // expected, and whether the window should end up closed.
    struct Case {
      ShellWindow window;
      QString button;  // object name; empty: the window's close box
      Request expected;
      // True when the press must leave the window closed both on screen and in the router's
      // record.
      bool closes;
    };
    // The cases are grouped by window. A window left open by one case is reused by the next, so
    // the order matters.
    std::vector<Case> cases = {
      {ShellWindow::process_panel, "Process", {Action::process_panel, 2}, false},
      {ShellWindow::process_panel, "Edit Parameters", {Action::processing_parameters_1d, 3}, false},
      {ShellWindow::process_panel, "", {Action::process_panel_closed, 1}, true},
      {ShellWindow::phasing_dialog, "+ 180", {Action::phase_preview, 5}, false},
      {ShellWindow::phasing_dialog, "- 180", {Action::phase_preview, 5}, false},
      {ShellWindow::phasing_dialog, "Apply and Exit", {Action::apply_phase, 1}, true},
      {ShellWindow::phasing_dialog, "Cancel", {Action::cancel_phase, 2}, true},
      {ShellWindow::phasing_dialog, "", {Action::cancel_phase, 2}, true},
      {ShellWindow::integration_dialog, "*2", {Action::integrals_double, 2}, false},
      {ShellWindow::integration_dialog, "/2", {Action::integrals_half, 3}, false},
      {ShellWindow::integration_dialog, "Calibrate", {Action::calibrate_integrals, 4}, false},
      {ShellWindow::integration_dialog, "Delete", {Action::delete_current_integral, 7}, false},
      {ShellWindow::integration_dialog, "List", {Action::list_integrals, 8}, false},
      {ShellWindow::integration_dialog, "Read", {Action::read_integrals, 9}, false},
      {ShellWindow::integration_dialog, "Close", {Action::close_integration, 5}, true},
      {ShellWindow::integration_dialog, "", {Action::close_integration, 5}, true},
      {ShellWindow::baseline_dialog, "Return", {Action::leave_baseline_points, 1}, true},
      {ShellWindow::baseline_dialog, "", {Action::leave_baseline_points, 1}, true},
      {ShellWindow::command_window, "", {Action::command_line_closed, 99999}, true},
      {ShellWindow::stacked_traces_panel, "", {Action::stacked_traces_closed, 999}, true},
    };
    // The stacked traces panel's buttons "stack 1" to "stack 19" each send their own number as the
    // code; for example, "stack 7" sends stacked_traces_step 7.
    for (int code = 1; code <= 19; ++code)
      cases.push_back({ShellWindow::stacked_traces_panel, QStringLiteral("stack %1").arg(code),
                       {Action::stacked_traces_step, code}, false});
    // The Simulation panel: each button's request code and the action it names.
    const std::vector<std::pair<const char*, Request>> buttons_sim = {
      {"NUMMRIT", {Action::panel_nummrit, 1}},   {"DNMR3", {Action::panel_dnmr3, 2}},
      {"MEXICO", {Action::panel_mexico, 3}},     {"Assign", {Action::assign_line, 4}},
      {"Delete", {Action::delete_assignment, 5}}, {"Chi Squared", {Action::chi_squared, 6}},
      {"Find Cursor", {Action::find_cursor, 7}}, {"Js", {Action::edit_j, 8}},
      {"Ds", {Action::edit_d, 9}},               {"Shifts", {Action::edit_shifts, 10}},
      {"Par", {Action::edit_simulation, 11}},    {"Dyn", {Action::edit_dnmr, 12}},
    };
    // Every Simulation panel button leaves the panel open; only its close box closes it.
    for (const auto& [name, request] : buttons_sim)
      cases.push_back({ShellWindow::simulation_panel, QString::fromLatin1(name), request, false});
    // The close box of the Simulation panel sends simulation_panel_closed with code 999.
    cases.push_back({ShellWindow::simulation_panel, "", {Action::simulation_panel_closed, 999}, true});

    // The fixture is built only after the first tables. Every action is then replaced by a
    // recorder, so no button does any real work.
    FrameFixture f;
    Router& router = f.frame->document().router();
    record_everything(router);
    // The 2D panel: each button's request code, and the action the router makes of it.
    const std::pair<const char*, int> buttons_2d[] = {
      {"Transform F2 (det.)", 2}, {"Transform F1 (evol.)", 3}, {"Transform Both", 4},
      {"Display Mode 1D", 5},     {"Display Mode 2D", 6},      {"1D Block -", 7},
      {"1D Block +", 8},          {"Row Mode", 9},             {"Col Mode", 9},
      {"Clear", 9},               {"Floor -", 10},             {"Floor +", 11},
      {"Ceiling -", 12},          {"Ceiling +", 13},           {"Constants F1 (evol.)", 14},
      {"Constants F2 (det.)", 15}, {"Magnitude", 16},          {"pos only", 17},
      {"pos + neg", 17},          {"Image", 18},               {"Contour", 19},
      {"Coarse", 19},             {"Fine", 19},                {"F1 trace -", 20},
      {"F1 trace +", 21},         {"F1 trace Read", 22},       {"F2 trace -", 23},
      {"F2 trace +", 24},         {"F2 trace Read", 25},       {"F2:", 26},
      {"F1:", 26},                {"Edit Pars", 27},
    };
    // The expected action comes from the router's own mapping of the 2D panel's codes. Buttons
    // that share a code (Row Mode, Col Mode and Clear all send 9) all expect whichever one action
    // that code maps to.
    for (const auto& [name, code] : buttons_2d) {
      const auto action = router.action_for(Message::VUZU_PROCESS2DMSG, code);
      // A code the router does not map fails here, naming the button.
      QVERIFY2(action, name);
      cases.push_back({ShellWindow::process_2d_panel, QString::fromLatin1(name), {*action, code}, false});
    }
    // Closing the 2D panel through its close box sends close_2d_panel with code 1.
    cases.push_back({ShellWindow::process_2d_panel, "", {Action::close_2d_panel, 1}, true});
    // The description names the action and button, so a failing case can be found in the long
    // list.
    for (const auto& c : cases) {
      const std::string what = std::string(action_name(c.expected.action)) + " from " + c.button.toStdString();
      // Only a window that the previous case closed is opened again.
      if (!router.window_open(c.window)) QVERIFY(router.open_window(c.window));
      // Closed windows go at the next turn of the event loop.
      QPointer<QWidget> window = f.frame->shell_window(c.window);
      QVERIFY2(window && window->isVisible(), what.c_str());
      // Cleared so that only this press's requests are compared.
      requests().clear();
      // An empty name stands for the window's close box.
      if (c.button.isEmpty())
        window->close();
      else
        press(window, c.button);
      // A missing button fails only inside press. Stopping here keeps that failure from being
      // followed by a string of misleading mismatches.
      if (QTest::currentTestFailed()) return;
      // One request each, however the window was closed.
      QVERIFY2(requests() == std::vector<Request>{c.expected}, describe(requests()).c_str());
      // The router's record and the widget must agree: a closing button ends both, and any other
      // button leaves both open.
      QCOMPARE(router.window_open(c.window), !c.closes);
      QCOMPARE(window && window->isVisible(), !c.closes);
    }

    // "All" deletes every integral; Escape closes like the close box.
    QVERIFY(router.open_window(ShellWindow::integration_dialog));
    // The integration dialog was closed by an earlier case, so it is opened again here.
    QPointer<QWidget> integration = f.frame->shell_window(ShellWindow::integration_dialog);
    // Whatever "All" itself sends is cleared next. After it, Delete sends delete_all_integrals
    // with code 6 instead of delete_current_integral with code 7.
    press(integration, QStringLiteral("All"));
    requests().clear();
    press(integration, QStringLiteral("Delete"));
    // Escape must send the same close_integration 5 as the close box and the Close button.
    QTest::keyClick(integration, Qt::Key_Escape);
    QVERIFY2((requests() == std::vector<Request>{{Action::delete_all_integrals, 6}, {Action::close_integration, 5}}),
             describe(requests()).c_str());
    // The dialog may already be deleted (null pointer) or only hidden; both count as closed.
    QVERIFY(!integration || !integration->isVisible());
  }

  void phasing_sliders_send_a_preview_each()
  {
    FrameFixture f;
    Router& router = f.frame->document().router();
    record_everything(router);
    QVERIFY(router.open_window(ShellWindow::phasing_dialog));
    QWidget* dialog = f.frame->shell_window(ShellWindow::phasing_dialog);
    // The same check runs for both phases and both step sizes.
    for (const char* name : {"ph0 coarse", "ph0 fine", "ph1 coarse", "ph1 fine"}) {
      requests().clear();
      auto* slider = child<QSlider>(dialog, QString::fromLatin1(name));
      QVERIFY2(slider, name);
      // Each slider spans 0 to 360 and starts at 180, its middle, so setting 200 is a move of +20
      // from rest.
      QCOMPARE(slider->minimum(), 0);
      QCOMPARE(slider->maximum(), 360);
      QCOMPARE(slider->value(), 180);
      slider->setValue(200);
      // Each slider change sends exactly one phase_preview with code 5, the same request the ±180
      // buttons send.
      QVERIFY2((requests() == std::vector<Request>{{Action::phase_preview, 5}}), describe(requests()).c_str());
    }
  }

  void integration_reference_is_stored_before_calibrating()
  {
    FrameFixture f;
    Router& router = f.frame->document().router();
    // A static lets the captureless handler report what it saw. It is reset because a static keeps
    // its value from any earlier run.
    static double reference_seen = 0.0;
    reference_seen = 0.0;
    // The handler reads the reference from the workspace at the moment calibration is requested,
    // which shows that the dialog stores the value before it sends the request.
    router.set_handler(Action::calibrate_integrals,
                       [](Router& r, int) { reference_seen = r.workspace().integrals.reference_value; });
    f.frame->action(Action::integrate)->trigger();
    QWidget* dialog = f.frame->shell_window(ShellWindow::integration_dialog);
    QVERIFY(dialog);
    auto* reference = child<QLineEdit>(dialog, QStringLiteral("reference"));
    // The reference field starts at "1".
    QCOMPARE(reference->text(), QStringLiteral("1"));

    // Spaces around the number must be accepted: the stored value below is 2.5.
    reference->setText(QStringLiteral(" 2.5 "));
    // Return in the field calibrates.
    QTest::keyClick(reference, Qt::Key_Return);
    QCOMPARE(reference_seen, 2.5);
    QCOMPARE(f.ws().integrals.reference_value, 2.5);

    // Not a number, or zero: refused, nothing stored or sent.
    for (const char* text : {"abc", "0", "1e999", ""}) {
      reference_seen = -1.0;
      reference->setText(QString::fromLatin1(text));
      press(dialog, QStringLiteral("Calibrate"));
      QCOMPARE(reference_seen, -1.0);
      QCOMPARE(f.ws().integrals.reference_value, 2.5);
    }
    // Checked once after the loop. saw_message looks at every message, so this shows that at least
    // one refusal gave this text, not that each one did.
    QVERIFY(saw_message(f.frame->platform(), Icon::error, "Please enter a non-zero number."));
  }

  void each_window_opens_once()
  {
    struct Case {
      Action opener;
      ShellWindow window;
      std::string refusal;  // empty: a second request is ignored
      // Set when the opener needs 2D mode first; the same start_processing_panel action then opens
      // the 2D panel instead.
      bool two_d = false;
    };
    const std::vector<Case> cases = {
      {Action::start_processing_panel, ShellWindow::process_panel, "Processing Panel Already Running"},
      {Action::start_processing_panel, ShellWindow::process_2d_panel, "2D Processing Panel Already Running", true},
      {Action::open_command_line, ShellWindow::command_window, "Command line already running"},
      {Action::phase_mode, ShellWindow::phasing_dialog, ""},
      {Action::integrate, ShellWindow::integration_dialog, ""},
      {Action::define_baseline_points, ShellWindow::baseline_dialog, ""},
      {Action::copy_to_box, ShellWindow::stacked_traces_panel, ""},
      {Action::start_simulation_panel, ShellWindow::simulation_panel, "Simulation Panel Already Running"},
    };
    for (const auto& c : cases) {
      const std::string what(action_name(c.opener));
      // A fresh fixture for each case, so a window from one case cannot affect the next.
      FrameFixture f;
      f.open_and_process();
      auto& v = f.ws().display;
      // Places the cursors 30% and 60% of the way across the plotted region. For example, with the
      // plot from 1000 to 0 Hz, Cursor2Hz becomes 700 and Cursor1Hz becomes 400.
      const auto set_two_cursors = [&v] {
        v.CursorCount = 2;
        v.Cursor2Hz = v.PlotLeftHz - 0.3 * (v.PlotLeftHz - v.PlotRightHz);
        v.Cursor1Hz = v.PlotLeftHz - 0.6 * (v.PlotLeftHz - v.PlotRightHz);
      };
      // Copy to box gets the same two cursors before each of its requests, whatever the previous
      // request left.
      if (c.opener == Action::copy_to_box) set_two_cursors();
      if (c.two_d) f.frame->run_action(Action::mode_2d);
      f.frame->action(c.opener)->trigger();
      QWidget* first = f.frame->shell_window(c.window);
      QVERIFY2(first && first->isVisible(), what.c_str());
      // The message count is taken after the first window opens, so only messages from the second
      // request are measured.
      const std::size_t messages = f.frame->platform().shown_messages().size();
      if (c.opener == Action::copy_to_box) set_two_cursors();
      f.frame->action(c.opener)->trigger();
      // The second request must return the same window, not a new one.
      QCOMPARE(f.frame->shell_window(c.window), first);
      // Exactly one ShellPanel is visible in the whole frame, so the second request did not open a
      // duplicate beside the first.
      QCOMPARE(open_windows<ShellPanel>(*f.frame), 1);
      if (c.refusal.empty()) {
        QCOMPARE(f.frame->platform().shown_messages().size(), messages);
      } else {
        QCOMPARE(f.frame->platform().shown_messages().size(), messages + 1);
        QVERIFY2(saw_message(f.frame->platform(), Icon::none, c.refusal), what.c_str());
      }
      // Closed, it can be opened again.
      first->close();
      // Closing the window clears the router's record of it.
      QVERIFY2(!f.frame->document().router().window_open(c.window), what.c_str());
      if (c.opener == Action::copy_to_box) set_two_cursors();
      f.frame->action(c.opener)->trigger();
      QWidget* second = f.frame->shell_window(c.window);
      // A new window object that is visible: closing really ended the first one.
      QVERIFY2(second && second != first && second->isVisible(), what.c_str());
    }
  }

  void simulation_panel_dnmr3_and_mexico_in_nummrit_mode()
  {
    for (const char* button : {"DNMR3", "MEXICO"}) {
      FrameFixture f;
      auto& ws = f.ws();
      // SimMode 0 is the mode in which the final message says "Not in DNMR/MEXICO mode". The rate
      // is still stored and the spin system still written before that message appears.
      ws.data.SimMode = 0;
      // Group 1 gets label "1", shift 120, species 1H and name A. The written file later shows it
      // as "1  120.000000  name=A".
      ws.sim.system().groups[1] = {"1", 120.0, "1H", 1, "A", 0};
      f.frame->run_action(Action::start_simulation_panel);
      QWidget* panel = f.frame->shell_window(ShellWindow::simulation_panel);
      QVERIFY(panel);
      auto* rate = child<QLineEdit>(panel, QStringLiteral("k(1,2)="));
      QVERIFY(rate);
      // The rate field starts at "0".
      QCOMPARE(rate->text(), QStringLiteral("0"));
      const auto spin_system = f.tmp / "spin_system";

      // A rate the box does not take: refused, nothing written, nothing sent.
      for (const char* bad : {"fast", "-1", "2e7"}) {
        rate->setText(QString::fromLatin1(bad));
        press(panel, QString::fromLatin1(button));
        QVERIFY2(saw_message(f.frame->platform(), Icon::error, "k(1,2) must be a number from 0 to 10000000"), bad);
        QVERIFY2(!std::filesystem::exists(spin_system), bad);
        QVERIFY(!saw_message(f.frame->platform(), Icon::information, "Not in DNMR/MEXICO mode"));
      }
      rate->setText(QStringLiteral("250.5"));
      press(panel, QString::fromLatin1(button));
      // The accepted rate is stored as exchange.RC[1][2], indexed from 1 like k(1,2).
      QCOMPARE(ws.sim.exchange.RC[1][2], 250.5);
      QVERIFY(std::filesystem::exists(spin_system));
      // The written file carries group 1 with its shift printed to six decimals.
      QVERIFY(test::read_text(spin_system).find("1  120.000000  name=A") != std::string::npos);
      QVERIFY(saw_message(f.frame->platform(), Icon::information, "Not in DNMR/MEXICO mode"));
    }
  }

  void chi_squared_button_shows_the_comparison_of_the_displayed_region()
  {
    struct Case {
      const char* name;
      std::vector<std::int32_t> simulated;  // empty: no simulated spectrum
      double left_hz;
      double right_hz;
      Icon icon;
      const char* text;
    };
    // Experimental 0 1 2 1 0 over 4..0 Hz; by hand, against 0 2 4 2 1: e = 0 .5 1 .5 0,
    // s = 0 .5 1 .5 .25, chi squared = .0625 / .25, RMS = sqrt(.0625 / 4).
    const std::vector<Case> cases = {
      {"hand-computed", {0, 2, 4, 2, 1}, 4.0, 0.0, Icon::information, "chi squared = 0.250000   RMS = 0.125000"},
      {"no simulation", {}, 4.0, 0.0, Icon::error, "You must have both experimental and simulated data\n available for this function"},
      {"zero simulation", {0, 0, 0, 0, 0}, 4.0, 0.0, Icon::error, "The experimental or the simulated spectrum is zero over the displayed region"},
      {"one point", {0, 2, 4, 2, 1}, 1.0, 0.5, Icon::error, "The displayed region holds a single point: widen it to compare the spectra"},
    };
    // A fresh fixture per case, so each case expects exactly one message.
    for (const auto& c : cases) {
      FrameFixture f;
      auto& ws = f.ws();
      auto& d = ws.data;
      // Five points, from 4 Hz down at 1 Hz per point, so point k sits at 4 - k Hz.
      d.F2Data.SI = 5;
      d.F2LeftHz = 4.0;
      d.F2HzPerPoint = 1.0;
      d.SpecRe.allocate(5);
      const std::int32_t expt[] = {0, 1, 2, 1, 0};
      std::copy(std::begin(expt), std::end(expt), d.SpecRe.span().begin());
      // An empty simulated list leaves SimSpec unallocated, which is the "no simulation" case.
      if (!c.simulated.empty()) {
        d.SimSpec.allocate(5);
        std::copy(c.simulated.begin(), c.simulated.end(), d.SimSpec.span().begin());
      }
      // The displayed region decides which points are compared. 4 to 0 Hz covers all five; 1.0 to
      // 0.5 Hz covers only point 3, at 1 Hz, which gives the single-point refusal.
      ws.display.PlotLeftHz = c.left_hz;
      ws.display.PlotRightHz = c.right_hz;
      f.frame->run_action(Action::start_simulation_panel);
      press(f.frame->shell_window(ShellWindow::simulation_panel), QStringLiteral("Chi Squared"));
      QVERIFY2(saw_message(f.frame->platform(), c.icon, c.text), c.name);
      // Exactly one message: either the result or an error, never both.
      QCOMPARE(f.frame->platform().shown_messages().size(), std::size_t(1));
    }
  }

  void shifts_dialog_builds_a_system_and_refuses_what_the_file_cannot_carry()
  {
    FrameFixture f;
    auto& ws = f.ws();
    // The spin system file goes into the fixture's temporary folder; the refusal cases check that
    // it is never created.
    const auto spin_system = f.tmp / "spin_system";
    using Fill = std::function<void(QDialog&)>;
    // A QVERIFY2 in this lambda returns only from the lambda, not from the test.
    const auto set = [](QDialog& d, const QString& name, const QString& text) {
      auto* edit = child<QLineEdit>(&d, name);
      QVERIFY2(edit, qPrintable(name));
      edit->setText(text);
    };
    // From nothing: two groups, named, with species, multiplicity, spin and a vary flag.
    const Fill two_groups = [&](QDialog& d) {
      set(d, "label 1", "1");
      set(d, "name 1", "Ha");
      set(d, "species 1", "1H");
      set(d, "shift 1", "2412.25");
      // Group 1's vary box is ticked; the stored vary flag and param_count below both come from
      // it.
      child<QCheckBox>(&d, "vary 1")->setChecked(true);
      set(d, "label 2", "2*2");
      set(d, "name 2", "Hb");
      set(d, "species 2", "1H");
      set(d, "shift 2", "2121");
      set(d, "label 4", "3");
      set(d, "name 4", "P");
      set(d, "species 4", "31P");
      set(d, "shift 4", "-40.5");
      // Spin index 0 is chosen for groups 4 and 2; the accepted case later picks index 2, which
      // the dialog shows as 3/2.
      child<QComboBox>(&d, "spin 4")->setCurrentIndex(0);
      child<QComboBox>(&d, "spin 2")->setCurrentIndex(0);
    };
    // One invalid edit and the exact error it must produce.
    struct Refusal {
      const char* name;
      Fill change;
      std::string message;
    };
    const std::vector<Refusal> refusals = {
      {"pair of three", [&](QDialog& d) { set(d, "label 2", "3*2"); },
       "Group 2: the multiplicity must be a number of nuclei or 2*n (n = 1, 2 or 3)"},
      {"pair of four", [&](QDialog& d) { set(d, "label 2", "2*4"); },
       "Group 2: the multiplicity must be a number of nuclei or 2*n (n = 1, 2 or 3)"},
      {"not a count", [&](QDialog& d) { set(d, "label 1", "1.5"); },
       "Group 1: the multiplicity must be a number of nuclei or 2*n (n = 1, 2 or 3)"},
      {"long name", [&](QDialog& d) { set(d, "name 4", "phosphorus-atom1"); },
       "Group 4: the name is longer than 15 characters"},
      {"long species", [&](QDialog& d) { set(d, "species 1", "proton-of-aspirin-H6"); },
       "Group 1: the species is longer than 19 characters"},
      {"same name", [&](QDialog& d) { set(d, "name 4", "Ha"); }, "Groups 1 and 4 have the same name Ha"},
      {"shift", [&](QDialog& d) { set(d, "shift 2", "7.2 ppm"); }, "Group 2 shift: \"7.2 ppm\" is not a number"},
    };
    // Each refusal starts from the same valid entry and changes one field, so the error can only
    // come from that change.
    for (const auto& r : refusals) {
      ShiftsDialog d(ws, f.frame.get());
      two_groups(d);
      r.change(d);
      // show() comes before accept() so that isVisible can tell a refused OK, which leaves the
      // dialog shown, from an accepted one.
      d.show();
      d.accept();
      QVERIFY2(d.isVisible() && d.result() != QDialog::Accepted, r.name);
      QVERIFY2(saw_message(f.frame->platform(), Icon::error, r.message), r.name);
      // A refused OK changes neither the file nor the model: holds_no_system must still hold.
      QVERIFY2(!std::filesystem::exists(spin_system) && holds_no_system(ws.sim), r.name);
    }
    {
      ShiftsDialog d(ws, f.frame.get());
      two_groups(d);
      // Cancel stores nothing either, even for a valid entry.
      d.reject();
      QVERIFY(!std::filesystem::exists(spin_system) && holds_no_system(ws.sim));
    }
    ShiftsDialog d(ws, f.frame.get());
    two_groups(d);
    child<QComboBox>(&d, "spin 4")->setCurrentIndex(2);  // 3/2
    d.accept();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    const SpinSystem& s = ws.sim.system();
    // Three groups are filled, from dialog slots 1, 2 and 4.
    QCOMPARE(group_count(s), 3);
    QCOMPARE(s.groups[1].shift, 2412.25);
    // The ticked vary box is stored as the int16 value 1.
    QCOMPARE(s.groups[1].vary, std::int16_t(1));
    QCOMPARE(s.groups[2].label, std::string("2*2"));
    // The unused third slot is closed up: the phosphorus group is the third, with its spin.
    QCOMPARE(s.groups[3].name, std::string("P"));
    QCOMPARE(s.groups[3].species, std::string("31P"));
    // The 3/2 chosen in the spin box is stored as 3.
    QCOMPARE(s.groups[3].spin, 3);
    // param_count is 1, matching the one vary box ticked.
    QCOMPARE(ws.sim.param_count, 1);
    // The file on disk equals what spin_file_text renders from the workspace, so OK writes the
    // file from the stored model.
    QCOMPARE(test::read_text(spin_system), spin_file_text(ws));

    // Opened again, the dialog shows what the model holds; an untouched OK changes nothing.
    ShiftsDialog again(ws, f.frame.get());
    QCOMPARE(child<QLineEdit>(&again, "name 3")->text(), QStringLiteral("P"));
    QCOMPARE(child<QComboBox>(&again, "spin 3")->currentText(), QStringLiteral("3/2"));
    // A copy taken before the untouched OK; shifts are compared afterwards to show that nothing
    // was rewritten or rounded.
    const SpinSystem before = s;
    again.accept();
    QCOMPARE(s.groups[1].shift, before.groups[1].shift);
    QCOMPARE(s.groups[3].shift, before.groups[3].shift);
  }

  void coupling_dialogs_list_the_pairs_and_store_values_and_flags()
  {
    FrameFixture f;
    auto& ws = f.ws();
    SpinSystem& s = ws.sim.system();
    // Group 1 is labelled "1"; groups 2 and 3 carry the pair labels "2*1" and "2*2".
    s.groups[1] = {"1", 10.0, "1H", 1, "A", 0};
    s.groups[2] = {"2*1", 20.0, "1H", 1, "B", 0};
    s.groups[3] = {"2*2", 30.0, "1H", 1, "C", 0};
    s.J[1][2] = 7.0;

    // 'J' selects scalar couplings; 'D' below selects dipolar ones.
    CouplingsDialog j(ws, 'J', f.frame.get());
    // J for a < b, J(a,a) of a pair group, J(b,a) between two pair groups.
    for (const char* pair : {"1,2", "1,3", "2,2", "2,3", "3,2", "3,3"})
      QVERIFY2(child<QLineEdit>(&j, QStringLiteral("value ") + pair), pair);
    // Group 1 is not a pair group, so neither 1,1 nor any b,1 entry is offered.
    for (const char* pair : {"1,1", "2,1", "3,1"}) QVERIFY2(!child<QLineEdit>(&j, QStringLiteral("value ") + pair), pair);
    // The label shows the stored J(1,2) of 7 with six decimals, both by number and by group name.
    QCOMPARE(child<QLabel>(&j, "entry 1,2")->text(), QStringLiteral("J(1,2) J(A,B) = 7.000000   "));
    child<QLineEdit>(&j, "value 3,2")->setText("-1.25");
    child<QCheckBox>(&j, "vary 1,2")->setChecked(true);
    // "x" makes the whole OK refuse: the valid -1.25 typed for 3,2 is not stored either, as the
    // check below shows.
    child<QLineEdit>(&j, "value 1,3")->setText("x");
    j.show();
    j.accept();
    // A refused OK leaves the dialog open for correction.
    QVERIFY(j.isVisible());
    QVERIFY(saw_message(f.frame->platform(), Icon::error, "J(1,3): \"x\" is not a number"));
    QCOMPARE(s.J[3][2], 0.0);
    child<QLineEdit>(&j, "value 1,3")->setText("0.5");
    // After the bad field is corrected, a second OK stores every edit together.
    j.accept();
    QCOMPARE(j.result(), int(QDialog::Accepted));
    QCOMPARE(s.J[3][2], -1.25);
    QCOMPARE(s.J[1][3], 0.5);
    // J(1,2) was not edited and keeps its 7.
    QCOMPARE(s.J[1][2], 7.0);
    QCOMPARE(s.vary_J[1][2], std::int16_t(1));
    QCOMPARE(test::read_text(f.tmp / "spin_system"), spin_file_text(ws));

    // The dipolar dialog offers every pair with a ≤ b, including 1,1 for a group that is not a
    // pair group, but no b > a entries.
    CouplingsDialog d(ws, 'D', f.frame.get());
    for (const char* pair : {"1,1", "1,2", "1,3", "2,2", "2,3", "3,3"})
      QVERIFY2(child<QLineEdit>(&d, QStringLiteral("value ") + pair), pair);
    QVERIFY(!child<QLineEdit>(&d, "value 2,1"));
    child<QLineEdit>(&d, "value 2,3")->setText("3.5");
    child<QCheckBox>(&d, "vary 2,3")->setChecked(true);
    // Cancel leaves D(2,3) at 0 even though a value was typed.
    d.reject();
    QCOMPARE(s.D[2][3], 0.0);
    // A new dialog is needed, since the cancelled one keeps the edits only in its widgets.
    CouplingsDialog d2(ws, 'D', f.frame.get());
    child<QLineEdit>(&d2, "value 2,3")->setText("3.5");
    child<QCheckBox>(&d2, "vary 2,3")->setChecked(true);
    d2.accept();
    QCOMPARE(s.D[2][3], 3.5);
    QCOMPARE(s.vary_D[2][3], std::int16_t(1));
  }

  void simulation_parameters_dialog_edits_the_option_slots()
  {
    FrameFixture f;
    auto& ws = f.ws();
    SimParametersDialog d(ws, f.frame.get());
    // Slot 1 starts as optimize = no.
    QCOMPARE(child<QLineEdit>(&d, "option name 1")->text(), QStringLiteral("optimize"));
    QCOMPARE(child<QLineEdit>(&d, "option value 1")->text(), QStringLiteral("no"));
    // Option names are limited to 15 characters.
    QCOMPARE(child<QLineEdit>(&d, "option name 20")->maxLength(), 15);
    child<QLineEdit>(&d, "option value 1")->setText("yes");
    child<QLineEdit>(&d, "option name 20")->setText("damping");
    child<QLineEdit>(&d, "option value 20")->setText("0.5");
    d.accept();
    // Dialog slot 1 is options[0], and slot 20 is options[19].
    QCOMPARE(ws.sim.options[0].value, std::string("yes"));
    QCOMPARE(ws.sim.options[19].name, std::string("damping"));
    QCOMPARE(ws.sim.options[19].value, std::string("0.5"));
    // rfind(..., 0) == 0 checks that the file begins with this line, so the options are written at
    // the top.
    QVERIFY(test::read_text(f.tmp / "spin_system").rfind("# optimize=yes", 0) == 0);

    SimParametersDialog cancelled(ws, f.frame.get());
    child<QLineEdit>(&cancelled, "option value 1")->setText("no");
    cancelled.reject();
    QCOMPARE(ws.sim.options[0].value, std::string("yes"));
  }

  void edit_words_open_the_dialogs_on_the_working_spin_system()
  {
    FrameFixture f;
    // Dialogs open only while the platform is interactive; the driver's steps then act on them.
    f.frame->platform().set_interactive(true);
    // Written by hand; nothing entered in the program yet.
    const std::string hand = "# optimize=no\n\nby hand\n\nspecies=1H\n1  100.0  name=A\n1  200.0  name=B\n\n\nj(A,B)  7.5\n\n";
    // The file is written before any dialog opens, so the dialogs must load their values from it.
    test::write_bytes(f.tmp / "spin_system", hand);
    struct Case {
      const char* word;
      QString title;
      const char* field;
      QString value;
    };
    // Each word opens one modal dialog, loaded from the file. B is group 2's name, 7.5 comes from
    // "j(A,B)  7.5", and with no dipolar line D(1,2) shows 0.
    const std::vector<Case> cases = {
      {"edshifts", "Edit Chemical Shifts", "name 2", "B"},
      {"edj", "Edit Scalar (J) Couplings", "value 1,2", "7.500000"},
      {"edd", "Edit Dipolar (D) Couplings", "value 1,2", "0.000000"},
      {"edsim", "Edit Simulation Parameters", "option name 1", "optimize"},
    };
    for (const auto& c : cases) {
      QString seen;
      // The step records the field and rejects, so the file must stay as written.
      ModalDriver driver({[&](QWidget* w) {
        auto* d = qobject_cast<QDialog*>(w);
        QVERIFY(d);
        QCOMPARE(d->windowTitle(), c.title);
        auto* field = child<QLineEdit>(d, QString::fromLatin1(c.field));
        QVERIFY2(field, c.field);
        seen = field->text();
        d->reject();
      }});
      // run_command_line returns only after the modal dialog has closed; a steps_taken of 1 proves
      // it opened.
      f.frame->run_command_line(c.word);
      QCOMPARE(driver.steps_taken(), std::size_t(1));
      QCOMPARE(seen, c.value);
    }
    // Cancel everywhere: the file is as the user wrote it.
    QCOMPARE(test::read_text(f.tmp / "spin_system"), hand);

    // In debug mode the tables say what they load first.
    f.ws().sim.debug = true;
    // In debug mode a message box comes before the couplings dialog. The first step checks and
    // accepts it, and the second rejects the dialog.
    ModalDriver driver({[](QWidget* w) { accept_box(w, QStringLiteral("loading J couplings for system 1\n n_shifts = 2")); },
                        [](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); }});
    f.frame->run_command_line("edj");
    QCOMPARE(driver.steps_taken(), std::size_t(2));

    // Without a user no dialog opens; the command line program says what is needed.
    f.frame->platform().set_interactive(false);
    // No steps: any modal widget that opens is counted in unexpected and closed.
    ModalDriver none({});
    f.frame->run_command_line("edshifts");
    QCOMPARE(none.unexpected(), 0);
  }

  void phasing_dialog_shows_pivot_corrected_constants()
  {
    FrameFixture f;
    f.open_and_process();
    auto& ws = f.ws();
    // One cursor, placed on the middle point: phase mode takes it as the pivot, index SI/2.
    ws.display.CursorCount = 1;
    ws.display.Cursor2Hz = middle_point_hz(ws);
    f.frame->action(Action::phase_mode)->trigger();
    auto* dialog = qobject_cast<PhasingDialog*>(f.frame->shell_window(ShellWindow::phasing_dialog));
    QVERIFY(dialog);
    QCOMPARE(ws.phasing.pivot, ws.data.F2Data.SI / 2);
    QCOMPARE(f.frame->status_text(), QStringLiteral("Phase Mode"));
    // Zero order text is right-aligned to six characters with two decimals.
    QCOMPARE(dialog->ph0_text(), QStringLiteral("  0.00"));

    struct Step {
      const char* control;  // a slider set to value, or a button pressed
      int value;
      const char* ph0;
      const char* ph1;
    };
    // Traced from the table: a coarse slider moves by (value - 180) degrees and a fine one by a
    // tenth of that. Each first-order change also moves the shown zero order by minus half of it,
    // matching a pivot at SI/2. For example, ph1 coarse at 200 gives ph1 20 and ph0 -10. "+ 180"
    // adds 180 to ph1 and -90 to ph0.
    const Step steps[] = {
      {"ph1 coarse", 200, "-10.00", " 20.00"},
      {"ph1 fine", 190, "-10.50", " 21.00"},
      {"ph0 coarse", 170, "-20.50", " 21.00"},
      {"ph0 fine", 185, "-20.00", " 21.00"},
      {"+ 180", 0, "-110.00", "201.00"},
      {"- 180", 0, "-20.00", " 21.00"},
    };
    for (const auto& s : steps) {
      const QString name = QString::fromLatin1(s.control);
      // A name that is not a slider is taken to be a button.
      if (auto* slider = child<QSlider>(dialog, name))
        slider->setValue(s.value);
      else
        press(dialog, name);
      QCOMPARE(dialog->ph0_text(), QString::fromLatin1(s.ph0));
      QCOMPARE(dialog->ph1_text(), QString::fromLatin1(s.ph1));
    }

    // The constants before Apply; Apply must add exactly the shown corrections to them.
    const float phc0 = ws.data.F2Data.PHC0;
    const float phc1 = ws.data.F2Data.PHC1;
    press(dialog, QStringLiteral("Apply and Exit"));
    QVERIFY(!ws.phasing.active);
    QVERIFY(!f.frame->document().router().window_open(ShellWindow::phasing_dialog));
    QVERIFY(!dialog->isVisible());
    // -20 and 21 are the final shown values, added to the stored zero and first order constants.
    QCOMPARE(ws.data.F2Data.PHC0, static_cast<float>(phc0 + -20.0));
    QCOMPARE(ws.data.F2Data.PHC1, static_cast<float>(phc1 + 21.0));
    // The processing record receives the same first-order constant as the data record.
    QCOMPARE(ws.data.F2Proc.PHC1, ws.data.F2Data.PHC1);
    // Leaving phase mode restores the default status text.
    QCOMPARE(f.frame->status_text(), QStringLiteral("for Help, press F1"));
  }

  void phasing_preview_is_drawn_and_the_spectrum_kept()
  {
    FrameFixture f;
    f.open_and_process();
    auto& ws = f.ws();
    // A copy of the spectrum taken before phasing, to prove that the preview never writes into
    // SpecRe.
    const std::vector<std::int32_t> spectrum(ws.data.SpecRe.span().begin(), ws.data.SpecRe.span().end());
    const QImage unphased = f.view().grab().toImage();

    f.frame->action(Action::phase_mode)->trigger();
    auto* dialog = qobject_cast<PhasingDialog*>(f.frame->shell_window(ShellWindow::phasing_dialog));
    QVERIFY(dialog);
    // Entering phase mode alone leaves the picture unchanged.
    QCOMPARE(f.view().grab().toImage(), unphased);
    // 270 is 90 degrees of zero order from the slider's rest at 180.
    child<QSlider>(dialog, QStringLiteral("ph0 coarse"))->setValue(270);
    const QImage trial = f.view().grab().toImage();
    QVERIFY(trial != unphased);
    // The preview changes only the screen; the data are untouched.
    QVERIFY(std::equal(spectrum.begin(), spectrum.end(), ws.data.SpecRe.span().begin(), ws.data.SpecRe.span().end()));

    // Cancel: the spectrum as it was, on the screen and in the data.
    press(dialog, QStringLiteral("Cancel"));
    QVERIFY(!ws.phasing.active);
    QVERIFY(!f.frame->document().router().window_open(ShellWindow::phasing_dialog));
    QCOMPARE(f.view().grab().toImage(), unphased);
    QVERIFY(std::equal(spectrum.begin(), spectrum.end(), ws.data.SpecRe.span().begin(), ws.data.SpecRe.span().end()));

    // Applied, the data hold what the preview showed.
    f.frame->action(Action::phase_mode)->trigger();
    dialog = qobject_cast<PhasingDialog*>(f.frame->shell_window(ShellWindow::phasing_dialog));
    QVERIFY(dialog);
    child<QSlider>(dialog, QStringLiteral("ph0 coarse"))->setValue(270);
    // The same slider value draws the same picture again, so the preview depends only on the phase
    // settings.
    QCOMPARE(f.view().grab().toImage(), trial);
    std::vector<std::int32_t> shown(spectrum.size());
    // phase_preview gives the previewed value at each point. Truncated like the stored data, this
    // is exactly what Apply must store.
    for (std::size_t k = 0; k < shown.size(); ++k) shown[k] = truncate_to_int32(phase_preview(ws, k));
    QVERIFY(shown != spectrum);
    press(dialog, QStringLiteral("Apply and Exit"));
    QVERIFY(std::equal(shown.begin(), shown.end(), ws.data.SpecRe.span().begin(), ws.data.SpecRe.span().end()));
  }

  void command_window_runs_words_and_clears_its_line()
  {
    FrameFixture f;
    // Only a data set is opened, not yet transformed, so the "ft" below has something to do.
    QVERIFY(f.frame->open_path(f.fid.string()));
    f.frame->action(Action::open_command_line)->trigger();
    auto* window = qobject_cast<CommandWindow*>(f.frame->shell_window(ShellWindow::command_window));
    QVERIFY(window);
    QLineEdit* line = window->line();

    line->setText(QStringLiteral("lb 2.5"));
    press(window, QStringLiteral("APPLY"));
    QCOMPARE(f.ws().data.F2Proc.LB, 2.5f);
    // A word that ran clears the line.
    QVERIFY(line->text().isEmpty());

    // Return presses APPLY.
    QTest::keyClicks(line, QStringLiteral("ft"));
    QTest::keyClick(line, Qt::Key_Return);
    QCOMPARE(f.frame->status_text(), QStringLiteral("FT complete"));
    QVERIFY(f.ws().data.SpecRe.present());
    QVERIFY(line->text().isEmpty());

    // Words are case sensitive: "FT" is unknown even though "ft" runs.
    QTest::keyClicks(line, QStringLiteral("FT"));
    QTest::keyClick(line, Qt::Key_Return);
    QCOMPARE(f.frame->status_text(), QStringLiteral("Unknown Command!"));

    // A format word changes the status pane as the menu item does.
    QTest::keyClicks(line, QStringLiteral("varian"));
    QTest::keyClick(line, Qt::Key_Return);
    // The format word updates the data type pane just as the menu item does.
    QCOMPARE(f.frame->data_type_text(), QStringLiteral("Data Type: VARIAN 1D,   Sim Type: NUMMRIT/DOR"));
    // Running words never closes the window.
    QVERIFY(window->isVisible());
  }

  void preferences_ok_writes_the_settings_and_cancel_does_not()
  {
    FrameFixture f;
    f.frame->platform().set_interactive(true);
    // The settings file before any dialog, so a cancelled dialog can be shown to leave it byte for
    // byte the same.
    const std::string before = test::read_text(f.settings_file);
    {
      ModalDriver driver({[](QWidget* w) {
        auto* d = qobject_cast<PreferencesDialog*>(w);
        QVERIFY(d);
        QCOMPARE(d->windowTitle(), QStringLiteral("Edit Start-Up Defaults"));
        // Nothing stored: the format the program starts with is preselected.
        QVERIFY(child<QRadioButton>(d, QStringLiteral("UXNMR/XwinNMR"))->isChecked());
        child<QLineEdit>(d, QStringLiteral("Default Data Folder:"))->setText(QStringLiteral("/elsewhere"));
        child<QCheckBox>(d, QStringLiteral("Auto Save"))->setChecked(true);
        d->reject();
      }});
      // run_action returns only after the modal dialog has closed.
      f.frame->run_action(Action::preferences);
      QCOMPARE(driver.steps_taken(), std::size_t(1));
      QCOMPARE(driver.unexpected(), 0);
    }
    QCOMPARE(test::read_text(f.settings_file), before);
    // The Auto Save tick was cancelled, so the live switch stays off.
    QCOMPARE(f.ws().live.auto_save, 0);

    {
      // OK is followed by a confirmation box, so this driver needs two steps.
      ModalDriver driver({[](QWidget* w) {
                            auto* d = qobject_cast<PreferencesDialog*>(w);
                            QVERIFY(d);
                            child<QLineEdit>(d, QStringLiteral("Default Data Folder:"))->setText(QStringLiteral("/data/nmr"));
                            press(d, QStringLiteral("VARIAN"));
                            press(d, QStringLiteral("DNMR3/MEXICO"));
                            child<QCheckBox>(d, QStringLiteral("Auto Save"))->setChecked(true);
                            auto* threads = child<QSpinBox>(d, QStringLiteral("2D Processing Threads (0 = all cores):"));
                            // The threads box starts at 0, which its label gives as all cores.
                            QCOMPARE(threads->value(), 0);
                            threads->setValue(2);
                            d->accept();
                          },
                          [](QWidget* w) { accept_box(w, QStringLiteral("Preferences Dialog:\n  Updating Registry")); }});
      f.frame->run_action(Action::preferences);
      QCOMPARE(driver.steps_taken(), std::size_t(2));
      QCOMPARE(driver.unexpected(), 0);
    }
    const std::string after = test::read_text(f.settings_file);
    // Each setting must appear as its key=value line in the saved file.
    for (const char* line :
         {"Default Folder=/data/nmr", "Data Format=3", "Sim Mode=1", "Auto Save=1", "Auto Load=0", "Threads=2"})
      QVERIFY2(after.find(line) != std::string::npos, line);
    // The switches apply at once; the data format at the next start.
    QCOMPARE(f.ws().live.auto_save, 1);
    QCOMPARE(f.ws().live.threads, 2);
    QCOMPARE(int(f.ws().data.DataFormat), int(format_bruker));
  }

  void processing_parameters_round_the_size_and_keep_untouched_values()
  {
    FrameFixture f;
    auto& ws = f.ws();
    ws.data.F2Proc.LB = 0.123456f;
    ws.data.F2Proc.PHC0 = 5000.0f;  // beyond what can be typed: kept while untouched
    ws.proc.lp_back_coefficients = 16;
    ws.proc.lp_back_input = 64;

    ProcessingParametersDialog dialog(ws, f.frame.get());
    // 1000 is rounded up on OK to the next power of two, 1024.
    child<QSpinBox>(&dialog, QStringLiteral("Transform Size"))->setValue(1000);
    child<QDoubleSpinBox>(&dialog, QStringLiteral("Gaussian Broadening (GB):"))->setValue(0.3);
    // 40 coefficients need 80 input points, so the stored 64 fails the check.
    child<QSpinBox>(&dialog, QStringLiteral("Coeff.:"))->setValue(40);
    // Fewer input points than twice the coefficients: raised, reported, the dialog stays.
    dialog.accept();
    // A refused OK ends with the dialog not accepted.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(saw_message(f.frame->platform(), Icon::error,
                        "Too few input points for number of coefficients\n increasing points to 80"));
    // The box is raised to 80, but the workspace still holds 64 until a later OK.
    QCOMPARE(child<QSpinBox>(&dialog, QStringLiteral("Input:"))->value(), 80);
    QCOMPARE(ws.proc.lp_back_input, 64);
    // Nothing is stored on a refused OK, not even the GB typed.
    QCOMPARE(ws.data.F2Proc.GB, 0.0f);

    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(ws.data.F2Proc.SI, 1024);
    QCOMPARE(ws.data.F2Proc.GB, 0.3f);
    QCOMPARE(ws.proc.lp_back_input, 80);
    QCOMPARE(ws.proc.lp_back_coefficients, 40);
    // The untouched LB keeps all its float digits, and PHC0 stays at 5000.
    QCOMPARE(ws.data.F2Proc.LB, 0.123456f);
    QCOMPARE(ws.data.F2Proc.PHC0, 5000.0f);

    ProcessingParametersDialog small(ws, f.frame.get());
    // A size of 0 is stored as 64.
    child<QSpinBox>(&small, QStringLiteral("Transform Size"))->setValue(0);
    small.accept();
    QCOMPARE(ws.data.F2Proc.SI, 64);
  }

  void processing_parameters_round_trip_the_linear_prediction_fields()
  {
    FrameFixture f;
    auto& s = f.ws().proc;
    s.lp_coefficients = 32;
    s.lp_predicted = 2048;
    s.lp_method = lp_method_burg;
    s.lp_type = lp_type_real;
    s.lp_reflect_roots = true;
    s.lp_back_input = 100;
    s.lp_back_coefficients = 20;
    s.lp_back_predicted = 12;
    s.lp_input = 128;
    s.lp_cutoff = 0.0025;
    // A copy of every linear prediction setting, compared after each dialog.
    const ProcessingSettings stored = s;
    // Compares only the linear prediction fields: the other settings are not what this test
    // covers.
    auto same_lp = [](const ProcessingSettings& a, const ProcessingSettings& b) {
      return a.lp_coefficients == b.lp_coefficients && a.lp_predicted == b.lp_predicted && a.lp_method == b.lp_method &&
             a.lp_type == b.lp_type && a.lp_reflect_roots == b.lp_reflect_roots && a.lp_back_input == b.lp_back_input &&
             a.lp_back_coefficients == b.lp_back_coefficients && a.lp_back_predicted == b.lp_back_predicted &&
             a.lp_input == b.lp_input && a.lp_cutoff == b.lp_cutoff;
    };

    // Shown as stored, and kept exactly through OK.
    {
      ProcessingParametersDialog dialog(f.ws(), f.frame.get());
      QCOMPARE(child<QSpinBox>(&dialog, QStringLiteral("Coefficients:"))->value(), 32);
      QCOMPARE(child<QSpinBox>(&dialog, QStringLiteral("Predicted Points:"))->value(), 2048);
      QVERIFY(child<QRadioButton>(&dialog, QStringLiteral("Burg (MEM)"))->isChecked());
      QVERIFY(child<QRadioButton>(&dialog, QStringLiteral("Real"))->isChecked());
      QVERIFY(child<QCheckBox>(&dialog, QStringLiteral("Reflect roots inside unit circle"))->isChecked());
      QCOMPARE(child<QSpinBox>(&dialog, QStringLiteral("Input:"))->value(), 100);
      QCOMPARE(child<QSpinBox>(&dialog, QStringLiteral("Coeff.:"))->value(), 20);
      QCOMPARE(child<QSpinBox>(&dialog, QStringLiteral("Pred.:"))->value(), 12);
      QCOMPARE(child<QSpinBox>(&dialog, QStringLiteral("Input Points:"))->value(), 128);
      QCOMPARE(child<QDoubleSpinBox>(&dialog, QStringLiteral("Cutoff:"))->value(), 0.0025);
      dialog.accept();
      QCOMPARE(dialog.result(), int(QDialog::Accepted));
      // Nothing is rounded by the boxes when OK is pressed without edits.
      QVERIFY(same_lp(s, stored));
    }

    // Every field edited: OK stores each one, Cancel none.
    auto edit = [](QDialog& d) {
      child<QSpinBox>(&d, QStringLiteral("Coefficients:"))->setValue(8);
      child<QSpinBox>(&d, QStringLiteral("Predicted Points:"))->setValue(512);
      child<QRadioButton>(&d, QStringLiteral("SVD"))->setChecked(true);
      child<QRadioButton>(&d, QStringLiteral("Complex"))->setChecked(true);
      child<QCheckBox>(&d, QStringLiteral("Reflect roots inside unit circle"))->setChecked(false);
      child<QSpinBox>(&d, QStringLiteral("Input:"))->setValue(40);
      child<QSpinBox>(&d, QStringLiteral("Coeff.:"))->setValue(20);  // exactly half the input points
      child<QSpinBox>(&d, QStringLiteral("Pred.:"))->setValue(4);
      child<QSpinBox>(&d, QStringLiteral("Input Points:"))->setValue(32);
      child<QDoubleSpinBox>(&d, QStringLiteral("Cutoff:"))->setValue(0.01);
    };
    {
      ProcessingParametersDialog dialog(f.ws(), f.frame.get());
      edit(dialog);
      // Cancel stores nothing, even with every field changed.
      dialog.reject();
      QVERIFY(same_lp(s, stored));
    }
    ProcessingParametersDialog dialog(f.ws(), f.frame.get());
    edit(dialog);
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // No message: 20 coefficients with 40 input points passes the twice-as-many rule.
    QVERIFY(f.frame->platform().shown_messages().empty());
    QCOMPARE(s.lp_coefficients, 8);
    QCOMPARE(s.lp_predicted, 512);
    QCOMPARE(s.lp_method, int(lp_method_svd));
    QCOMPARE(s.lp_type, int(lp_type_complex));
    QVERIFY(!s.lp_reflect_roots);
    QCOMPARE(s.lp_back_input, 40);
    QCOMPARE(s.lp_back_coefficients, 20);
    QCOMPARE(s.lp_back_predicted, 4);
    QCOMPARE(s.lp_input, 32);
    QCOMPARE(s.lp_cutoff, 0.01);
  }

  void number_boxes_offer_the_command_line_ranges()
  {
    FrameFixture f;
    ProcessingParametersDialog dialog(f.ws(), f.frame.get());
    OversamplingDialog oversampling(f.ws(), f.frame.get());
    f.frame->action(Action::start_processing_panel)->trigger();
    QWidget* panel = f.frame->shell_window(ShellWindow::process_panel);
    QVERIFY(panel);
    struct Case {
      QWidget* window;
      const char* label;
      const char* param;
    } cases[] = {
      {&dialog, "Transform Size", "si"},
      {&dialog, "Lorentzian Broadening (LB):", "lb"},
      {&dialog, "Gaussian Broadening (GB):", "gb"},
      {&dialog, "Zero Order Phase:", "phc0"},
      {&dialog, "First Order Phase:", "phc1"},
      {&dialog, "First Point Corr:", "first_point"},
      {&dialog, "Left Shift FID (points):", "left_shift"},
      {&dialog, "Peak pick noise threshold:", "peak.noise"},
      {&dialog, "Peak pick minimum int:", "peak.min"},
      {&dialog, "ABS poly, degree:", "abs.terms"},
      {&dialog, "Coefficients:", "lp.coefficients"},
      {&dialog, "Predicted Points:", "lp.points"},
      {&dialog, "Input Points:", "lp.input"},
      {&dialog, "Cutoff:", "lp.cutoff"},
      {&dialog, "Input:", "lpb.input"},
      {&dialog, "Coeff.:", "lpb.coefficients"},
      {&dialog, "Pred.:", "lpb.points"},
      {&oversampling, "Factor:", "os.factor"},
      {panel, "LB", "lb"},
      {panel, "GB", "gb"},
    };
    // processing_param gives the command line's range and decimals for each name. Every box must
    // offer the same, so a value accepted on the command line is also accepted in the dialogs and
    // the panel.
    for (const auto& c : cases) {
      const auto& p = processing_param(c.param);
      const QString label = QString::fromLatin1(c.label);
      double lowest = 0.0, highest = 0.0;
      // Integer parameters use a QSpinBox; all others use a QDoubleSpinBox, which must also show
      // the same number of decimals.
      if (p.kind == ProcessingParamKind::integer) {
        const auto* box = child<QSpinBox>(c.window, label);
        QVERIFY2(box, c.label);
        lowest = box->minimum();
        highest = box->maximum();
      } else {
        const auto* box = child<QDoubleSpinBox>(c.window, label);
        QVERIFY2(box, c.label);
        lowest = box->minimum();
        highest = box->maximum();
        QCOMPARE(box->decimals(), p.decimals);
      }
      // Both limits must match exactly.
      QVERIFY2(lowest == p.lowest && highest == p.highest, c.label);
    }
  }

  void edit_parameters_opens_the_dialog_only_with_a_user()
  {
    FrameFixture f;
    f.frame->action(Action::start_processing_panel)->trigger();
    QWidget* panel = f.frame->shell_window(ShellWindow::process_panel);
    QVERIFY(panel);
    // Without a user (grab and export runs) nothing waits: no dialog, nothing changed.
    {
      ModalDriver driver({});
      press(panel, QStringLiteral("Edit Parameters"));
      QCOMPARE(driver.unexpected(), 0);
    }

    // Once interactive, the same button opens the dialog.
    f.frame->platform().set_interactive(true);
    ModalDriver driver({[](QWidget* w) {
      auto* d = qobject_cast<ProcessingParametersDialog*>(w);
      QVERIFY(d);
      child<QDoubleSpinBox>(d, QStringLiteral("Lorentzian Broadening (LB):"))->setValue(3.0);
      d->accept();
    }});
    press(panel, QStringLiteral("Edit Parameters"));
    QCOMPARE(driver.steps_taken(), std::size_t(1));
    QCOMPARE(f.ws().data.F2Proc.LB, 3.0f);
    // The panel's LB box shows the value stored by the dialog.
    QCOMPARE(child<QDoubleSpinBox>(panel, QStringLiteral("LB"))->value(), 3.0);
  }

  void plot_oversampling_and_title_dialogs_store_on_ok_only()
  {
    FrameFixture f;
    QVERIFY(f.frame->open_path(f.fid.string()));
    f.frame->platform().set_interactive(true);
    auto& ws = f.ws();
    // SF converts the ppm typed in the plot dialog into Hz: 10 ppm is 10 * SF Hz.
    const double sf = ws.data.F2Data.SF;

    struct Case {
      Action action;
      ModalDriver::Step step;
      std::function<bool(const Workspace&)> check;
    };
    // Captured before any case, for the untouched-OK check.
    const double left_before = ws.display.PlotLeftHz;
    const std::vector<Case> cases = {
      // OK untouched: the region is not rounded to the digits shown.
      {Action::plot_options, accept_dialog,
       [left_before](const Workspace& w) { return w.display.PlotLeftHz == left_before && w.plot.length == 25000; }},
      {Action::plot_options,
       [](QWidget* w) {
         QVERIFY(qobject_cast<PlotParametersDialog*>(w));
         child<QLineEdit>(w, QStringLiteral("Left Plot Limit (ppm):"))->setText(QStringLiteral("10"));
         child<QLineEdit>(w, QStringLiteral("Right Plot Limit (ppm):"))->setText(QStringLiteral("0"));
         child<QCheckBox>(w, QStringLiteral("Grid"))->setChecked(true);
         accept_dialog(w);
       },
       [sf](const Workspace& w) {
         // 10 ppm gives 10 * SF Hz and 0 ppm gives 0 Hz; Grid is stored as 1.
         return w.display.PlotLeftHz == 10 * sf && w.display.PlotRightHz == 0.0 && w.plot.grid == 1;
       }},
      {Action::plot_options,
       [](QWidget* w) {
         child<QCheckBox>(w, QStringLiteral("Grid"))->setChecked(false);
         qobject_cast<QDialog*>(w)->reject();
       },
       [](const Workspace& w) { return w.plot.grid == 1; }},
      {Action::plot_title,
       [](QWidget* w) {
         QVERIFY(qobject_cast<PlotTitleDialog*>(w));
         child<QLineEdit>(w, QStringLiteral("Plot Title:"))->setText(QStringLiteral("Aspirin in CDCl3"));
         accept_dialog(w);
       },
       [](const Workspace& w) { return w.plot.plot_title == "Aspirin in CDCl3"; }},
      {Action::plot_title,
       [](QWidget* w) {
         child<QLineEdit>(w, QStringLiteral("Plot Title:"))->setText(QStringLiteral("other"));
         qobject_cast<QDialog*>(w)->reject();
       },
       [](const Workspace& w) { return w.plot.plot_title == "Aspirin in CDCl3"; }},
      {Action::oversampling_parameters,
       [](QWidget* w) {
         QVERIFY(qobject_cast<OversamplingDialog*>(w));
         child<QCheckBox>(w, QStringLiteral("Oversampled Data"))->setChecked(true);
         child<QSpinBox>(w, QStringLiteral("Factor:"))->setValue(4);
         accept_dialog(w);
       },
       [](const Workspace& w) { return w.proc.oversampled && w.proc.oversampling_factor == 4; }},
    };
    // Each case gets its own driver with one step; the driver is destroyed at the end of the
    // iteration.
    for (const auto& c : cases) {
      ModalDriver driver({c.step});
      QVERIFY(f.frame->action(c.action));
      f.frame->action(c.action)->trigger();
      QCOMPARE(driver.steps_taken(), std::size_t(1));
      QVERIFY2(c.check(ws), std::string(action_name(c.action)).c_str());
    }
  }

  void hogwash_dialog_round_trips_its_fields()
  {
    FrameFixture f;
    auto& s = f.ws().proc.hogwash;
    s.peak_hz = 1234.56789012;  // more digits than the box shows
    s.mask_width_hz = 12.5;
    s.synthetic_linewidth_hz = 0.7;
    s.loop_gain = 0.123456;
    s.reconstruction_linewidth_hz = 0.05;
    s.threshold = 0.02;
    s.mask = hogwash_mask_synthetic;
    s.synthetic_shape = shape_gaussian;
    const HogwashSettings before = s;
    auto same_as = [&s](const HogwashSettings& o) {
      return s.peak_hz == o.peak_hz && s.mask_width_hz == o.mask_width_hz &&
             s.synthetic_linewidth_hz == o.synthetic_linewidth_hz && s.loop_gain == o.loop_gain &&
             s.reconstruction_linewidth_hz == o.reconstruction_linewidth_hz && s.threshold == o.threshold &&
             s.mask == o.mask && s.synthetic_shape == o.synthetic_shape;
    };

    // OK with nothing touched keeps every stored value exactly.
    {
      HogwashParametersDialog dialog(f.ws(), f.frame.get());
      QCOMPARE(dialog.windowTitle(), QStringLiteral("Set HOGWASH Parameters (1D)"));
      QVERIFY(child<QRadioButton>(&dialog, QStringLiteral("Synthetic"))->isChecked());
      QVERIFY(child<QRadioButton>(&dialog, QStringLiteral("Gaussian"))->isChecked());
      // Loop gain shows four decimals: 0.123456 is displayed as 0.1235, yet the untouched OK below
      // keeps 0.123456.
      QCOMPARE(child<QDoubleSpinBox>(&dialog, QStringLiteral("Loop Gain:"))->value(), 0.1235);
      dialog.accept();
      QVERIFY(same_as(before));
    }

    // Every field typed is stored.
    {
      HogwashParametersDialog dialog(f.ws(), f.frame.get());
      child<QDoubleSpinBox>(&dialog, QStringLiteral("Frequency of Extracted Peak (Hz):"))->setValue(-500.25);
      child<QDoubleSpinBox>(&dialog, QStringLiteral("Mask Width (Hz):"))->setValue(30.0);
      child<QDoubleSpinBox>(&dialog, QStringLiteral("Synthetic Mask Linewidth (Hz):"))->setValue(2.5);
      child<QDoubleSpinBox>(&dialog, QStringLiteral("Loop Gain:"))->setValue(0.5);
      child<QDoubleSpinBox>(&dialog, QStringLiteral("Reconstruction Linewidth (Hz):"))->setValue(0.2);
      child<QDoubleSpinBox>(&dialog, QStringLiteral("Threshold:"))->setValue(0.05);
      press(&dialog, QStringLiteral("Extracted"));
      press(&dialog, QStringLiteral("Lorentzian"));
      dialog.accept();
      // The list follows HogwashSettings' member order: peak, mask width, synthetic linewidth,
      // gain, reconstruction linewidth, threshold, mask and shape.
      QVERIFY(same_as({-500.25, 30.0, 2.5, 0.5, 0.2, 0.05, hogwash_mask_extracted, shape_lorentzian}));
    }

    // The menu item and the word "edhw" open it; Cancel stores nothing.
    f.frame->platform().set_interactive(true);
    // The first step rejects the dialog opened by the menu item; the second accepts the one opened
    // by "edhw".
    ModalDriver driver({[](QWidget* w) {
                          QVERIFY(qobject_cast<HogwashParametersDialog*>(w));
                          child<QDoubleSpinBox>(w, QStringLiteral("Loop Gain:"))->setValue(0.9);
                          qobject_cast<QDialog*>(w)->reject();
                        },
                        [](QWidget* w) {
                          QVERIFY(qobject_cast<HogwashParametersDialog*>(w));
                          child<QDoubleSpinBox>(w, QStringLiteral("Loop Gain:"))->setValue(0.25);
                          accept_dialog(w);
                        }});
    QVERIFY(f.frame->action(Action::hogwash));
    QVERIFY(f.frame->action(Action::hogwash_parameters));
    f.frame->action(Action::hogwash_parameters)->trigger();
    // The 0.9 was rejected, so loop gain is still the 0.5 stored earlier.
    QCOMPARE(s.loop_gain, 0.5);
    apply_command_line(f.frame->document().router(), "edhw");
    QCOMPARE(driver.steps_taken(), std::size_t(2));
    QCOMPARE(s.loop_gain, 0.25);
  }

  void sheet_2d_round_trips_every_field()
  {
    FrameFixture f;
    auto& ws = f.ws();
    auto& d = ws.data;
    auto& s = ws.proc;
    auto& h = s.hogwash;
    // More digits than the boxes show, values beyond what can be typed, a window (TRAF) that no
    // button stands for: all kept by an untouched OK.
    d.F2Proc.SI = 2048;
    d.F2Proc.WDW = 5;
    d.F2Proc.LB = 0.123456f;
    d.F2Proc.GB = 0.1f;
    d.F2SineShift = 60.0;
    d.F2Proc.PH_mod = 1;
    d.F2Proc.PHC0 = 12.345678f;
    d.F2Proc.PHC1 = 20000.0f;
    s.f2_first_point = 1.0;
    d.F2Proc.SF = d.F2Data.SF = 400.1234567;
    s.f2_lp_mode = lp_mode_reverse;
    s.lp_back_coefficients = 8;
    s.lp_back_input = 1000;
    s.lp_back_predicted = 4;
    s.lp_method = lp_method_burg;
    d.F1Data.TD = 128;
    d.F1Proc.SI = 1024;
    d.F1Proc.WDW = 3;
    d.F1Proc.LB = -2.0f;
    d.F1Proc.GB = 0.2f;
    d.F1SineShift = 90.0;
    d.F1Proc.PH_mod = 2;
    d.F1Proc.PHC0 = 1.0f;
    d.F1Proc.PHC1 = 2.0f;
    s.f1_first_point = 0.25;
    d.F1Proc.SF = d.F1Data.SF = 100.6123456;
    s.f1_lp_mode = lp_mode_forward_old;
    s.f1_lp_coefficients = 16;
    s.f1_lp_predicted = 64;
    s.f1_lp_input = 32;
    s.f1_lp_cutoff = 0.0025;
    s.f1_lp_method = lp_method_burg;
    s.f1_lp_type = lp_type_real;
    s.f1_lp_reflect_roots = true;
    s.f1_reverse = true;
    d.F1Proc.MC2 = 4;
    s.f1_tecmag_scale = 2.5;
    h.f1_gain = 0.2;
    h.f1_threshold = 0.1;
    h.f1_mask_width = 100;
    h.f1_reconstruction_linewidth_hz = 5.0;
    h.f1_shape = shape_lorentzian;
    // The stored state is taken once; both the untouched OK and Cancel must return exactly to it.
    const std::vector<double> stored = sheet_2d_fields(ws);

    {
      CEdit2dProc sheet(ws, f.frame.get());
      QCOMPARE(sheet.windowTitle(), QStringLiteral("2D Processing Parameters"));
      QCOMPARE(sheet.pages()->count(), 3);
      QCOMPARE(sheet.pages()->tabText(0), QStringLiteral("F2 (detection)"));
      QCOMPARE(sheet.pages()->tabText(1), QStringLiteral("F1 (evolution)"));
      QCOMPARE(sheet.pages()->tabText(2), QStringLiteral("HOGWASH Parameters"));
      QWidget* f2 = page_2d(sheet, "F2 (detection)");
      QWidget* f1 = page_2d(sheet, "F1 (evolution)");
      QVERIFY(child<QRadioButton>(f2, QStringLiteral("none"))->isChecked());
      QVERIFY(child<QRadioButton>(f2, QStringLiteral("Reverse"))->isChecked());
      QVERIFY(child<QRadioButton>(f2, QStringLiteral("Burg"))->isChecked());
      QVERIFY(child<QRadioButton>(f2, QStringLiteral("Constants"))->isChecked());
      QVERIFY(child<QRadioButton>(f1, QStringLiteral("Sine"))->isChecked());
      QVERIFY(child<QRadioButton>(f1, QStringLiteral("Forward (Old)"))->isChecked());
      QVERIFY(child<QRadioButton>(f1, QStringLiteral("REAL"))->isChecked());
      QVERIFY(child<QRadioButton>(f1, QStringLiteral("States-TPPI"))->isChecked());
      QVERIFY(child<QCheckBox>(f1, QStringLiteral("Move Roots"))->isChecked());
      QVERIFY(child<QCheckBox>(f1, QStringLiteral("Reverse:"))->isChecked());
      QCOMPARE(child<QSpinBox>(f1, QStringLiteral("Input:"))->value(), 32);
      sheet.accept();
      QCOMPARE(sheet.result(), int(QDialog::Accepted));
      // An untouched OK returns every value exactly, including those beyond the boxes' ranges.
      QVERIFY(sheet_2d_fields(ws) == stored);
      // An untouched OK shows no message, although the stored values break no rule.
      QVERIFY(f.frame->platform().shown_messages().empty());
    }

    auto edit = [](CEdit2dProc& sheet) {
      QWidget* f2 = page_2d(sheet, "F2 (detection)");
      set_box<QSpinBox>(f2, "Size:", 3000);
      press(f2, QStringLiteral("Sine Sq."));
      set_box<QDoubleSpinBox>(f2, "LB:", 1.5);
      set_box<QDoubleSpinBox>(f2, "GB:", 0.3);
      set_box<QDoubleSpinBox>(f2, "Shift:", 45.0);
      press(f2, QStringLiteral("Power"));
      set_box<QDoubleSpinBox>(f2, "Zero:", 10.0);
      set_box<QDoubleSpinBox>(f2, "First:", -20.0);
      set_box<QDoubleSpinBox>(f2, "First Point Corr:", 0.75);
      set_box<QDoubleSpinBox>(f2, "Freq. of 0 ppm:", 400.0);
      press(f2, QStringLiteral("Off"));
      set_box<QSpinBox>(f2, "Coef:", 10);
      set_box<QSpinBox>(f2, "Input Points:", 40);
      set_box<QSpinBox>(f2, "Predicted Points:", 6);
      press(f2, QStringLiteral("SVD"));
      QWidget* f1 = page_2d(sheet, "F1 (evolution)");
      set_box<QSpinBox>(f1, "Size:", 200);
      press(f1, QStringLiteral("Lorentz."));
      set_box<QDoubleSpinBox>(f1, "LB:", 3.0);
      set_box<QDoubleSpinBox>(f1, "GB:", 0.05);
      set_box<QDoubleSpinBox>(f1, "Shift:", 30.0);
      press(f1, QStringLiteral("Constants"));
      set_box<QDoubleSpinBox>(f1, "Zero:", -7.0);
      set_box<QDoubleSpinBox>(f1, "First:", 8.0);
      set_box<QDoubleSpinBox>(f1, "First Point Corr:", 2.0);
      set_box<QDoubleSpinBox>(f1, "Freq. of 0 ppm:", 100.5);
      press(f1, QStringLiteral("Forward"));
      set_box<QSpinBox>(f1, "Coef:", 20);
      set_box<QSpinBox>(f1, "Pred:", 100);
      set_box<QSpinBox>(f1, "Input:", 48);
      set_box<QDoubleSpinBox>(f1, "Cutoff:", 0.01);
      press(f1, QStringLiteral("SVD"));
      press(f1, QStringLiteral("COMPLEX"));
      press(f1, QStringLiteral("Move Roots"));
      press(f1, QStringLiteral("Reverse:"));
      press(f1, QStringLiteral("States"));
      set_box<QDoubleSpinBox>(f1, "F1 axis Scale Factor(TECMAG):", 4.0);
      QWidget* hw = page_2d(sheet, "HOGWASH Parameters");
      set_box<QDoubleSpinBox>(hw, "Gain:", 0.3);
      set_box<QDoubleSpinBox>(hw, "Thresh.:", 0.2);
      set_box<QSpinBox>(hw, "Mask Width:", 64);
      set_box<QDoubleSpinBox>(hw, "Reconstruction Linewidth:", 2.5);
      press(hw, QStringLiteral("Gaussian"));
    };
    {
      CEdit2dProc sheet(ws, f.frame.get());
      edit(sheet);
      sheet.reject();
      // Cancel stores nothing from the full edit.
      QVERIFY(sheet_2d_fields(ws) == stored);
    }
    CEdit2dProc sheet(ws, f.frame.get());
    edit(sheet);
    // A failure inside edit returns only from its helpers; stop here rather than accept a
    // half-edited sheet.
    if (QTest::currentTestFailed()) return;
    sheet.accept();
    QCOMPARE(sheet.result(), int(QDialog::Accepted));
    // GB values pass through float, hence 0.3f and 0.05f. Pressing "Move Roots" and "Reverse:"
    // once more turns both off (0, 0). Sine Sq. gives WDW 4, Lorentz. gives 1, Power gives PH_mod
    // 3, Constants gives 1, and States gives MC2 3.
    const std::vector<double> expected = {
      // F2: the size raised to a power of two
      4096, 4, 1.5, double(0.3f), 45.0, 3, 10.0, -20.0, 0.75, 400.0, 400.0,
      // F1
      256, 1, 3.0, double(0.05f), 30.0, 1, -7.0, 8.0, 2.0, 100.5, 100.5,
      // F2 LP, F1 LP and the rest of F1
      lp_mode_off, 10, 40, 6, lp_method_svd,
      lp_mode_forward, 20, 100, 48, 0.01, lp_method_svd, lp_type_complex, 0, 0, 3, 4.0,
      // HOGWASH
      0.3, 0.2, 64, 2.5, shape_gaussian,
    };
    const auto got = sheet_2d_fields(ws);
    // Compared index by index, so a failure names the field's position in sheet_2d_fields.
    for (std::size_t i = 0; i < expected.size(); ++i) QVERIFY2(got[i] == expected[i], std::to_string(i).c_str());
  }

  void sheet_2d_ok_rules()
  {
    FrameFixture f;
    auto& ws = f.ws();
    auto& s = ws.proc;
    // 128 FIDs, the limit the F1 predicted-points case is reduced to.
    ws.data.F1Data.TD = 128;
    struct Case {
      const char* what;
      std::function<void(CEdit2dProc&)> edit;
      std::string message;  // empty: none
      std::function<bool(const Workspace&)> check;
    };
    // The first four cases show that an LP mode one dimension does not support is turned off with
    // a message. The last four show limits applied quietly: F1 coefficients at most 32, F1
    // predicted points at most the FIDs.
    const std::vector<Case> cases = {
      {"forward LP along F2", [](CEdit2dProc& d) { press(page_2d(d, "F2 (detection)"), QStringLiteral("Forward")); },
       "Forward LP not supported in F2", [](const Workspace& w) { return w.proc.f2_lp_mode == lp_mode_off; }},
      {"reverse LP along F2", [](CEdit2dProc& d) { press(page_2d(d, "F2 (detection)"), QStringLiteral("Reverse")); },
       "", [](const Workspace& w) { return w.proc.f2_lp_mode == lp_mode_reverse; }},
      {"backward LP along F1", [](CEdit2dProc& d) { press(page_2d(d, "F1 (evolution)"), QStringLiteral("Reverse")); },
       "Backward LP not supported in F1", [](const Workspace& w) { return w.proc.f1_lp_mode == lp_mode_off; }},
      {"old forward LP along F1",
       [](CEdit2dProc& d) { press(page_2d(d, "F1 (evolution)"), QStringLiteral("Forward (Old)")); }, "",
       [](const Workspace& w) { return w.proc.f1_lp_mode == lp_mode_forward_old; }},
      {"F1 coefficients above 32", [](CEdit2dProc& d) { set_box<QSpinBox>(page_2d(d, "F1 (evolution)"), "Coef:", 50); },
       "", [](const Workspace& w) { return w.proc.f1_lp_coefficients == 32; }},
      {"F1 coefficients up to 32", [](CEdit2dProc& d) { set_box<QSpinBox>(page_2d(d, "F1 (evolution)"), "Coef:", 31); },
       "", [](const Workspace& w) { return w.proc.f1_lp_coefficients == 31; }},
      {"F1 predicted beyond the FIDs", [](CEdit2dProc& d) { set_box<QSpinBox>(page_2d(d, "F1 (evolution)"), "Pred:", 500); },
       "", [](const Workspace& w) { return w.proc.f1_lp_predicted == 128; }},
      {"F1 predicted within the FIDs", [](CEdit2dProc& d) { set_box<QSpinBox>(page_2d(d, "F1 (evolution)"), "Pred:", 100); },
       "", [](const Workspace& w) { return w.proc.f1_lp_predicted == 100; }},
    };
    // LP modes are reset each round, so each case starts with LP off in both dimensions.
    for (const auto& c : cases) {
      s.f2_lp_mode = lp_mode_off;
      s.f1_lp_mode = lp_mode_off;
      const std::size_t before = f.frame->platform().shown_messages().size();
      CEdit2dProc sheet(ws, f.frame.get());
      c.edit(sheet);
      sheet.accept();
      QVERIFY2(sheet.result() == QDialog::Accepted, c.what);
      const auto& shown = f.frame->platform().shown_messages();
      // One more message when the case names one, none otherwise.
      QVERIFY2(shown.size() == before + (c.message.empty() ? 0 : 1), c.what);
      if (!c.message.empty()) QVERIFY2(shown.back().second == c.message, c.what);
      QVERIFY2(c.check(ws), c.what);
    }

    // Backward LP needs twice as many input values as coefficients: raised, reported, and the
    // sheet stays open on the F2 page with nothing stored.
    s.lp_back_coefficients = 16;
    s.lp_back_input = 64;
    CEdit2dProc sheet(ws, f.frame.get());
    QWidget* f2 = page_2d(sheet, "F2 (detection)");
    // The HOGWASH page is made current, so the check below shows that the sheet moves back to the
    // F2 page.
    sheet.pages()->setCurrentIndex(2);
    // 100 coefficients need 200 input points, more than the stored 64.
    set_box<QSpinBox>(f2, "Coef:", 100);
    // The F1 coefficient edit must not be stored by the refused OK either.
    set_box<QSpinBox>(page_2d(sheet, "F1 (evolution)"), "Coef:", 8);
    sheet.accept();
    QCOMPARE(sheet.result(), int(QDialog::Rejected));
    QVERIFY(saw_message(f.frame->platform(), Icon::error,
                        "Too few input points for number of coefficients\n increasing points to 200"));
    // The box is raised to 200, twice the coefficients.
    QCOMPARE(child<QSpinBox>(f2, QStringLiteral("Input Points:"))->value(), 200);
    QCOMPARE(sheet.pages()->currentWidget(), f2);
    QCOMPARE(s.lp_back_coefficients, 16);
    QVERIFY(s.f1_lp_coefficients != 8);
    // The second OK stores the raised input and both coefficient edits.
    sheet.accept();
    QCOMPARE(sheet.result(), int(QDialog::Accepted));
    QCOMPARE(s.lp_back_input, 200);
    QCOMPARE(s.lp_back_coefficients, 100);
    QCOMPARE(s.f1_lp_coefficients, 8);
  }

  void sheet_2d_offers_half_the_fids_as_f1_lp_input()
  {
    FrameFixture f;
    auto& ws = f.ws();
    struct Case {
      int fids, stored, shown, kept;
    } cases[] = {
      {128, 0, 64, 64},    // none chosen yet
      {128, 200, 64, 64},  // more than the FIDs
      {128, 128, 128, 128},
      {128, 32, 32, 32},
      {0, 0, 8, 0},        // no 2D data: the box's lowest shown, the value kept
    };
    // The sheet shows half the FIDs as F1 LP input when none is stored or the stored value exceeds
    // the FIDs. For example, 128 FIDs give 64. Accepting without edits stores what is shown.
    for (const auto& c : cases) {
      // TD and the stored input are both reset at the start of each round.
      ws.data.F1Data.TD = c.fids;
      ws.proc.f1_lp_input = c.stored;
      CEdit2dProc sheet(ws, f.frame.get());
      QCOMPARE(child<QSpinBox>(page_2d(sheet, "F1 (evolution)"), QStringLiteral("Input:"))->value(), c.shown);
      sheet.accept();
      QCOMPARE(ws.proc.f1_lp_input, c.kept);
    }

    // A 2D data set sets them from its FIDs when it is opened.
    const auto ser = vt::test::copy_shared_data("bruker/cyclosporin_cosy", f.tmp.path()) / "1" / "ser";
    QVERIFY(f.frame->open_path(ser.string()));
    QCOMPARE(int(ws.data.ProgramMode), 1);
    const int fids = ws.data.F1Data.TD;
    // The checks below need enough FIDs for half of them to be a meaningful input count.
    QVERIFY(fids > 16);
    CEdit2dProc sheet(ws, f.frame.get());
    QWidget* f1 = page_2d(sheet, "F1 (evolution)");
    // Opening the data set set the input to half its FIDs and the predicted points to all of them.
    QCOMPARE(child<QSpinBox>(f1, QStringLiteral("Input:"))->value(), fids / 2);
    QCOMPARE(child<QSpinBox>(f1, QStringLiteral("Pred:"))->value(), fids);
  }

  void sheet_2d_number_boxes_offer_their_ranges()
  {
    FrameFixture f;
    CEdit2dProc sheet(f.ws(), f.frame.get());
    struct Case {
      const char* page;
      const char* label;
      const char* param;
      double lowest, highest;  // NaN: the command line's range
    };
    // NaN marks the cases that must use the command line's own range.
    const double same = std::nan("");
    const Case cases[] = {
      {"F2 (detection)", "Size:", "si", 0, 65536},
      {"F2 (detection)", "LB:", "lb", -10000, 10000},
      {"F2 (detection)", "GB:", "gb", same, same},
      {"F2 (detection)", "Shift:", "ssb", same, same},
      {"F2 (detection)", "Zero:", "phc0", same, same},
      {"F2 (detection)", "First:", "phc1", same, same},
      {"F2 (detection)", "First Point Corr:", "first_point", same, same},
      {"F2 (detection)", "Coef:", "lpb.coefficients", same, same},
      {"F2 (detection)", "Input Points:", "lpb.input", 0, 512},
      {"F2 (detection)", "Predicted Points:", "lpb.points", same, same},
      {"F1 (evolution)", "Size:", "f1.si", same, same},
      {"F1 (evolution)", "LB:", "f1.lb", same, same},
      {"F1 (evolution)", "GB:", "f1.gb", same, same},
      {"F1 (evolution)", "Shift:", "f1.ssb", same, same},
      {"F1 (evolution)", "Zero:", "f1.phc0", same, same},
      {"F1 (evolution)", "First:", "f1.phc1", same, same},
      {"F1 (evolution)", "First Point Corr:", "f1.first_point", same, same},
      {"F1 (evolution)", "Coef:", "f1.lp.coefficients", 0, 64},
      {"F1 (evolution)", "Pred:", "f1.lp.points", same, same},
      {"F1 (evolution)", "Input:", "f1.lp.input", same, same},
      {"F1 (evolution)", "Cutoff:", "f1.lp.cutoff", same, same},
      {"F1 (evolution)", "F1 axis Scale Factor(TECMAG):", "f1.tecmag_scale", same, same},
      {"HOGWASH Parameters", "Gain:", "f1.hw.gain", same, same},
      {"HOGWASH Parameters", "Thresh.:", "f1.hw.threshold", same, same},
      {"HOGWASH Parameters", "Mask Width:", "f1.hw.width", same, same},
      {"HOGWASH Parameters", "Reconstruction Linewidth:", "f1.hw.recon", same, same},
    };
    for (const auto& c : cases) {
      const auto& p = processing_param(c.param);
      // A case with explicit limits overrides the command line's range, as for F2 Size and LB.
      const double lowest = std::isnan(c.lowest) ? p.lowest : c.lowest;
      const double highest = std::isnan(c.highest) ? p.highest : c.highest;
      const std::string what = std::string(c.page) + " " + c.label;
      QWidget* page = page_2d(sheet, c.page);
      // A QSpinBox is tried first; otherwise a QDoubleSpinBox must exist and also match the
      // decimals.
      if (const auto* box = child<QSpinBox>(page, QString::fromLatin1(c.label))) {
        QVERIFY2(box->minimum() == lowest && box->maximum() == highest, what.c_str());
      } else {
        const auto* real = child<QDoubleSpinBox>(page, QString::fromLatin1(c.label));
        QVERIFY2(real, what.c_str());
        QVERIFY2(real->minimum() == lowest && real->maximum() == highest && real->decimals() == p.decimals, what.c_str());
      }
    }
  }

  void sheet_2d_freq_of_0_ppm_moves_the_axis()
  {
    FrameFixture f;
    QVERIFY(f.frame->open_path(f.fid.string()));
    auto& d = f.ws().data;
    auto& v = f.ws().display;
    const double sf = d.F2Data.SF;
    const double left = d.F2LeftHz;
    const double plot_left = v.PlotLeftHz;
    {
      // An untouched OK must not move the axis or change SF.
      CEdit2dProc untouched(f.ws(), f.frame.get());
      untouched.accept();
      QCOMPARE(d.F2LeftHz, left);
      QCOMPARE(d.F2Data.SF, sf);
    }
    CEdit2dProc sheet(f.ws(), f.frame.get());
    auto* box = child<QDoubleSpinBox>(page_2d(sheet, "F2 (detection)"), QStringLiteral("Freq. of 0 ppm:"));
    QVERIFY(box);
    // Adding 0.0001 to SF is the 100 Hz step in reference frequency the comment below relies on.
    box->setValue(box->value() + 0.0001);
    sheet.accept();
    // 100 Hz higher reference: every point 100 Hz lower, the same points still in view.
    QVERIFY(std::fabs(d.F2LeftHz - (left - 100.0)) < 0.01);
    // The new reference reaches both the data and the processing SF.
    QCOMPARE(d.F2Data.SF, d.F2Proc.SF);
    // OFFSET is the left edge in ppm, F2LeftHz divided by SF, stored as float.
    QCOMPARE(d.F2Data.OFFSET, float(d.F2LeftHz / d.F2Data.SF));
    QVERIFY(std::fabs(v.PlotLeftHz - (plot_left - 100.0)) < 0.01);
  }

  void sheet_2d_opens_from_menu_word_and_panel()
  {
    FrameFixture f;
    f.frame->run_action(Action::mode_2d);
    f.frame->platform().set_interactive(true);
    auto set_f1_lb = [](double lb) {
      return [lb](QWidget* w) {
        auto* sheet = qobject_cast<CEdit2dProc*>(w);
        QVERIFY(sheet);
        set_box<QDoubleSpinBox>(page_2d(*sheet, "F1 (evolution)"), "LB:", lb);
        sheet->accept();
      };
    };
    // Three steps, one for each way of opening the sheet, each storing a different F1 LB so that
    // every path can be told apart.
    ModalDriver driver({set_f1_lb(1.0), set_f1_lb(2.0), set_f1_lb(3.0)});
    QAction* item = f.frame->action(Action::processing_parameters_2d);
    QVERIFY(item);
    item->trigger();
    QCOMPARE(f.ws().data.F1Proc.LB, 1.0f);
    // "edp" in 2D mode opens the same sheet.
    f.frame->run_command_line("edp");
    QCOMPARE(f.ws().data.F1Proc.LB, 2.0f);
    f.frame->action(Action::start_processing_panel)->trigger();
    // The 2D panel's Edit Pars button is the third path.
    press(f.frame->shell_window(ShellWindow::process_2d_panel), QStringLiteral("Edit Pars"));
    QCOMPARE(f.ws().data.F1Proc.LB, 3.0f);
    QCOMPARE(driver.steps_taken(), std::size_t(3));
    QCOMPARE(driver.unexpected(), 0);
  }

  void panel_2d_switches_show_what_holds()
  {
    FrameFixture f;
    auto& ws = f.ws();
    // The state is set before the panel opens, so the switches must show it from the start.
    ws.display.selection_mode = select_columns;
    ws.contours.sign = contour_positive_only;
    ws.contours.style = contour_style_image;
    ws.contours.spacing = 1;
    ws.traces.ref_f2.shown = true;
    Router& router = f.frame->document().router();
    QVERIFY(router.open_window(ShellWindow::process_2d_panel));
    QWidget* panel = f.frame->shell_window(ShellWindow::process_2d_panel);
    QVERIFY(panel);
    const char* on[] = {"Col Mode", "pos only", "Image", "Fine"};
    for (const char* name : on) QVERIFY2(child<QRadioButton>(panel, QString::fromLatin1(name))->isChecked(), name);
    QVERIFY(child<QCheckBox>(panel, QStringLiteral("F2:"))->isChecked());
    QVERIFY(!child<QCheckBox>(panel, QStringLiteral("F1:"))->isChecked());

    // A request that changes nothing leaves the switches as they were; one that changes the
    // state shows it.
    record_everything(router);
    press(panel, QStringLiteral("Row Mode"));
    press(panel, QStringLiteral("pos + neg"));
    press(panel, QStringLiteral("F1:"));
    for (const char* name : on) QVERIFY2(child<QRadioButton>(panel, QString::fromLatin1(name))->isChecked(), name);
    QVERIFY(!child<QCheckBox>(panel, QStringLiteral("F1:"))->isChecked());
    // This handler sets spacing 2, and the panel then shows Coarse checked, so the switch follows
    // the stored state after the request.
    router.set_handler(Action::contour_display, [](Router& r, int) { r.workspace().contours.spacing = 2; });
    press(panel, QStringLiteral("Coarse"));
    QVERIFY(child<QRadioButton>(panel, QStringLiteral("Coarse"))->isChecked());
  }

  void panel_2d_display_side_draws_and_changes_the_map()
  {
    FrameFixture f;
    auto& ws = f.ws();
    Router& router = f.frame->document().router();
    QVERIFY(router.open_window(ShellWindow::process_2d_panel));
    QWidget* panel = f.frame->shell_window(ShellWindow::process_2d_panel);
    QVERIFY(panel);
    // Warm (red to yellow) pixels: the contour colours, nowhere else in the view.
    const auto warm_pixels = [&] {
      f.paint();
      const QImage image = f.view().grab().toImage();
      int n = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
          const QColor c = image.pixelColor(x, y);
          // A pixel counts as warm when red is strong, blue is weak and red exceeds green by more
          // than 60, which covers red through yellow.
          n += c.red() > 180 && c.blue() < 90 && c.red() - c.green() > 60 ? 1 : 0;
        }
      return n;
    };

    press(panel, QStringLiteral("Display Mode 2D"));
    // Without processed 2D data the request is refused with a message, and Display2D stays 0.
    QCOMPARE(f.frame->platform().shown_messages().back().second, std::string("You have no processed 2D data!"));
    QCOMPARE(int(ws.data.Display2D), 0);

    const auto ser = test::copy_shared_data("bruker/cyclosporin_cosy", f.tmp.path()) / "1" / "ser";
    QVERIFY(f.frame->open_path(ser.string()));
    press(panel, QStringLiteral("Transform Both"));
    QVERIFY(ws.data.RR.present());
    // Transforming alone does not switch to the 2D map.
    QCOMPARE(warm_pixels(), 0);
    press(panel, QStringLiteral("Display Mode 2D"));
    QCOMPARE(int(ws.data.Display2D), 1);
    const int coarse = warm_pixels();
    // A 2D map of the COSY data draws well over 100 warm pixels.
    QVERIFY2(coarse > 100, qPrintable(QString::number(coarse)));

    // "Fine" and "Contour" share their code: the spacing changes, not the display, and back.
    press(panel, QStringLiteral("Fine"));
    QCOMPARE(ws.contours.spacing, 1);
    QCOMPARE(int(ws.contours.style), int(contour_style_lines));
    // Fine spacing draws more contour pixels than coarse.
    QVERIFY(warm_pixels() > coarse);
    press(panel, QStringLiteral("Image"));
    QCOMPARE(int(ws.contours.style), int(contour_style_image));
    press(panel, QStringLiteral("Contour"));
    QCOMPARE(int(ws.contours.style), int(contour_style_lines));
    QCOMPARE(ws.contours.spacing, 1);
    QVERIFY(child<QRadioButton>(panel, QStringLiteral("Fine"))->isChecked());
    QVERIFY(child<QRadioButton>(panel, QStringLiteral("Contour"))->isChecked());

    // A higher floor leaves fewer contours on the map.
    const int fine = warm_pixels();
    const auto floor = ws.contours.positive[0].level;
    press(panel, QStringLiteral("Floor +"));
    // The lowest positive level is raised to 1.5 times its value, truncated to int32.
    QCOMPARE(ws.contours.positive[0].level, static_cast<std::int32_t>(floor * 1.5));
    QVERIFY(warm_pixels() < fine);

    // The two boxes share code 26: each shows its own trace.
    press(panel, QStringLiteral("F2:"));
    QVERIFY(ws.traces.ref_f2.shown);
    QVERIFY(!ws.traces.ref_f1.shown);
    QVERIFY(child<QCheckBox>(panel, QStringLiteral("F2:"))->isChecked());
    QVERIFY(!child<QCheckBox>(panel, QStringLiteral("F1:"))->isChecked());

    press(panel, QStringLiteral("Display Mode 1D"));
    // Back in 1D the map is gone.
    QCOMPARE(warm_pixels(), 0);
  }

  void progress_bar_runs_along_the_bottom_edge_until_the_request_ends()
  {
    FrameFixture f;
    CVeltrosanView& view = f.view();
    // Row 32 of 128 is a quarter done.
    f.frame->platform().progress_2d("Processing Row: %d of %d", 32, 128);
    QVERIFY(view.progress_shown());
    QCOMPARE(view.progress_text(), QStringLiteral("Processing Row: 32 of 128"));
    const QImage image = view.grab().toImage();
    const int w = image.width();
    const int h = image.height();
    const int y = h - 6;  // below the text
    // The bar starts at a fifth of the width; 2 pixels inside it the fill colour is sampled.
    const QColor fill = image.pixelColor(w / 5 + 2, y);
    QVERIFY(fill != QColor(Qt::white));
    // The fill ends a quarter of the way along the bar's width, within 3 pixels. For example, with
    // w 500 the bar runs from 100 for 400 pixels, so the fill ends near 200.
    QCOMPARE(image.pixelColor(w / 5 + (w - w / 5) / 4 - 3, y), fill);      // a quarter done
    QCOMPARE(image.pixelColor(w / 5 + (w - w / 5) / 4 + 3, y), QColor(Qt::white));
    // Just left of the bar there is no fill.
    QVERIFY(image.pixelColor(w / 5 - 3, y) != fill);
    // Above the bar's height there is no fill.
    QVERIFY(image.pixelColor(w / 5 + 2, h - CVeltrosanView::progress_bar_height - 3) != fill);
    // Each step repaints the bar alone, as the whole view shows it.
    const QRect bar = CVeltrosanView::progress_bar(view.size());
    // The bar is the bottom 25 pixels, from a fifth of the width to the right edge.
    QCOMPARE(bar, QRect(w / 5, h - 25, w - w / 5, 25));
    QImage steps(view.size(), image.format());
    steps.fill(Qt::black);
    // Rendering only the bar region, onto a black image, must reproduce what the full paint showed
    // there.
    view.render(&steps, bar.topLeft(), QRegion(bar));
    QCOMPARE(steps.copy(bar), image.copy(bar));

    // A panel request ends with the bar gone, as a menu command does.
    Router& router = f.frame->document().router();
    record_everything(router);
    // This handler shows progress, as a 2D transform does, and then returns.
    router.set_handler(Action::transform_f2, [](Router& r, int) {
      r.workspace().platform.progress_2d("Processing Row: %d of %d", 1, 4);
    });
    QVERIFY(router.open_window(ShellWindow::process_2d_panel));
    press(f.frame->shell_window(ShellWindow::process_2d_panel), QStringLiteral("Transform F2 (det.)"));
    // The bar is gone once the panel's request has ended.
    QVERIFY(!view.progress_shown());
  }

  void exchange_dialog_shows_its_fields_in_range_and_round_trips()
  {
    // The fixture starts with the settings line "Sim Mode=1".
    FrameFixture f("Sim Mode=1\n");
    ExchangeParams x;
    x.T2 = 0.123456789;  // more digits than the box shows
    x.RC[1][2] = 100.0;
    x.RC[1][3] = 20.0;
    x.RC[2][3] = 30.0;
    x.MU = 1;
    x.NCONFIG = 3;
    x.PVEC2 = {0, 2, 1, 3, 4, 5};
    x.PVEC3 = {0, 3, 1, 2, 4, 5};
    x.POP = {0.0, 0.2, 0.3, 0.5};
    auto same = [](const ExchangeParams& a, const ExchangeParams& b) {
      return a.T2 == b.T2 && a.RC == b.RC && a.MU == b.MU && a.NCONFIG == b.NCONFIG && a.PVEC2 == b.PVEC2 &&
             a.PVEC3 == b.PVEC3 && a.POP == b.POP;
    };
    {
      ExchangeParametersDialog dialog(x, f.frame.get());
      QCOMPARE(dialog.windowTitle(), QStringLiteral("Edit DNMR/MEXICO Parameters"));
      struct Range {
        const char* label;
        double low, high;
      };
      // Each box's limits: T2 from 0.0001 to 1000, rates from 0 to 1e7, populations from 0 to 1.
      for (const Range& r : {Range{"Effective T2 (DNMR) or T1 (MEXICO):", 0.0001, 1000.0}, Range{"Rate Constant K(1,2), 1/s:", 0.0, 1e7},
                             Range{"Rate Constant K(1,3), 1/s:", 0.0, 1e7}, Range{"Rate Constant K(2,3), 1/s:", 0.0, 1e7},
                             Range{"Population 1:", 0.0, 1.0}, Range{"Population 2:", 0.0, 1.0}, Range{"Population 3", 0.0, 1.0}}) {
        auto* box = child<QDoubleSpinBox>(&dialog, QString::fromLatin1(r.label));
        QCOMPARE(box->minimum(), r.low);
        QCOMPARE(box->maximum(), r.high);
      }
      auto* configurations = child<QSpinBox>(&dialog, QStringLiteral("Chem. Configurations (2 or 3):"));
      QCOMPARE(configurations->minimum(), 2);
      QCOMPARE(configurations->maximum(), 3);
      auto* entry = child<QSpinBox>(&dialog, QStringLiteral("Permutation Vector 3:5"));
      QCOMPARE(entry->minimum(), 0);
      QCOMPARE(entry->maximum(), 5);
      QVERIFY(child<QCheckBox>(&dialog, QStringLiteral("Mutual Exchange"))->isChecked());
      // OK with nothing touched gives back every value exactly.
      QVERIFY(same(dialog.values(), x));

      child<QDoubleSpinBox>(&dialog, QStringLiteral("Rate Constant K(1,2), 1/s:"))->setValue(2500.0);
      child<QCheckBox>(&dialog, QStringLiteral("Mutual Exchange"))->setChecked(false);
      child<QSpinBox>(&dialog, QStringLiteral("Permutation Vector 2:1"))->setValue(5);
      child<QDoubleSpinBox>(&dialog, QStringLiteral("Population 3"))->setValue(0.25);
      // values() reads the boxes as they are now, without OK.
      const ExchangeParams y = dialog.values();
      QCOMPARE(y.RC[1][2], 2500.0);
      QCOMPARE(y.MU, 0);
      QCOMPARE(y.PVEC2[1], 5);
      QCOMPARE(y.POP[3], 0.25);
      // The untouched T2 keeps all its digits.
      QCOMPARE(y.T2, x.T2);
    }

    // The menu item opens it; OK stores the values and writes the spin system with its keys.
    Workspace& ws = f.ws();
    // Group 1 gets a label before the spin system is written.
    ws.sim.system().groups[1].label = "1";
    f.frame->platform().set_interactive(true);
    ModalDriver driver({[](QWidget* w) {
      QVERIFY(qobject_cast<ExchangeParametersDialog*>(w));
      child<QDoubleSpinBox>(w, QStringLiteral("Effective T2 (DNMR) or T1 (MEXICO):"))->setValue(0.25);
      accept_dialog(w);
    }});
    f.frame->action(Action::edit_dnmr)->trigger();
    QCOMPARE(driver.steps_taken(), std::size_t(1));
    QCOMPARE(ws.sim.exchange.T2, 0.25);
    // The file carries T2 as a ##$T2= line with six decimals.
    QVERIFY(test::read_text(ws.work_dir / "spin_system").find("##$T2= 0.250000\n") != std::string::npos);
  }
};

// Runs every private slot of DialogsTest, with the command line arguments passed through to QTest.
// The result is 0 when all of them pass.
int run_dialog_tests(int argc, char** argv)
{
  DialogsTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "dialogs_test.moc"
