/*
 * Implements the shell's modeless panels: the Process panel, interactive phasing, integration,
 * baseline points, the command line and the scaling of stacked or inset traces. Each is a
 * ShellPanel whose buttons write any edited values into the workspace and then send one routed
 * request code; the main window acts on it, and each panel's send_closing sends the code that
 * tells it the window is gone. A request can close and delete the panel, so methods that touch
 * members after send hold a QPointer to themselves first. The phasing dialog also filters the
 * view's paint events, so that for one paint the view draws a trial-phased 1D spectrum in place of
 * the stored one.
 */
#include "shell/qt/dialogs_panels.h"

#include "core/phasing_session.h"
#include "core/workspace.h"
#include "display/display_ops.h"
#include "proc1d/commands.h"
#include "proc1d/kernels.h"
#include "shell/qt/main_frame.h"
#include "shell/qt/veltrosan_view.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMoveEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include <new>
#include <utility>

namespace vt {

namespace {

// Radios are named "<group> <text>": both groups of the Process panel offer "None".
QRadioButton* add_radio(QButtonGroup& group, QLayout& layout, const char* group_name, const char* text, int id)
{
  auto* b = new QRadioButton(QString::fromLatin1(text));
  // The names come out as, for example, "window None" and "phasing None", which keeps the two
  // apart.
  b->setObjectName(QStringLiteral("%1 %2").arg(QLatin1String(group_name), QLatin1String(text)));
  group.addButton(b, id);
  layout.addWidget(b);
  return b;
}

bool map_displayed(const Workspace& ws)
{
  // When this holds, the phasing preview is requested from the core, and paint_preview leaves the
  // view to paint as usual.
  return ws.data.ProgramMode == 1 && ws.data.Display2D == 1;
}

} // namespace

// --- Process panel ---

ProcessPanel::ProcessPanel(CMainFrame& frame) : ShellPanel(frame, QStringLiteral("Process"))
{
  auto* windows = new QGroupBox(QStringLiteral("Window"));
  auto* window_rows = new QVBoxLayout(windows);
  window_ = new QButtonGroup(this);
  add_radio(*window_, *window_rows, "window", "Lorentzian", process_window_em);
  add_radio(*window_, *window_rows, "window", "Lorentz to Gauss (GM)", process_window_gm);
  add_radio(*window_, *window_rows, "window", "TRAF", process_window_traf);
  add_radio(*window_, *window_rows, "window", "TRAFS", process_window_trafs);
  add_radio(*window_, *window_rows, "window", "None", process_window_none);

  auto* phasings = new QGroupBox(QStringLiteral("Phasing"));
  auto* phasing_rows = new QVBoxLayout(phasings);
  phasing_ = new QButtonGroup(this);
  add_radio(*phasing_, *phasing_rows, "phasing", "None", process_phasing_none);
  add_radio(*phasing_, *phasing_rows, "phasing", "Last Constants", process_phasing_last_constants);
  add_radio(*phasing_, *phasing_rows, "phasing", "Auto Phase", process_phasing_auto);
  phasing_rows->addStretch();

  lb_ = new DoubleBox(processing_param("lb"));
  gb_ = new DoubleBox(processing_param("gb"));
  lb_->setObjectName(QStringLiteral("LB"));
  gb_->setObjectName(QStringLiteral("GB"));
  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("LB:"), lb_);
  fields->addRow(QStringLiteral("GB:"), gb_);

  QPushButton* process_button = panel_button(QStringLiteral("Process"), this);
  QPushButton* edit_button = panel_button(QStringLiteral("Edit Parameters"), this);
  connect(process_button, &QPushButton::clicked, this, &ProcessPanel::process);
  connect(edit_button, &QPushButton::clicked, this, &ProcessPanel::edit_parameters);

  auto* groups = new QHBoxLayout;
  groups->addWidget(windows);
  groups->addWidget(phasings);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(process_button);
  buttons->addWidget(edit_button);
  auto* top = new QVBoxLayout(this);
  top->addLayout(groups);
  top->addLayout(fields);
  top->addLayout(buttons);

  const auto& p = ws().proc;
  // A stored window outside the em..trafs ids is shown as None; since a button is then checked,
  // process writes None back.
  const bool known_window = p.process_window >= process_window_em && p.process_window <= process_window_trafs;
  check_radio(*window_, known_window ? p.process_window : process_window_none);
  const bool known_phasing = p.process_phasing >= process_phasing_none && p.process_phasing <= process_phasing_auto;
  check_radio(*phasing_, known_phasing ? p.process_phasing : process_phasing_none);
  load_broadening();
}

