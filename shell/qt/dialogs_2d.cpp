/*
 * Builds the 2D processing parameters sheet and the 2D Processing and Display panel. Edit2dPage
 * holds the fields both dimensions share, reading and writing F1Proc or F2Proc according to its
 * Dimension. CEdit2D_F2 and CEdit2D_F1 add their linear-prediction fields, F1 also detection mode,
 * and Edit2dHogwashPage the HOGWASH fields. CEdit2dProc::accept runs the checks before any page
 * stores, then all three pages write back to the workspace. Process2dPanel turns each button into
 * a VUZU_PROCESS2DMSG code, records which button it was, and re-reads the workspace to show the
 * resulting state.
 */
#include "shell/qt/dialogs_2d.h"

#include "core/workspace.h"
#include "proc1d/transform.h"
#include "shell/qt/dialogs_parameters.h"
#include "shell/qt/main_frame.h"
#include "shell/qt/veltrosan_doc.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

namespace vt {

namespace {

// The sheet's name of a parameter: the 1D name along F2, "f1." before it along F1.
const ProcessingParam& param(Dimension dim, const char* name)
{
  // processing_param throws std::out_of_range for a name missing from the table, so each name used
  // here must exist in both forms, e.g. "si" along F2 and "f1.si" along F1.
  return processing_param(dim == Dimension::f1 ? "f1." + std::string(name) : std::string(name));
}

// These helpers return references into the workspace, so the constructor reads and store() writes
// the same fields for the chosen dimension.
ParamRecord& proc_record(Workspace& ws, Dimension dim)
{
  return dim == Dimension::f1 ? ws.data.F1Proc : ws.data.F2Proc;
}

double& sine_shift(Workspace& ws, Dimension dim)
{
  return dim == Dimension::f1 ? ws.data.F1SineShift : ws.data.F2SineShift;
}

double& first_point(Workspace& ws, Dimension dim)
{
  return dim == Dimension::f1 ? ws.proc.f1_first_point : ws.proc.f2_first_point;
}

// The group box takes ownership of the layout it is given.
QGroupBox* group_box(const char* title, QLayout* rows)
{
  auto* box = new QGroupBox(QString::fromLatin1(title));
  box->setLayout(rows);
  return box;
}

// The LP method buttons of both pages.
QButtonGroup* lp_method_group(QObject* owner, QFormLayout* rows, int stored)
{
  auto* line = new QHBoxLayout;
  QButtonGroup* group = radio_group(owner, line, {{"SVD", lp_method_svd}, {"Burg", lp_method_burg}});
  check_radio(*group, stored);
  rows->addRow(line);
  return group;
}

// Limits applied over the table's ranges: the F2 size and F2 LP input maximum, the LB range in Hz,
// and F1 coefficients, which can be typed up to 64 but are stored as at most 32.
constexpr int f2_max_size = 65536;
constexpr double max_2d_lb = 10000.0;
constexpr int f2_max_lp_input = 512;
constexpr int f1_max_lp_coefficients_typed = 64;
constexpr int f1_max_lp_coefficients = 32;

} // namespace

// --- The shared fields ---

Edit2dPage::Edit2dPage(Workspace& ws, Dimension dim, QWidget* parent) : QWidget(parent), ws_(ws), dim_(dim)
{
  const ParamRecord& proc = proc_record(ws, dim);

  size_ = new IntBox(param(dim, "si"));
  // The range comes from the table first; along F2 only the maximum is then replaced by 65536.
  if (dim == Dimension::f2) size_->setMaximum(f2_max_size);
  size_->setSuffix(QStringLiteral(" points"));
  size_->set_stored(proc.SI);
  auto* size_rows = new QFormLayout;
  add_row(size_rows, "Size:", size_);

  auto* window_rows = new QVBoxLayout;
  window_ = radio_group(this, window_rows,
                        {{"none", 0}, {"Lorentz.", 1}, {"Gaussian", 2}, {"Sine", 3}, {"Sine Sq.", 4}});
  // TRAF and TRAFS have no button; they show as "none" and stay unless another is chosen.
  shown_window_ = proc.WDW >= 0 && proc.WDW <= 4 ? proc.WDW : 0;
  check_radio(*window_, shown_window_);

  lb_ = new DoubleBox(param(dim, "lb"));
  // Replaces the table's LB range in both dimensions with -10000 to 10000 Hz.
  lb_->setRange(-max_2d_lb, max_2d_lb);
  lb_->setSuffix(QStringLiteral(" Hz"));
  gb_ = new DoubleBox(param(dim, "gb"));
  shift_ = new DoubleBox(param(dim, "ssb"));
  shift_->setSuffix(QStringLiteral(" degrees"));
  lb_->set_stored(proc.LB);
  gb_->set_stored(proc.GB);
  shift_->set_stored(sine_shift(ws, dim));
  auto* broadening = new QFormLayout;
  add_row(broadening, "LB:", lb_);
  add_row(broadening, "GB:", gb_);
  add_row(broadening, "Shift:", shift_);
  window_rows->addLayout(broadening);

  auto* phasing_rows = new QVBoxLayout;
  auto* phasing_line = new QHBoxLayout;
  phasing_ = radio_group(this, phasing_line, {{"None", 0}, {"Constants", 1}, {"Magnitude", 2}, {"Power", 3}});
  check_radio(*phasing_, proc.PH_mod);
  phasing_rows->addLayout(phasing_line);
  phc0_ = new DoubleBox(param(dim, "phc0"));
  phc1_ = new DoubleBox(param(dim, "phc1"));
  phc0_->setSuffix(QStringLiteral(" deg."));
  phc1_->setSuffix(QStringLiteral(" deg."));
  phc0_->set_stored(proc.PHC0);
  phc1_->set_stored(proc.PHC1);
  auto* constants = new QFormLayout;
  add_row(constants, "Zero:", phc0_);
  add_row(constants, "First:", phc1_);
  phasing_rows->addLayout(constants);

  first_point_ = new DoubleBox(param(dim, "first_point"));
  first_point_->set_stored(first_point(ws, dim));
  // The reference frequency has no table entry: its range and six decimals are fixed here.
  sf_ = new DoubleBox(0.000001, 100000.0, 6);
  sf_->setSuffix(QStringLiteral(" MHz"));
  sf_->set_stored(proc.SF);
  auto* other_rows = new QFormLayout;
  add_row(other_rows, "First Point Corr:", first_point_);
  add_row(other_rows, "Freq. of 0 ppm:", sf_);

  auto* left = new QVBoxLayout;
  left->addLayout(size_rows);
  left->addWidget(group_box("Window Function", window_rows));
  auto* right = new QVBoxLayout;
  right->addWidget(group_box("Phasing", phasing_rows));
  right->addLayout(other_rows);
  // Kept so that the derived pages can add their groups and stretch to these columns after this
  // constructor returns.
  left_ = left;
  right_ = right;
  auto* columns = new QHBoxLayout(this);
  columns->addLayout(left);
  columns->addLayout(right);
}

void Edit2dPage::store()
{
  ParamRecord& proc = proc_record(ws_, dim_);
  proc.SI = transform_size(size_->result());
  proc.WDW = checked_id_or_stored(*window_, shown_window_, proc.WDW);
  proc.LB = static_cast<float>(lb_->result());
  proc.GB = static_cast<float>(gb_->result());
  sine_shift(ws_, dim_) = shift_->result();
  proc.PH_mod = checked_id_or(*phasing_, proc.PH_mod);
  proc.PHC0 = static_cast<float>(phc0_->result());
  proc.PHC1 = static_cast<float>(phc1_->result());
  first_point(ws_, dim_) = first_point_->result();
  const double sf = sf_->result();
  // Only a frequency differing from the stored SF is applied, and it goes through
  // set_reference_frequency rather than a direct assignment to proc.SF.
  if (sf != proc.SF) set_reference_frequency(ws_, dim_, sf);
}

// --- F2 (detection) ---

CEdit2D_F2::CEdit2D_F2(Workspace& ws, QWidget* parent) : Edit2dPage(ws, Dimension::f2, parent)
{
  // The object name doubles as the tab title in CEdit2dProc.
  setObjectName(QStringLiteral("F2 (detection)"));
  const auto& s = ws.proc;
  auto* lp_rows = new QFormLayout;
  auto* modes = new QHBoxLayout;
  lp_mode_ = radio_group(this, modes, {{"Off", lp_mode_off}, {"Forward", lp_mode_forward}, {"Reverse", lp_mode_reverse}});
  check_radio(*lp_mode_, s.f2_lp_mode);
  lp_rows->addRow(modes);
  // Backward prediction: its coefficients, fitted values and rebuilt values are those of 1D.
  lp_coefficients_ = new IntBox(processing_param("lpb.coefficients"));
  lp_input_ = new IntBox(processing_param("lpb.input"));
  // The backward-LP fields use the 1D table entries, but along F2 the input count is capped at
  // 512.
  lp_input_->setMaximum(f2_max_lp_input);
  lp_predicted_ = new IntBox(processing_param("lpb.points"));
  lp_coefficients_->set_stored(s.lp_back_coefficients);
  lp_input_->set_stored(s.lp_back_input);
  lp_predicted_->set_stored(s.lp_back_predicted);
  add_row(lp_rows, "Coef:", lp_coefficients_);
  add_row(lp_rows, "Input Points:", lp_input_);
  add_row(lp_rows, "Predicted Points:", lp_predicted_);
  // The F2 page stores its method in the same lp_method field that 1D uses, while F1 has its own
  // f1_lp_method.
  lp_method_ = lp_method_group(this, lp_rows, s.lp_method);
  left_column()->addWidget(group_box("Linear Prediction (Reverse Only)", lp_rows));
  left_column()->addStretch();
  right_column()->addStretch();
}

bool CEdit2D_F2::check()
{
  // A false from back_lp_input_suffices is the only way this check refuses. Forward mode is not
  // refused: after the warning it is switched to Off, so store() then writes Off.
  if (!back_lp_input_suffices(ws_, *lp_input_, *lp_coefficients_)) return false;
  if (lp_mode_->checkedId() == lp_mode_forward) {
    ws_.platform.message(Icon::warning, "Forward LP not supported in F2");
    check_radio(*lp_mode_, lp_mode_off);
  }
  return true;
}

void CEdit2D_F2::store()
{
  Edit2dPage::store();
  auto& s = ws_.proc;
  s.f2_lp_mode = checked_id_or(*lp_mode_, s.f2_lp_mode);
  s.lp_back_coefficients = lp_coefficients_->result();
  s.lp_back_input = lp_input_->result();
  s.lp_back_predicted = lp_predicted_->result();
  s.lp_method = checked_id_or(*lp_method_, s.lp_method);
}

// --- F1 (evolution) ---

CEdit2D_F1::CEdit2D_F1(Workspace& ws, QWidget* parent) : Edit2dPage(ws, Dimension::f1, parent)
{
  setObjectName(QStringLiteral("F1 (evolution)"));
  const auto& s = ws.proc;
  // F1Data.TD is used as the number of FIDs, both to pick the offered input count and, in store(),
  // to cap the predicted points.
  const int fids = ws.data.F1Data.TD;

  auto* lp_rows = new QFormLayout;
  auto* modes = new QHBoxLayout;
  lp_mode_ = radio_group(this, modes, {{"Off", lp_mode_off}, {"Forward", lp_mode_forward}, {"Reverse", lp_mode_reverse},
                                       {"Forward (Old)", lp_mode_forward_old}});
  check_radio(*lp_mode_, s.f1_lp_mode);
  lp_rows->addRow(modes);
  // No table entry for this box: it accepts 0 to 64, and store() keeps at most 32.
  lp_coefficients_ = new IntBox(0, f1_max_lp_coefficients_typed);
  lp_predicted_ = new IntBox(processing_param("f1.lp.points"));
  lp_input_ = new IntBox(processing_param("f1.lp.input"));
  lp_cutoff_ = new DoubleBox(processing_param("f1.lp.cutoff"));
  lp_coefficients_->set_stored(s.f1_lp_coefficients);
  lp_predicted_->set_stored(s.f1_lp_predicted);
  // An input count the FIDs cannot fill is offered as half of them.
  const bool fits = s.f1_lp_input > 0 && s.f1_lp_input <= fids;
  // With 128 FIDs, a stored input of 0 or 200 is offered as 64; with no FIDs the stored value is
  // shown unchanged.
  lp_input_->set_stored(fids > 0 && !fits ? fids / 2 : s.f1_lp_input);
  lp_cutoff_->set_stored(s.f1_lp_cutoff);
  add_row(lp_rows, "Coef:", lp_coefficients_);
  add_row(lp_rows, "Pred:", lp_predicted_);
  add_row(lp_rows, "Input:", lp_input_);
  add_row(lp_rows, "Cutoff:", lp_cutoff_);
  lp_method_ = lp_method_group(this, lp_rows, s.f1_lp_method);
  auto* types = new QHBoxLayout;
  lp_type_ = radio_group(this, types, {{"COMPLEX", lp_type_complex}, {"REAL", lp_type_real}});
  check_radio(*lp_type_, s.f1_lp_type);
  lp_rows->addRow(types);
  lp_reflect_ = check_box("Move Roots", s.f1_lp_reflect_roots);
  lp_rows->addRow(lp_reflect_);
  left_column()->addWidget(group_box("Linear Prediction", lp_rows));
  left_column()->addStretch();

  auto* detection_rows = new QVBoxLayout;
  detection_ = radio_group(this, detection_rows,
                           {{"Single (COSY type)", 0}, {"Sequential", 1}, {"TPPI", 2}, {"States", 3},
                            {"States-TPPI", 4}, {"Echo-Antiecho", 5}});
  // The detection button ids 0 to 5 are the MC2 codes themselves.
  check_radio(*detection_, ws.data.F1Proc.MC2);
  auto* detection = group_box("Detection Mode:", detection_rows);
  detection->setObjectName(QStringLiteral("Detection Mode:"));
  reverse_ = new QCheckBox;
  reverse_->setChecked(s.f1_reverse);
  auto* reverse_rows = new QFormLayout;
  add_row(reverse_rows, "Reverse:", reverse_);
  tecmag_scale_ = new DoubleBox(processing_param("f1.tecmag_scale"));
  tecmag_scale_->set_stored(s.f1_tecmag_scale);
  auto* scale_rows = new QFormLayout;
  add_row(scale_rows, "F1 axis Scale Factor(TECMAG):", tecmag_scale_);
  auto* right = right_column();
  right->addLayout(reverse_rows);
  right->addWidget(detection);
  right->addLayout(scale_rows);
  right->addStretch();
}

// This check never refuses. A reverse mode is reset to Off after the warning, so the following
// store() writes Off.
void CEdit2D_F1::check()
{
  if (lp_mode_->checkedId() == lp_mode_reverse) {
    ws_.platform.message(Icon::warning, "Backward LP not supported in F1");
    check_radio(*lp_mode_, lp_mode_off);
  }
}

void CEdit2D_F1::store()
{
  Edit2dPage::store();
  auto& s = ws_.proc;
  const int fids = ws_.data.F1Data.TD;
  s.f1_lp_mode = checked_id_or(*lp_mode_, s.f1_lp_mode);
  // Typing 64 stores 32.
  s.f1_lp_coefficients = std::min(lp_coefficients_->result(), f1_max_lp_coefficients);
  // Without FIDs there is nothing to cut to.
  s.f1_lp_predicted = fids > 0 ? std::min(lp_predicted_->result(), fids) : lp_predicted_->result();
  // The input count is stored as typed, without the FID cap applied to the predicted points.
  s.f1_lp_input = lp_input_->result();
  s.f1_lp_cutoff = lp_cutoff_->result();
  s.f1_lp_method = checked_id_or(*lp_method_, s.f1_lp_method);
  s.f1_lp_type = checked_id_or(*lp_type_, s.f1_lp_type);
  s.f1_lp_reflect_roots = lp_reflect_->isChecked();
  s.f1_reverse = reverse_->isChecked();
  ws_.data.F1Proc.MC2 = checked_id_or(*detection_, ws_.data.F1Proc.MC2);
  s.f1_tecmag_scale = tecmag_scale_->result();
}

// --- HOGWASH Parameters ---

Edit2dHogwashPage::Edit2dHogwashPage(Workspace& ws, QWidget* parent) : QWidget(parent), ws_(ws)
{
  // The object name is used as the tab title.
  setObjectName(QStringLiteral("HOGWASH Parameters"));
  const auto& h = ws.proc.hogwash;
  gain_ = new DoubleBox(processing_param("f1.hw.gain"));
  threshold_ = new DoubleBox(processing_param("f1.hw.threshold"));
  mask_width_ = new IntBox(processing_param("f1.hw.width"));
  reconstruction_ = new DoubleBox(processing_param("f1.hw.recon"));
  mask_width_->setSuffix(QStringLiteral(" points"));
  reconstruction_->setSuffix(QStringLiteral(" Hz"));
  gain_->set_stored(h.f1_gain);
  threshold_->set_stored(h.f1_threshold);
  mask_width_->set_stored(h.f1_mask_width);
  reconstruction_->set_stored(h.f1_reconstruction_linewidth_hz);
  auto* rows = new QFormLayout;
  add_row(rows, "Gain:", gain_);
  add_row(rows, "Thresh.:", threshold_);
  add_row(rows, "Mask Width:", mask_width_);
  add_row(rows, "Reconstruction Linewidth:", reconstruction_);
  auto* shape_rows = new QVBoxLayout;
  shape_ = radio_group(this, shape_rows, {{"Lorentzian", shape_lorentzian}, {"Gaussian", shape_gaussian}});
  check_radio(*shape_, h.f1_shape);
  auto* top = new QVBoxLayout(this);
  top->addLayout(rows);
  top->addWidget(group_box("Restored Shape", shape_rows));
  top->addStretch();
}

void Edit2dHogwashPage::store()
{
  auto& h = ws_.proc.hogwash;
  h.f1_gain = gain_->result();
  h.f1_threshold = threshold_->result();
  h.f1_mask_width = mask_width_->result();
  h.f1_reconstruction_linewidth_hz = reconstruction_->result();
  h.f1_shape = checked_id_or(*shape_, h.f1_shape);
}

// --- The sheet ---

CEdit2dProc::CEdit2dProc(Workspace& ws, QWidget* parent) : QDialog(parent)
{
  setWindowTitle(QStringLiteral("2D Processing Parameters"));
  pages_ = new QTabWidget;
  // The pages are created without a parent; addTab reparents them to the tab widget.
  f2_ = new CEdit2D_F2(ws);
  f1_ = new CEdit2D_F1(ws);
  hogwash_ = new Edit2dHogwashPage(ws);
  pages_->addTab(f2_, f2_->objectName());
  pages_->addTab(f1_, f1_->objectName());
  pages_->addTab(hogwash_, hogwash_->objectName());
  auto* top = new QVBoxLayout(this);
  top->addWidget(pages_);
  top->addWidget(ok_cancel(this));
}

void CEdit2dProc::accept()
{
  // The F2 check runs first because it alone can keep the dialog open, showing its tab; no page
  // has stored anything yet at that point.
  if (!f2_->check()) {
    pages_->setCurrentWidget(f2_);
    return;
  }
  // The F1 check cannot refuse; it must still run before store() so that a reverse mode is already
  // reset to Off.
  f1_->check();
  // Each store() may call set_reference_frequency for its dimension; the HOGWASH page stores last.
  f2_->store();
  f1_->store();
  hogwash_->store();
  QDialog::accept();
}

bool run_2d_processing_parameters_dialog(CMainFrame& frame)
{
  // Without an interactive platform no dialog is shown, and the result is false as for a cancel.
  if (!frame.platform().interactive()) return false;
  CEdit2dProc dialog(frame.document().workspace(), &frame);
  return exec_dialog(dialog) == QDialog::Accepted;
}

// --- 2D Processing and Display panel ---

Process2dPanel::Process2dPanel(CMainFrame& frame) : ShellPanel(frame, QStringLiteral("2D Processing and Display"))
{
  // Several groups offer the same texts: buttons are named "<group> <text>".
  using B = PanelButton2d;
  // With a group the name is e.g. "Transform F2 (det.)"; without one it is the text alone, e.g.
  // "Magnitude".
  auto button = [this](QLayout* layout, const char* group, const char* text, int code, B pressed = B::none) {
    QPushButton* b = panel_button(QString::fromLatin1(text), this);
    b->setObjectName(group ? QStringLiteral("%1 %2").arg(QLatin1String(group), QLatin1String(text)) : b->text());
    connect(b, &QPushButton::clicked, this, [this, code, pressed] { request(code, pressed); });
    layout->addWidget(b);
  };
  // The id is the group id that show_state compares with the workspace value; the code is the
  // message sent when the button is clicked.
  auto radio = [this](QButtonGroup* group, QLayout* layout, const char* text, int id, int code, B pressed) {
    auto* b = new QRadioButton(QString::fromLatin1(text));
    b->setObjectName(b->text());
    group->addButton(b, id);
    connect(b, &QRadioButton::clicked, this, [this, code, pressed] { request(code, pressed); });
    layout->addWidget(b);
  };
  auto buttons = [](const char* title, QBoxLayout* line) {
    auto* box = new QGroupBox(QString::fromLatin1(title));
    box->setLayout(line);
    return box;
  };

  auto* transform = new QHBoxLayout;
  button(transform, "Transform", "F2 (det.)", 2);
  button(transform, "Transform", "F1 (evol.)", 3);
  button(transform, "Transform", "Both", 4);
  auto* constants = new QHBoxLayout;
  button(constants, "Constants", "F1 (evol.)", 14);
  button(constants, "Constants", "F2 (det.)", 15);
  auto* magnitude = new QHBoxLayout;
  button(magnitude, nullptr, "Magnitude", 16);

  auto* display_mode = new QHBoxLayout;
  button(display_mode, "Display Mode", "1D", 5);
  button(display_mode, "Display Mode", "2D", 6);
  auto* block = new QHBoxLayout;
  button(block, "1D Block", "-", 7);
  button(block, "1D Block", "+", 8);
  auto* rows_columns = new QHBoxLayout;
  selection_ = new QButtonGroup(this);
  // Row Mode, Col Mode and Clear all send code 9, and the pressed value tells them apart.
  radio(selection_, rows_columns, "Row Mode", select_rows, 9, B::row_mode);
  radio(selection_, rows_columns, "Col Mode", select_columns, 9, B::col_mode);
  button(rows_columns, nullptr, "Clear", 9, B::clear);

  auto* floor = new QHBoxLayout;
  button(floor, "Floor", "-", 10);
  button(floor, "Floor", "+", 11);
  auto* ceiling = new QHBoxLayout;
  button(ceiling, "Ceiling", "-", 12);
  button(ceiling, "Ceiling", "+", 13);
  auto* sign = new QVBoxLayout;
  sign_ = new QButtonGroup(this);
  radio(sign_, sign, "pos only", contour_positive_only, 17, B::pos_only);
  radio(sign_, sign, "pos + neg", contour_positive_negative, 17, B::pos_neg);
  auto* display = new QVBoxLayout;
  display_ = new QButtonGroup(this);
  // Image sends 18 with no pressed value, while Contour, Coarse and Fine share 19; the spacing ids
  // 2 and 1 are the contours.spacing values.
  radio(display_, display, "Image", contour_style_image, 18, B::none);
  radio(display_, display, "Contour", contour_style_lines, 19, B::contour);
  auto* spacing = new QVBoxLayout;
  spacing_ = new QButtonGroup(this);
  radio(spacing_, spacing, "Coarse", 2, 19, B::coarse);
  radio(spacing_, spacing, "Fine", 1, 19, B::fine);

  auto* external = new QGridLayout;
  // The three buttons get codes smaller, smaller+1 and smaller+2, i.e. 20 to 22 for the F1 trace
  // and 23 to 25 for the F2 trace; both checkboxes send 26 and differ only by pressed.
  auto trace_row = [&](int row, const char* name, const char* check, int smaller, B pressed) {
    auto* line = new QHBoxLayout;
    button(line, name, "-", smaller);
    button(line, name, "+", smaller + 1);
    button(line, name, "Read", smaller + 2);
    QCheckBox* shown = check_box(check, false);
    connect(shown, &QCheckBox::clicked, this, [this, pressed] { request(26, pressed); });
    external->addWidget(shown, row, 0);
    external->addLayout(line, row, 1);
    return shown;
  };
  f1_trace_ = trace_row(0, "F1 trace", "F1:", 20, B::f1_trace);
  f2_trace_ = trace_row(1, "F2 trace", "F2:", 23, B::f2_trace);

  auto* edit = new QHBoxLayout;
  button(edit, nullptr, "Edit Pars", 27);

  auto* grid = new QGridLayout(this);
  grid->addWidget(buttons("Transform", transform), 0, 0, 1, 2);
  grid->addWidget(buttons("Constants", constants), 0, 2, 1, 2);
  grid->addLayout(magnitude, 0, 4);
  grid->addWidget(buttons("Display Mode", display_mode), 1, 0);
  grid->addWidget(buttons("1D Block", block), 1, 1);
  grid->addWidget(buttons("Rows / Columns", rows_columns), 1, 2, 1, 3);
  grid->addWidget(buttons("Floor", floor), 2, 0);
  grid->addWidget(buttons("Ceiling", ceiling), 2, 1);
  grid->addWidget(buttons("Contours", sign), 2, 2);
  grid->addWidget(buttons("Display", display), 2, 3);
  grid->addWidget(buttons("Spacing", spacing), 2, 4);
  auto* external_box = new QGroupBox(QStringLiteral("External 1D"));
  external_box->setLayout(external);
  grid->addWidget(external_box, 3, 0, 1, 4);
  grid->addLayout(edit, 3, 4);
  // Makes the radio buttons and checkboxes show the workspace state from the start.
  show_state();
}

void Process2dPanel::request(int code, PanelButton2d pressed)
{
  // The panel may be deleted while send runs; the QPointer is then null, so show_state runs only
  // on a live panel.
  QPointer<Process2dPanel> self(this);
  // Codes 9, 17 and 19 stand for several buttons: the command reads which one this was.
  ws().display.panel_button_2d = pressed;
  send(Message::VUZU_PROCESS2DMSG, code);
  if (self) show_state();
}

void Process2dPanel::show_state()
{
  const Workspace& w = ws();
  // When no button has the workspace's id, the checked one is cleared. This needs exclusivity
  // lifted briefly, because an exclusive group cannot uncheck its last checked button.
  const auto show = [](QButtonGroup* group, int id) {
    // A button clicked for a request that changed nothing goes back to what holds.
    const QSignalBlocker block(group);
    if (QAbstractButton* b = group->button(id)) {
      b->setChecked(true);
    } else if (QAbstractButton* checked = group->checkedButton()) {
      group->setExclusive(false);
      checked->setChecked(false);
      group->setExclusive(true);
    }
  };
  show(selection_, w.display.selection_mode);
  show(sign_, w.contours.sign);
  show(display_, w.contours.style);
  show(spacing_, w.contours.spacing);
  f1_trace_->setChecked(w.traces.ref_f1.shown);
  f2_trace_->setChecked(w.traces.ref_f2.shown);
}

void Process2dPanel::send_closing()
{
  // Code 1 tells the 2D command that the panel is closing.
  send(Message::VUZU_PROCESS2DMSG, 1);
}

} // namespace vt
