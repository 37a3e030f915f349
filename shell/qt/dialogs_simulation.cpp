/*
 * Builds the spin-simulation panel and the dialogs that edit the spin model: chemical shifts, J or
 * D couplings, and the simulation option table. Each dialog reads its table from the workspace in
 * its constructor and keeps the widgets of each row. On OK it rebuilds the whole table from those
 * widgets and hands it to the matching edit_ function; a row that cannot be read stops OK and
 * leaves the dialog open. The panel's buttons send VUZU_SIMmsg codes through the router, and DNMR3
 * and MEXICO first store k(1,2) from the box. Each run_ function goes through run_model_dialog,
 * which shows nothing without a user and adopts the working spins before the dialog reads the
 * workspace.
 */
#include "shell/qt/dialogs_simulation.h"

#include "core/workspace.h"
#include "shell/qt/main_frame.h"
#include "shell/qt/veltrosan_doc.h"
#include "sim/spin_edits.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>
#include <string>

namespace vt {

namespace {

// The code the panel sends on closing, apart from the button codes 1 to 12.
constexpr int sim_closed = 999;
// Upper bound for k(1,2) in exchange_run; it matches the 10000000 in the error text there, so both
// must change together.
constexpr double highest_rate = 1.0e7;

// The object name lets a row's edit be found by name, such as "shift 3". A max_length of 0 or less
// leaves Qt's default limit in place.
QLineEdit* named_edit(const QString& name, const QString& text, int max_length = 0)
{
  auto* edit = new QLineEdit(text);
  edit->setObjectName(name);
  if (max_length > 0) edit->setMaxLength(max_length);
  return edit;
}

// Always six decimals, so 1234.5 shows as "1234.500000" and 0.0000004 shows as "0.000000". This is
// why each row keeps its stored value beside the shown text.
QString number_text(double v)
{
  return QString::asprintf("%f", v);
}

QString q(const std::string& text)
{
  return QString::fromStdString(text);
}

std::string s(const QLineEdit* edit)
{
  return edit->text().toStdString();
}

// A row's number: refused, with the dialog kept open, when the text is not one.
bool read_number(Workspace& ws, const QLineEdit* edit, const QString& shown, double stored, const std::string& what,
                 double& out)
{
  // number_or_stored gets the text as first shown and the exact stored value. A non-finite result
  // is what marks the text as unreadable here.
  out = number_or_stored(edit, shown, stored);
  if (std::isfinite(out)) return true;
  // The message quotes the label and the text, as in: Group 3 shift: "abc" is not a number.
  ws.platform.message(Icon::error, what + ": \"" + s(edit) + "\" is not a number");
  return false;
}

} // namespace

// --- Simulation panel ---

SimulationPanel::SimulationPanel(CMainFrame& frame) : ShellPanel(frame, QStringLiteral("Simulation"))
{
  // Each plain button only forwards its code; the dialog or run it asks for is decided past the
  // router.
  auto button = [this](const char* text, int code) {
    QPushButton* b = panel_button(QString::fromLatin1(text), this);
    connect(b, &QPushButton::clicked, this, [this, code] { send(Message::VUZU_SIMmsg, code); });
    return b;
  };
  rate_ = named_edit(QStringLiteral("k(1,2)="), QString());
  QPushButton* dnmr3 = panel_button(QStringLiteral("DNMR3"), this);
  QPushButton* mexico = panel_button(QStringLiteral("MEXICO"), this);
  // DNMR3 sends code 2 and MEXICO sends code 3. Each goes through exchange_run so that the rate in
  // the box is stored before the request.
  connect(dnmr3, &QPushButton::clicked, this, [this] { exchange_run(2); });
  connect(mexico, &QPushButton::clicked, this, [this] { exchange_run(3); });
  QPushButton* dyn = panel_button(QStringLiteral("Dyn"), this);
  connect(dyn, &QPushButton::clicked, this, [this] {
    // The request can lead to this panel going away, so show_rate_constant runs only while the
    // panel still exists.
    QPointer<SimulationPanel> self(this);
    send(Message::VUZU_SIMmsg, 12);
    // Code 12 can change the rate constants, so the box is refilled from the workspace afterwards.
    if (self) show_rate_constant();
  });

  auto* grid = new QGridLayout(this);
  grid->addWidget(button("NUMMRIT", 1), 0, 0);
  grid->addWidget(dnmr3, 0, 1);
  grid->addWidget(mexico, 0, 2);
  grid->addWidget(button("Assign", 4), 1, 0);
  grid->addWidget(button("Delete", 5), 1, 1);
  grid->addWidget(button("Find Cursor", 7), 1, 2);
  grid->addWidget(button("Chi Squared", 6), 2, 0, 1, 3);
  grid->addWidget(button("Shifts", 10), 3, 0);
  grid->addWidget(button("Js", 8), 3, 1);
  grid->addWidget(button("Ds", 9), 3, 2);
  grid->addWidget(button("Par", 11), 4, 0);
  grid->addWidget(dyn, 4, 1);
  auto* rate_row = new QHBoxLayout;
  rate_row->addWidget(new QLabel(QStringLiteral("k(1,2)=")));
  rate_row->addWidget(rate_, 1);
  grid->addLayout(rate_row, 5, 0, 1, 3);
  // Fills the box from the workspace so it starts with the current k(1,2).
  show_rate_constant();
}

void SimulationPanel::show_rate_constant()
{
  // Twelve significant digits, so a rate such as 1234.56789 comes back whole rather than rounded
  // to six digits.
  rate_->setText(QString::number(ws().sim.exchange.RC[1][2], 'g', 12));
}

void SimulationPanel::exchange_run(int code)
{
  // An unreadable text gives no value. A value of -1 or 20000000 is also refused, with focus put
  // back in the box and nothing sent.
  const auto k = parse_number(rate_->text());
  if (!k || *k < 0.0 || *k > highest_rate) {
    ws().platform.message(Icon::error, "k(1,2) must be a number from 0 to 10000000");
    rate_->setFocus();
    return;
  }
  // The rate is stored before the request so the run uses it.
  set_panel_rate_constant(ws(), *k);
  send(Message::VUZU_SIMmsg, code);
}

void SimulationPanel::send_closing()
{
  send(Message::VUZU_SIMmsg, sim_closed);
}

// --- Chemical shifts ---

ShiftsDialog::ShiftsDialog(Workspace& ws, QWidget* parent) : QDialog(parent), ws_(ws)
{
  setWindowTitle(QStringLiteral("Edit Chemical Shifts"));
  const ShiftTable table = shift_table(ws);
  const auto spins = spin_table(ws);
  const auto choices = spin_choices();

  auto* grid = new QGridLayout;
  const char* headers[] = {"#", "Label", "Name", "Species", "Spin", "Shift (Hz)", "Vary"};
  for (int c = 0; c < 7; ++c) grid->addWidget(new QLabel(QString::fromLatin1(headers[c])), 0, c);
  // Every slot gets a row, max_groups in all, whether used or not. An empty label marks a slot as
  // unused.
  for (int k = 0; k < max_groups; ++k) {
    const ShiftRow& t = table[static_cast<std::size_t>(k)];
    Row& r = rows_[static_cast<std::size_t>(k)];
    const QString n = QString::number(k + 1);
    // One more character than the file takes, so that a longer text is refused, not cut.
    r.label = named_edit(QStringLiteral("label ") + n, q(t.label), static_cast<int>(group_label_chars));
    r.name = named_edit(QStringLiteral("name ") + n, q(t.name), static_cast<int>(group_name_chars) + 1);
    r.species = named_edit(QStringLiteral("species ") + n, q(t.species), static_cast<int>(species_chars) + 1);
    r.spin = new QComboBox;
    r.spin->setObjectName(QStringLiteral("spin ") + n);
    for (const auto& c : choices) r.spin->addItem(q(c));
    const int choice = spins[static_cast<std::size_t>(k)];
    // A stored spin index outside the combo's range falls back to the first choice.
    r.spin->setCurrentIndex(choice >= 0 && choice < r.spin->count() ? choice : 0);
    r.stored_shift = t.shift;
    // The text is kept as shown so that read_number can tell an untouched field from an edited
    // one.
    r.shown_shift = number_text(t.shift);
    r.shift = named_edit(QStringLiteral("shift ") + n, r.shown_shift);
    r.vary = new QCheckBox;
    r.vary->setObjectName(QStringLiteral("vary ") + n);
    r.vary->setChecked(t.vary != 0);
    r.label->setMaximumWidth(60);
    r.spin->setMaximumWidth(70);
    grid->addWidget(new QLabel(n), k + 1, 0);
    grid->addWidget(r.label, k + 1, 1);
    grid->addWidget(r.name, k + 1, 2);
    grid->addWidget(r.species, k + 1, 3);
    grid->addWidget(r.spin, k + 1, 4);
    grid->addWidget(r.shift, k + 1, 5);
    grid->addWidget(r.vary, k + 1, 6);
  }
  auto* top = new QVBoxLayout(this);
  top->addWidget(new QLabel(QStringLiteral("Label: the number of equivalent nuclei, or 2*n for a symmetric pair "
                                           "group; an empty label leaves the slot unused.")));
  top->addLayout(grid);
  top->addWidget(ok_cancel(this));
}

void ShiftsDialog::accept()
{
  ShiftTable table;
  std::array<int, max_groups> spins{};
  // The table is built slot by slot. The first unreadable shift reports its group number and
  // returns, so nothing is stored.
  for (int k = 0; k < max_groups; ++k) {
    const Row& r = rows_[static_cast<std::size_t>(k)];
    ShiftRow& t = table[static_cast<std::size_t>(k)];
    t.label = s(r.label);
    t.name = s(r.name);
    t.species = s(r.species);
    t.vary = r.vary->isChecked() ? 1 : 0;
    spins[static_cast<std::size_t>(k)] = r.spin->currentIndex();
    if (!read_number(ws_, r.shift, r.shown_shift, r.stored_shift, "Group " + std::to_string(k + 1) + " shift", t.shift))
      return;
  }
  // A table that fails shift_table_problem is reported and OK is refused, so the spin and shift
  // tables stay unchanged.
  if (const std::string problem = shift_table_problem(table); !problem.empty()) {
    ws_.platform.message(Icon::error, problem);
    return;
  }
  // The spins by slot first: the shift table then moves each group up with its spin.
  (void)edit_spin_table(ws_, spins);
  (void)edit_shift_table(ws_, table);
  QDialog::accept();
}

// --- Couplings ---

CouplingsDialog::CouplingsDialog(Workspace& ws, char kind, QWidget* parent) : QDialog(parent), ws_(ws), kind_(kind)
{
  setWindowTitle(kind == 'J' ? QStringLiteral("Edit Scalar (J) Couplings") : QStringLiteral("Edit Dipolar (D) Couplings"));
  // The kind chooses both the table read here and the one written in accept, so it must stay 'J'
  // or 'D' to match the titles.
  const std::vector<CouplingRow> table = kind == 'J' ? j_table(ws) : d_table(ws);
  auto* inner = new QWidget;
  auto* grid = new QGridLayout(inner);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const CouplingRow& t = table[i];
    // Each row keeps its pair numbers a and b, so accept writes the same pairs back in the same
    // order.
    Row r;
    r.a = t.a;
    r.b = t.b;
    r.stored = t.value;
    r.shown = number_text(t.value);
    // Pair text such as "1,2" names the row's widgets, for example "value 1,2" and "vary 1,2".
    const QString pair = QStringLiteral("%1,%2").arg(t.a).arg(t.b);
    r.value = named_edit(QStringLiteral("value ") + pair, r.shown);
    r.vary = new QCheckBox(QStringLiteral("vary"));
    r.vary->setObjectName(QStringLiteral("vary ") + pair);
    r.vary->setChecked(t.vary != 0);
    auto* text = new QLabel(q(t.text));
    text->setObjectName(QStringLiteral("entry ") + pair);
    const int row = static_cast<int>(i);
    grid->addWidget(text, row, 0);
    grid->addWidget(r.value, row, 1);
    grid->addWidget(r.vary, row, 2);
    rows_.push_back(r);
  }
  // With no pairs the dialog shows only this hint, and OK writes back an empty table.
  if (table.empty()) grid->addWidget(new QLabel(QStringLiteral("No groups yet: enter them with Edit Chemical Shifts.")), 0, 0);
  // The entries stay together at the top however tall the window.
  grid->setRowStretch(static_cast<int>(table.size()) + 1, 1);
  // The scroll area keeps a long list of pairs inside a window of at least 520 by 320.
  auto* scroll = new QScrollArea;
  scroll->setWidget(inner);
  scroll->setWidgetResizable(true);
  scroll->setMinimumSize(520, 320);
  auto* top = new QVBoxLayout(this);
  top->addWidget(scroll);
  top->addWidget(ok_cancel(this));
}