void ProcessPanel::load_broadening()
{
  const auto& proc = ws().data.F2Proc;
  // LB and GB are read from F2Proc, so reopening the values after another dialog picks up its
  // changes.
  lb_->set_stored(proc.LB);
  gb_->set_stored(proc.GB);
}

void ProcessPanel::process()
{
  auto& w = ws();
  // The results are narrowed back to float; an untouched box returns the exact stored value, so
  // nothing is rounded to the box's decimals.
  w.data.F2Proc.LB = static_cast<float>(lb_->result());
  w.data.F2Proc.GB = static_cast<float>(gb_->result());
  // The radio choices are written into ws.proc before the request, so the core reads them from the
  // workspace.
  w.proc.process_window = checked_id_or(*window_, w.proc.process_window);
  w.proc.process_phasing = checked_id_or(*phasing_, w.proc.process_phasing);
  send(Message::VUZU_PROCESSmsg, process_request::process);
}

void ProcessPanel::edit_parameters()
{
  // The edit request may open another dialog and close this panel; LB and GB are reloaded only if
  // the panel still exists.
  QPointer<ProcessPanel> self(this);
  send(Message::VUZU_PROCESSmsg, process_request::edit_parameters);
  if (self) load_broadening();
}

void ProcessPanel::send_closing()
{
  send(Message::VUZU_PROCESSmsg, process_request::closed);
}

// --- Interactive phasing ---

PhasingDialog::PhasingDialog(CMainFrame& frame)
  : ShellPanel(frame, QStringLiteral("Interactive Phasing")), view_(frame.view())
{
  auto* grid = new QGridLayout;
  const char* orders[] = {"ph0", "ph1"};
  const char* steps[] = {"coarse", "fine"};
  for (int order = 0; order < 2; ++order) {
    grid->addWidget(new QLabel(QString::fromLatin1(orders[order])), order * 2, 0);
    for (int step = 0; step < 2; ++step) {
      const int index = order * 2 + step;  // the order of PhaseSlider
      // Index and row coincide: for example, ph1 fine is index 3 in grid row 3, matching the
      // slider order that the static_assert checks.
      const int row = order * 2 + step;
      grid->addWidget(new QLabel(QString::fromLatin1(steps[step])), row, 1);
      auto* slider = new QSlider(Qt::Horizontal);
      slider->setObjectName(QStringLiteral("%1 %2").arg(QLatin1String(orders[order]), QLatin1String(steps[step])));
      slider->setRange(0, 360);
      // Each slider starts at the middle of its 0..360 range.
      slider->setValue(180);
      slider->setSingleStep(1);
      slider->setPageStep(10);
      slider->setMinimumWidth(260);
      // Each slider passes its own index, so slider_moved knows which order and step moved.
      connect(slider, &QSlider::valueChanged, this, [this, index](int value) { slider_moved(index, value); });
      sliders_[static_cast<std::size_t>(index)] = slider;
      grid->addWidget(slider, row, 2);
    }
    auto* edit = new QLineEdit;
    edit->setObjectName(QString::fromLatin1(orders[order]));
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    edit->setMaximumWidth(90);
    // The read-only value field spans both slider rows of its order.
    grid->addWidget(edit, order * 2, 3, 2, 1);
    (order == 0 ? ph0_ : ph1_) = edit;
  }
  static_assert(slider_zero_coarse == 0 && slider_zero_fine == 1 && slider_first_coarse == 2 && slider_first_fine == 3);

  QPushButton* minus = panel_button(QStringLiteral("- 180"), this);
  QPushButton* plus = panel_button(QStringLiteral("+ 180"), this);
  QPushButton* apply = panel_button(QStringLiteral("Apply and Exit"), this);
  QPushButton* cancel = panel_button(QStringLiteral("Cancel"), this);
  connect(minus, &QPushButton::clicked, this, [this] { add_180(-1); });
  connect(plus, &QPushButton::clicked, this, [this] { add_180(+1); });
  connect(apply, &QPushButton::clicked, this, &PhasingDialog::apply_and_exit);
  connect(cancel, &QPushButton::clicked, this, &QWidget::close);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(minus);
  buttons->addWidget(plus);
  buttons->addStretch();
  buttons->addWidget(apply);
  buttons->addWidget(cancel);
  auto* top = new QVBoxLayout(this);
  top->addLayout(grid);
  top->addLayout(buttons);

  // The fields are filled from ws.phasing before anything moves.
  constants_changed();
  // The filter lets the dialog take over the view's paint events for the 1D preview.
  if (view_) view_->installEventFilter(this);
  // The 2D map shows its picked trace only on request.
  if (map_displayed(ws())) send(Message::LWIDPHASEUPDATEmsg, phase_request::preview);
}

QString PhasingDialog::ph0_text() const
{
  return ph0_->text();
}

QString PhasingDialog::ph1_text() const
{
  return ph1_->text();
}

void PhasingDialog::constants_changed()
{
  const auto& s = ws().phasing;
  // "%6.2f" keeps two decimals padded to width 6; for example, 12.5 shows as " 12.50".
  ph0_->setText(QString::asprintf("%6.2f", s.ph0));
  ph1_->setText(QString::asprintf("%6.2f", s.ph1));
}

void PhasingDialog::slider_moved(int slider, int value)
{
  // set_phase_slider changes the constants in the workspace; the fields are refreshed from there
  // and a preview is requested.
  set_phase_slider(ws(), slider, value);
  constants_changed();
  send(Message::LWIDPHASEUPDATEmsg, phase_request::preview);
}

void PhasingDialog::add_180(int sign)
{
  // sign is -1 or +1, from the two buttons.
  add_phase_180(ws(), sign);
  constants_changed();
  send(Message::LWIDPHASEUPDATEmsg, phase_request::preview);
}

void PhasingDialog::apply_and_exit()
{
  QPointer<PhasingDialog> self(this);
  send(Message::LWIDPHASEmsg, phase_request::apply_and_exit);
  // The apply request ends the phasing itself, so if the window is still there it closes without
  // also sending cancel.
  if (self) close_without_request();
}

void PhasingDialog::send_closing()
{
  send(Message::LWIDPHASEmsg, phase_request::cancel);
}

void PhasingDialog::moveEvent(QMoveEvent* event)
{
  ShellPanel::moveEvent(event);
  // Moving the dialog over a 2D map asks for a new preview; the isVisible test skips moves made
  // before the window is shown.
  if (isVisible() && map_displayed(ws())) send(Message::LWIDPHASEUPDATEmsg, phase_request::preview);
}

bool PhasingDialog::eventFilter(QObject* watched, QEvent* event)
{
  // Only paint events are looked at: the view also sends events while it is being destroyed.
  if (event->type() == QEvent::Paint && !painting_preview_ && watched == view_.data()) return paint_preview(event);
  // Other events, and the paint the preview itself forwards while painting_preview_ is set, take
  // the ordinary path.
  return ShellPanel::eventFilter(watched, event);
}

// The view draws the real spectrum array; for the preview it draws, for the length of one paint,
// an array holding the trial-phased values instead. The data set's own array is back in place
// before the paint event returns.
bool PhasingDialog::paint_preview(QEvent* event)
{
  Workspace& w = ws();
  auto& d = w.data;
  const auto& s = w.phasing;
  // Returning false lets the view paint the real array when phasing is inactive, a map is
  // displayed, there is no spectrum, or the saved copy's size differs from the spectrum's.
  if (!s.active || map_displayed(w) || !d.SpecRe.present() || s.saved_re.size() != d.SpecRe.size()) return false;
  Buffer<std::int32_t> trial;
  try {
    // If the allocation fails, the paint goes ahead with the unphased spectrum.
    trial.allocate(d.SpecRe.size());
  } catch (const std::bad_alloc&) {
    return false;  // the unphased spectrum is shown
  }
  // Each point's trial value from phase_preview is truncated to the int32 the view draws.
  for (std::size_t k = 0; k < trial.size(); ++k) trial[k] = truncate_to_int32(phase_preview(w, k));

  // The constructor swaps the arrays and raises the flag, and the destructor undoes both, so the
  // data set's array is back even if the paint throws; copying is deleted so the restore runs only
  // once.
  struct Swap {
    Buffer<std::int32_t>& shown;
    Buffer<std::int32_t>& other;
    bool& flag;
    Swap(Buffer<std::int32_t>& a, Buffer<std::int32_t>& b, bool& f) : shown(a), other(b), flag(f)
    {
      std::swap(shown, other);
      flag = true;
    }
    ~Swap()
    {
      std::swap(shown, other);
      flag = false;
    }
    Swap(const Swap&) = delete;
    Swap& operator=(const Swap&) = delete;
  } swap(d.SpecRe, trial, painting_preview_);
  // The view's own paint handling, reached through QObject's public entry.
  static_cast<QObject*>(view_.data())->event(event);
  // True marks the paint as handled, so the view does not paint again with the real array.
  return true;
}

// --- Integration ---