void CouplingsDialog::accept()
{
  std::vector<CouplingRow> table;
  for (const Row& r : rows_) {
    CouplingRow t;
    t.a = r.a;
    t.b = r.b;
    t.vary = r.vary->isChecked() ? 1 : 0;
    // The name in an error message, such as J(1,2) or D(2,4).
    const std::string what = std::string(1, kind_) + "(" + std::to_string(r.a) + "," + std::to_string(r.b) + ")";
    if (!read_number(ws_, r.value, r.shown, r.stored, what, t.value)) return;
    table.push_back(t);
  }
  (void)(kind_ == 'J' ? edit_j_table(ws_, table) : edit_d_table(ws_, table));
  QDialog::accept();
}

// --- Simulation parameters ---

SimParametersDialog::SimParametersDialog(Workspace& ws, QWidget* parent) : QDialog(parent), ws_(ws)
{
  setWindowTitle(QStringLiteral("Edit Simulation Parameters"));
  auto* grid = new QGridLayout;
  // Slots fill two columns of half each. With twenty slots, slot index 13 goes to grid row 13 % 10
  // + 1 = 4 and column (13 / 10) * 3 = 3.
  const int half = option_slot_count / 2;
  for (int c = 0; c < 2; ++c) {
    grid->addWidget(new QLabel(QStringLiteral("Name")), 0, c * 3 + 1);
    grid->addWidget(new QLabel(QStringLiteral("Value")), 0, c * 3 + 2);
  }
  for (int k = 0; k < option_slot_count; ++k) {
    const OptionSlot& o = ws.sim.options[static_cast<std::size_t>(k)];
    const QString n = QString::number(k + 1);
    names_[static_cast<std::size_t>(k)] = named_edit(QStringLiteral("option name ") + n, q(o.name), static_cast<int>(option_text_chars));
    values_[static_cast<std::size_t>(k)] = named_edit(QStringLiteral("option value ") + n, q(o.value), static_cast<int>(option_text_chars));
    const int row = k % half + 1;
    const int col = (k / half) * 3;
    grid->addWidget(new QLabel(n), row, col);
    grid->addWidget(names_[static_cast<std::size_t>(k)], row, col + 1);
    grid->addWidget(values_[static_cast<std::size_t>(k)], row, col + 2);
  }
  auto* top = new QVBoxLayout(this);
  top->addLayout(grid);
  top->addWidget(ok_cancel(this));
}