IntegrationDialog::IntegrationDialog(CMainFrame& frame) : ShellPanel(frame, QStringLiteral("Integration Dialog"))
{
  QPushButton* twice = panel_button(QStringLiteral("*2"), this);
  QPushButton* half = panel_button(QStringLiteral("/2"), this);
  QPushButton* calibrate_button = panel_button(QStringLiteral("Calibrate"), this);
  QPushButton* delete_button = panel_button(QStringLiteral("Delete"), this);
  QPushButton* list = panel_button(QStringLiteral("List"), this);
  QPushButton* read = panel_button(QStringLiteral("Read"), this);
  QPushButton* close_button = panel_button(QStringLiteral("Close"), this);
  // Return in the reference field calibrates.
  calibrate_button->setDefault(true);

  // Twelve significant digits show the stored reference without visible rounding.
  reference_ = new QLineEdit(QString::number(ws().integrals.reference_value, 'g', 12));
  reference_->setObjectName(QStringLiteral("reference"));
  delete_choice_ = new QButtonGroup(this);
  auto* current = new QRadioButton(QStringLiteral("Current"));
  auto* all = new QRadioButton(QStringLiteral("All"));
  current->setObjectName(current->text());
  all->setObjectName(all->text());
  // The button ids are the request codes themselves: Current sends 7, All sends 6.
  delete_choice_->addButton(current, 7);
  delete_choice_->addButton(all, 6);
  current->setChecked(true);

  // Each scale, list and read button sends its fixed code directly: 2, 3, 8 and 9.
  connect(twice, &QPushButton::clicked, this, [this] { send(Message::LWIDINTmsg, 2); });
  connect(half, &QPushButton::clicked, this, [this] { send(Message::LWIDINTmsg, 3); });
  connect(calibrate_button, &QPushButton::clicked, this, &IntegrationDialog::calibrate);
  connect(delete_button, &QPushButton::clicked, this, &IntegrationDialog::delete_integrals);
  connect(list, &QPushButton::clicked, this, [this] { send(Message::LWIDINTmsg, 8); });
  connect(read, &QPushButton::clicked, this, [this] { send(Message::LWIDINTmsg, 9); });
  connect(close_button, &QPushButton::clicked, this, &QWidget::close);

  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("Scale:")), 0, 0);
  grid->addWidget(twice, 0, 1);
  grid->addWidget(half, 0, 2);
  grid->addWidget(new QLabel(QStringLiteral("Reference:")), 1, 0);
  grid->addWidget(reference_, 1, 1);
  grid->addWidget(calibrate_button, 1, 2);
  grid->addWidget(current, 2, 0);
  grid->addWidget(all, 2, 1);
  grid->addWidget(delete_button, 2, 2);
  grid->addWidget(list, 3, 0);
  grid->addWidget(read, 3, 1);
  grid->addWidget(close_button, 3, 2);
}

void IntegrationDialog::calibrate()
{
  const auto value = parse_number(reference_->text());
  // A zero reference would make every scaled value infinite.
  if (!value || *value == 0.0) {
    // Nothing is sent on a refused value; focus returns to the field for another try.
    ws().platform.message(Icon::error, "Please enter a non-zero number.");
    reference_->setFocus();
    return;
  }
  // The reference is stored before request 4, so the core reads the new value from the workspace.
  ws().integrals.reference_value = *value;
  send(Message::LWIDINTmsg, 4);
}

void IntegrationDialog::delete_integrals()
{
  // If neither button is checked, 7 (Current) is sent.
  send(Message::LWIDINTmsg, checked_id_or(*delete_choice_, 7));
}

void IntegrationDialog::send_closing()
{
  send(Message::LWIDINTmsg, 5);
}

// --- Baseline points ---

BaselinePointsDialog::BaselinePointsDialog(CMainFrame& frame) : ShellPanel(frame, QStringLiteral("Baseline Points"))
{
  QPushButton* back = panel_button(QStringLiteral("Return"), this);
  // Return closes the window, which sends the closing request 1.
  back->setDefault(true);
  connect(back, &QPushButton::clicked, this, &QWidget::close);
  auto* top = new QVBoxLayout(this);
  top->addWidget(back);
  setMinimumWidth(220);
}

void BaselinePointsDialog::send_closing()
{
  send(Message::LWIDBPTmsg, 1);
}

// --- Command window ---

CommandWindow::CommandWindow(CMainFrame& frame) : ShellPanel(frame, QStringLiteral("Command Line"))
{
  line_ = new QLineEdit;
  line_->setObjectName(QStringLiteral("command"));
  line_->setMinimumWidth(280);
  QPushButton* apply_button = panel_button(QStringLiteral("APPLY"), this);
  apply_button->setDefault(true);
  connect(apply_button, &QPushButton::clicked, this, &CommandWindow::apply);
  auto* row = new QHBoxLayout(this);
  row->addWidget(new QLabel(QStringLiteral("Command:")));
  row->addWidget(line_, 1);
  row->addWidget(apply_button);
  // The command field gets the focus for typing.
  line_->setFocus();
}