void SimParametersDialog::accept()
{
  // Every slot is written back as it stands, including empty ones. These texts are not checked
  // here.
  std::array<OptionSlot, option_slot_count> options{};
  for (int k = 0; k < option_slot_count; ++k)
    options[static_cast<std::size_t>(k)] = {s(names_[static_cast<std::size_t>(k)]), s(values_[static_cast<std::size_t>(k)])};
  (void)edit_option_table(ws_, options);
  QDialog::accept();
}

// --- As the main window runs them ---

namespace {

template <typename Dialog, typename... Args>
bool run_model_dialog(CMainFrame& frame, Args... args)
{
  // Without a user this returns false before touching the workspace.
  if (!frame.platform().interactive()) return false;
  Workspace& ws = frame.document().workspace();
  // Adopting the working spins first means the dialog's constructor sees the loaded spin system.
  adopt_working_spins(ws);
  // Extra arguments, such as the coupling kind, go between the workspace and the parent.
  Dialog dialog(ws, args..., &frame);
  return exec_dialog(dialog) == QDialog::Accepted;
}

} // namespace

bool run_shifts_dialog(CMainFrame& frame)
{
  return run_model_dialog<ShiftsDialog>(frame);
}

bool run_j_dialog(CMainFrame& frame)
{
  return run_model_dialog<CouplingsDialog>(frame, 'J');
}

bool run_d_dialog(CMainFrame& frame)
{
  return run_model_dialog<CouplingsDialog>(frame, 'D');
}

bool run_sim_parameters_dialog(CMainFrame& frame)
{
  return run_model_dialog<SimParametersDialog>(frame);
}

} // namespace vt