void CommandWindow::apply()
{
  // The text is copied first, because the command may delete the window and line_ with it.
  const std::string text = line_->text().toStdString();
  QPointer<CommandWindow> self(this);
  // This runs through the frame directly rather than ShellPanel::send.
  frame().run_command_line(text);
  // The window stays open for the next command.
  if (self) {
    line_->clear();
    line_->setFocus();
  }
}

void CommandWindow::send_closing()
{
  send(Message::LWIDCMDmsg, request::window_closed);
}

// --- Stacked and inset traces ---

StackedTracesPanel::StackedTracesPanel(CMainFrame& frame)
  : ShellPanel(frame, QStringLiteral("Scale and Shift Stacked or Inset Traces"))
{
  auto* grid = new QGridLayout;
  auto button = [this](const char* text, int code) {
    QPushButton* b = panel_button(QString::fromLatin1(text), this);
    // Buttons share texts such as "+", so each is named by its code.
    b->setObjectName(QStringLiteral("stack %1").arg(code));
    connect(b, &QPushButton::clicked, this, [this, code] { send(Message::LWIDSTACKmsg, code); });
    return b;
  };
  grid->addWidget(new QLabel(QStringLiteral("Scale")), 0, 1, 1, 2, Qt::AlignHCenter);
  grid->addWidget(new QLabel(QStringLiteral("Shift")), 0, 3, 1, 2, Qt::AlignHCenter);
  for (int trace = 0; trace < 3; ++trace) {
    const int row = trace + 1;
    grid->addWidget(new QLabel(QStringLiteral("#%1").arg(trace + 2)), row, 0);
    // Codes step by 2 per trace: the trace labelled #k+2 uses base + 2k, so #3's "+" sends
    // stack_trace2_larger + 2.
    grid->addWidget(button("+", stack_trace2_larger + 2 * trace), row, 1);
    grid->addWidget(button("-", stack_trace2_smaller + 2 * trace), row, 2);
    grid->addWidget(button("up", stack_trace2_up + 2 * trace), row, 3);
    grid->addWidget(button("down", stack_trace2_down + 2 * trace), row, 4);
  }
  grid->addWidget(new QLabel(QStringLiteral("Inset")), 4, 0);
  auto* inset = new QHBoxLayout;
  inset->addWidget(button("* 2", stack_inset_times_2));
  inset->addWidget(button("/2", stack_inset_divide_2));
  inset->addWidget(button("* 10", stack_inset_times_10));
  inset->addWidget(button("/10", stack_inset_divide_10));
  inset->addWidget(button("reset", stack_inset_reset));
  grid->addLayout(inset, 4, 1, 1, 4);
  grid->addWidget(new QLabel(QStringLiteral("Stacked")), 5, 0);
  grid->addWidget(button("+", stack_all_larger), 5, 1);
  grid->addWidget(button("-", stack_all_smaller), 5, 2);

  add_factor_ = new QLineEdit;
  add_factor_->setObjectName(QStringLiteral("add factor"));
  QPushButton* apply_button = panel_button(QStringLiteral("Apply"), this);
  connect(apply_button, &QPushButton::clicked, this, &StackedTracesPanel::apply_add_factor);
  // Return in the field and the Apply button do the same thing.
  connect(add_factor_, &QLineEdit::returnPressed, this, &StackedTracesPanel::apply_add_factor);
  auto* factor = new QHBoxLayout;
  factor->addWidget(new QLabel(QStringLiteral("Add Factor:")));
  factor->addWidget(add_factor_, 1);
  factor->addWidget(apply_button);

  auto* top = new QVBoxLayout(this);
  top->addLayout(grid);
  top->addLayout(factor);
  show_add_factor();
}

void StackedTracesPanel::show_add_factor()
{
  // Twelve significant digits show the stored factor without visible rounding.
  add_factor_->setText(QString::number(ws().display.AddFactor, 'g', 12));
}

void StackedTracesPanel::apply_add_factor()
{
  const auto value = parse_number(add_factor_->text());
  // Unreadable text, or a value set_add_factor refuses, puts the current factor back in the field;
  // no request is sent either way.
  if (!value || !set_add_factor(ws(), *value)) show_add_factor();
}

void StackedTracesPanel::send_closing()
{
  // 999 is this panel's closing code.
  send(Message::LWIDSTACKmsg, 999);
}

} // namespace vt
