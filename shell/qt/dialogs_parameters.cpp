/*
 * Builds the modal dialogs for start-up defaults, 1D processing, oversampling, HOGWASH, plot
 * options and the plot title. Each dialog fills its widgets from stored values when it is built.
 * Preferences and plot options are returned by values(), which copies the stored struct and lays
 * the edits over it; the other dialogs write into the Workspace in accept() before closing.
 * Untouched fields keep their stored value through text_or_stored, flag_or_stored,
 * number_or_stored and checked_id_or. The run_* functions at the end build each dialog on the
 * stack, run it with exec_dialog, and return false when it is cancelled (and, for the frame-based
 * ones, when the platform is not interactive).
 */
#include "shell/qt/dialogs_parameters.h"

#include "core/workspace.h"
#include "proc1d/transform.h"
#include "shell/qt/main_frame.h"
#include "shell/qt/qt_surface.h"
#include "shell/qt/veltrosan_doc.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace vt {

namespace {

// Shows the stored bytes as a UTF-8 decoded string, in a field at least 260 pixels wide so long
// paths stay readable.
QLineEdit* text_field(const std::string& stored)
{
  auto* edit = new QLineEdit(QString::fromStdString(stored));
  edit->setMinimumWidth(260);
  return edit;
}

// The stored bytes unless the user changed the text (a setting that is not valid UTF-8 would
// otherwise come back altered).
std::string text_or_stored(const QLineEdit* edit, const std::string& stored)
{
  // The field was filled with this same conversion, so an untouched field always compares equal
  // and returns the original bytes. Edited text comes back encoded as UTF-8.
  const QString text = edit->text();
  return text == QString::fromStdString(stored) ? stored : text.toStdString();
}

// A stored switch keeps its exact value unless the box was changed.
int flag_or_stored(const QCheckBox* box, int stored)
{
  // Only a change of checked state rewrites the value. For example, stored 2 shows as checked;
  // still checked returns 2, unchecked returns 0. Stored 0 that is now checked returns 1.
  return box->isChecked() == (stored != 0) ? stored : (box->isChecked() ? 1 : 0);
}

} // namespace

// --- Edit Start-Up Defaults ---

PreferencesDialog::PreferencesDialog(const Preferences& prefs, QWidget* parent) : QDialog(parent), stored_(prefs)
{
  // stored_ keeps a full copy of prefs so that values() can start from it.
  setWindowTitle(QStringLiteral("Edit Start-Up Defaults"));

  default_folder_ = text_field(prefs.default_folder);
  scratch_folder_ = text_field(prefs.scratch_folder);
  module_folder_ = text_field(prefs.module_folder);
  acrobat_reader_ = text_field(prefs.acrobat_reader);
  auto* folders = new QFormLayout;
  add_row(folders, "Default Data Folder:", default_folder_);
  add_row(folders, "Default Scratch Folder:", scratch_folder_);
  add_row(folders, "Default Ext. Module Folder:", module_folder_);
  add_row(folders, "Acrobat Reader", acrobat_reader_);
  // Unlike the other fields, the thread count is read back through result() with no compare to the
  // stored value.
  threads_ = new IntBox(0, 64);
  threads_->set_stored(prefs.threads);
  add_row(folders, "2D Processing Threads (0 = all cores):", threads_);

  auto* formats = new QGroupBox(QStringLiteral("Data Format"));
  auto* format_rows = new QVBoxLayout(formats);
  // The button ids are the numbers written back to data_format, so their order here must match the
  // stored codes.
  data_format_ = radio_group(this, format_rows, {{"UXNMR/XwinNMR", 0}, {"DISNMR", 1}, {"DISMSL", 2}, {"VARIAN", 3},
                                                  {"JEOL", 4}, {"TECMAG", 5}});
  check_radio(*data_format_, prefs.data_format);

  auto* modes = new QGroupBox(QStringLiteral("Simulation Mode"));
  auto* mode_rows = new QVBoxLayout(modes);
  sim_mode_ = radio_group(this, mode_rows, {{"NUMMRIT", 0}, {"DNMR3/MEXICO", 1}});
  check_radio(*sim_mode_, prefs.sim_mode);
  // Any nonzero stored switch shows as checked; flag_or_stored in values() then keeps its exact
  // number.
  peak_rotation_ = check_box("Alternate Peak Rotation", prefs.peak_rotation != 0);
  mode_rows->addSpacing(12);
  mode_rows->addWidget(peak_rotation_);
  mode_rows->addStretch();

  auto* processed = new QGroupBox(QStringLiteral("Processed Data"));
  auto* processed_rows = new QVBoxLayout(processed);
  auto_save_ = check_box("Auto Save", prefs.auto_save != 0);
  auto_load_ = check_box("Auto Load", prefs.auto_load != 0);
  processed_rows->addWidget(auto_save_);
  processed_rows->addWidget(auto_load_);
  processed_rows->addStretch();

  auto* modules = new QGroupBox(QStringLiteral("External Simulation Modules"));
  auto* module_rows = new QFormLayout(modules);
  module_name_ = text_field(prefs.module_name);
  input_name_ = text_field(prefs.input_name);
  output_name_ = text_field(prefs.output_name);
  input_redirect_ = check_box("Use Input Redirect Operator (\"<\")", prefs.input_redirect != 0);
  add_row(module_rows, "User Supplied Module Name:", module_name_);
  add_row(module_rows, "User Module Input File:", input_name_);
  add_row(module_rows, "User Module Output File:", output_name_);
  module_rows->addRow(input_redirect_);

  // The three group boxes sit side by side under the folder rows, with the module group and
  // OK/Cancel below.
  auto* choices = new QHBoxLayout;
  choices->addWidget(formats);
  choices->addWidget(modes);
  choices->addWidget(processed);
  auto* top = new QVBoxLayout(this);
  top->addLayout(folders);
  top->addLayout(choices);
  top->addWidget(modules);
  top->addWidget(ok_cancel(this));
}

Preferences PreferencesDialog::values() const
{
  // Starting from the stored copy keeps every Preferences field the dialog does not show.
  Preferences p = stored_;
  p.default_folder = text_or_stored(default_folder_, stored_.default_folder);
  // A stored format no button stands for (JCAMP-DX cannot be chosen) stays until one is chosen.
  p.data_format = checked_id_or(*data_format_, stored_.data_format);
  p.peak_rotation = flag_or_stored(peak_rotation_, stored_.peak_rotation);
  p.scratch_folder = text_or_stored(scratch_folder_, stored_.scratch_folder);
  p.module_folder = text_or_stored(module_folder_, stored_.module_folder);
  p.sim_mode = checked_id_or(*sim_mode_, stored_.sim_mode);
  p.module_name = text_or_stored(module_name_, stored_.module_name);
  p.input_name = text_or_stored(input_name_, stored_.input_name);
  p.output_name = text_or_stored(output_name_, stored_.output_name);
  p.input_redirect = flag_or_stored(input_redirect_, stored_.input_redirect);
  p.acrobat_reader = text_or_stored(acrobat_reader_, stored_.acrobat_reader);
  p.auto_save = flag_or_stored(auto_save_, stored_.auto_save);
  p.auto_load = flag_or_stored(auto_load_, stored_.auto_load);
  p.threads = threads_->result();
  return p;
}

// prefs is replaced only when the dialog is accepted. On cancel it is left as passed in and the
// function returns false.
bool run_preferences_dialog(QWidget* parent, Preferences& prefs)
{
  PreferencesDialog dialog(prefs, parent);
  if (exec_dialog(dialog) != QDialog::Accepted) return false;
  prefs = dialog.values();
  return true;
}

// --- 1D processing parameters ---

ProcessingParametersDialog::ProcessingParametersDialog(Workspace& ws, QWidget* parent) : QDialog(parent), ws_(ws)
{
  setWindowTitle(QStringLiteral("1D Processing Parameters"));
  // proc is the F2 transform block and s the workspace processing settings. Both are only read
  // here; accept() writes them.
  const auto& proc = ws.data.F2Proc;
  const auto& s = ws.proc;

  // Each box is set up from processing_param under its key and then shown the current value with
  // set_stored.
  size_ = new IntBox(processing_param("si"));
  lb_ = new DoubleBox(processing_param("lb"));
  gb_ = new DoubleBox(processing_param("gb"));
  phc0_ = new DoubleBox(processing_param("phc0"));
  phc1_ = new DoubleBox(processing_param("phc1"));
  size_->set_stored(proc.SI);
  lb_->set_stored(proc.LB);
  gb_->set_stored(proc.GB);
  phc0_->set_stored(proc.PHC0);
  phc1_->set_stored(proc.PHC1);
  auto* transform = new QGroupBox(QStringLiteral("Transform"));
  auto* transform_rows = new QFormLayout(transform);
  add_row(transform_rows, "Transform Size", size_);
  add_row(transform_rows, "Lorentzian Broadening (LB):", lb_);
  add_row(transform_rows, "Gaussian Broadening (GB):", gb_);
  add_row(transform_rows, "Zero Order Phase:", phc0_);
  add_row(transform_rows, "First Order Phase:", phc1_);

  first_point_ = new DoubleBox(processing_param("first_point"));
  left_shift_ = new IntBox(processing_param("left_shift"));
  first_point_->set_stored(s.f2_first_point);
  left_shift_->set_stored(s.left_shift);
  auto* fid = new QGroupBox(QStringLiteral("FID"));
  auto* fid_rows = new QFormLayout(fid);
  add_row(fid_rows, "First Point Corr:", first_point_);
  add_row(fid_rows, "Left Shift FID (points):", left_shift_);
  auto* acq_rows = new QHBoxLayout;
  // The ids are the named acquisition-mode constants, which accept() writes to ws.data.AcqMode.
  acq_mode_ = radio_group(this, acq_rows, {{"Sequential", acq_sequential}, {"Simultaneous", acq_simultaneous},
                                           {"DSP (Bruker)", acq_digital_filter}});
  check_radio(*acq_mode_, ws.data.AcqMode);
  fid_rows->addRow(acq_rows);

  noise_threshold_ = new DoubleBox(processing_param("peak.noise"));
  min_intensity_ = new DoubleBox(processing_param("peak.min"));
  abs_terms_ = new IntBox(processing_param("abs.terms"));
  noise_threshold_->set_stored(s.peak_noise_threshold);
  min_intensity_->set_stored(s.peak_min_intensity);
  abs_terms_->set_stored(s.abs_terms);
  auto* measure = new QGroupBox(QStringLiteral("Peaks and Baseline"));
  auto* measure_rows = new QFormLayout(measure);
  add_row(measure_rows, "Peak pick noise threshold:", noise_threshold_);
  add_row(measure_rows, "Peak pick minimum int:", min_intensity_);
  add_row(measure_rows, "ABS poly, degree:", abs_terms_);

  lp_coefficients_ = new IntBox(processing_param("lp.coefficients"));
  lp_predicted_ = new IntBox(processing_param("lp.points"));
  // Unlike the other boxes, this one is read back with isChecked() alone in accept().
  lp_reflect_ = check_box("Reflect roots inside unit circle", s.lp_reflect_roots);
  lp_back_input_ = new IntBox(processing_param("lpb.input"));
  lp_back_coefficients_ = new IntBox(processing_param("lpb.coefficients"));
  lp_back_predicted_ = new IntBox(processing_param("lpb.points"));
  lp_input_ = new IntBox(processing_param("lp.input"));
  lp_cutoff_ = new DoubleBox(processing_param("lp.cutoff"));
  lp_coefficients_->set_stored(s.lp_coefficients);
  lp_predicted_->set_stored(s.lp_predicted);
  lp_back_input_->set_stored(s.lp_back_input);
  lp_back_coefficients_->set_stored(s.lp_back_coefficients);
  lp_back_predicted_->set_stored(s.lp_back_predicted);
  lp_input_->set_stored(s.lp_input);
  lp_cutoff_->set_stored(s.lp_cutoff);
  // These two names let the backward input and coefficient boxes be found by object name.
  lp_back_input_->setObjectName(QStringLiteral("back input"));
  lp_back_coefficients_->setObjectName(QStringLiteral("back coefficients"));

  auto* forward = new QGroupBox(QStringLiteral("Linear Prediction (Forward)"));
  auto* forward_rows = new QFormLayout(forward);
  add_row(forward_rows, "Coefficients:", lp_coefficients_);
  add_row(forward_rows, "Predicted Points:", lp_predicted_);
  auto* method_rows = new QHBoxLayout;
  lp_method_ = radio_group(this, method_rows, {{"SVD", lp_method_svd}, {"Burg (MEM)", lp_method_burg}});
  check_radio(*lp_method_, s.lp_method);
  forward_rows->addRow(method_rows);
  auto* type_rows = new QHBoxLayout;
  lp_type_ = radio_group(this, type_rows, {{"Complex", lp_type_complex}, {"Real", lp_type_real}});
  check_radio(*lp_type_, s.lp_type);
  forward_rows->addRow(type_rows);
  forward_rows->addRow(lp_reflect_);
  add_row(forward_rows, "Input Points:", lp_input_);
  add_row(forward_rows, "Cutoff:", lp_cutoff_);

  auto* backward = new QGroupBox(QStringLiteral("Linear Prediction (Backward)"));
  auto* backward_rows = new QFormLayout(backward);
  add_row(backward_rows, "Input:", lp_back_input_);
  add_row(backward_rows, "Coeff.:", lp_back_coefficients_);
  add_row(backward_rows, "Pred.:", lp_back_predicted_);

  auto* left = new QVBoxLayout;
  left->addWidget(transform);
  left->addWidget(fid);
  left->addWidget(measure);
  left->addStretch();
  auto* right = new QVBoxLayout;
  right->addWidget(forward);
  right->addWidget(backward);
  right->addStretch();
  auto* columns = new QHBoxLayout;
  columns->addLayout(left);
  columns->addLayout(right);
  auto* top = new QVBoxLayout(this);
  top->addLayout(columns);
  top->addWidget(ok_cancel(this));
}

// Backward prediction needs at least twice as many input points as coefficients. Doubling in long
// long avoids int overflow, and the raised value is clamped to INT_MAX. Example: 16 coefficients
// and 20 inputs give needed 32, so the box is set to 32, an error is shown and false is returned.
bool back_lp_input_suffices(Workspace& ws, IntBox& input, const IntBox& coefficients)
{
  const long long needed = 2LL * coefficients.result();
  if (input.result() >= needed) return true;
  const int raised = static_cast<int>(std::min<long long>(needed, std::numeric_limits<int>::max()));
  input.set_stored(raised);
  char text[128];
  std::snprintf(text, sizeof text, "Too few input points for number of coefficients\n increasing points to %d", raised);
  ws.platform.message(Icon::error, text);
  return false;
}

void ProcessingParametersDialog::accept()
{
  // The check runs before any write, so a failed check changes nothing and the dialog stays open
  // with the raised input shown. The next OK then passes.
  if (!back_lp_input_suffices(ws_, *lp_back_input_, *lp_back_coefficients_)) return;

  auto& proc = ws_.data.F2Proc;
  auto& s = ws_.proc;
  // SI is passed through transform_size rather than stored as typed.
  proc.SI = transform_size(size_->result());
  // The F2Proc broadening and phase fields are floats, so these values are narrowed from double.
  proc.LB = static_cast<float>(lb_->result());
  proc.GB = static_cast<float>(gb_->result());
  proc.PHC0 = static_cast<float>(phc0_->result());
  proc.PHC1 = static_cast<float>(phc1_->result());
  s.f2_first_point = first_point_->result();
  s.left_shift = left_shift_->result();
  // If no button is checked, checked_id_or keeps the previous value.
  ws_.data.AcqMode = checked_id_or(*acq_mode_, ws_.data.AcqMode);
  s.peak_noise_threshold = noise_threshold_->result();
  s.peak_min_intensity = min_intensity_->result();
  s.abs_terms = abs_terms_->result();
  s.lp_coefficients = lp_coefficients_->result();
  s.lp_predicted = lp_predicted_->result();
  s.lp_method = checked_id_or(*lp_method_, s.lp_method);
  s.lp_type = checked_id_or(*lp_type_, s.lp_type);
  s.lp_reflect_roots = lp_reflect_->isChecked();
  s.lp_back_input = lp_back_input_->result();
  s.lp_back_coefficients = lp_back_coefficients_->result();
  s.lp_back_predicted = lp_back_predicted_->result();
  s.lp_input = lp_input_->result();
  s.lp_cutoff = lp_cutoff_->result();
  // The dialog closes as Accepted only after every field has been written into the workspace.
  QDialog::accept();
}

// --- Oversampling ---

OversamplingDialog::OversamplingDialog(Workspace& ws, QWidget* parent) : QDialog(parent), ws_(ws)
{
  setWindowTitle(QStringLiteral("Oversampling Parameters"));
  // The checkbox starts from ws.proc.oversampled and the factor box from the stored factor.
  oversampled_ = check_box("Oversampled Data", ws.proc.oversampled);
  factor_ = new IntBox(processing_param("os.factor"));
  factor_->set_stored(ws.proc.oversampling_factor);
  auto* rows = new QFormLayout;
  rows->addRow(oversampled_);
  add_row(rows, "Factor:", factor_);
  auto* top = new QVBoxLayout(this);
  top->addWidget(new QLabel(QStringLiteral("Edit parameters for oversampled data")));
  top->addLayout(rows);
  top->addWidget(ok_cancel(this));
}

void OversamplingDialog::accept()
{
  // Both values go straight into the workspace with no cross-check between the flag and the
  // factor.
  ws_.proc.oversampled = oversampled_->isChecked();
  ws_.proc.oversampling_factor = factor_->result();
  QDialog::accept();
}

// --- HOGWASH (1D) ---

HogwashParametersDialog::HogwashParametersDialog(Workspace& ws, QWidget* parent) : QDialog(parent), ws_(ws)
{
  setWindowTitle(QStringLiteral("Set HOGWASH Parameters (1D)"));
  const auto& s = ws.proc.hogwash;
  // These boxes are built from explicit numeric arguments rather than from processing_param keys.
  peak_ = new DoubleBox(-1e6, 1e6, 3);
  mask_width_ = new DoubleBox(0.0, 1e5, 3);
  synthetic_width_ = new DoubleBox(0.001, 1e4, 3);
  gain_ = new DoubleBox(0.0001, 1.0, 4);
  reconstruction_ = new DoubleBox(0.001, 1e4, 3);
  threshold_ = new DoubleBox(0.0, 1.0, 4);
  peak_->set_stored(s.peak_hz);
  mask_width_->set_stored(s.mask_width_hz);
  synthetic_width_->set_stored(s.synthetic_linewidth_hz);
  gain_->set_stored(s.loop_gain);
  reconstruction_->set_stored(s.reconstruction_linewidth_hz);
  threshold_->set_stored(s.threshold);
  auto* rows = new QFormLayout;
  add_row(rows, "Frequency of Extracted Peak (Hz):", peak_);
  add_row(rows, "Mask Width (Hz):", mask_width_);
  add_row(rows, "Synthetic Mask Linewidth (Hz):", synthetic_width_);
  add_row(rows, "Loop Gain:", gain_);
  add_row(rows, "Reconstruction Linewidth (Hz):", reconstruction_);
  add_row(rows, "Threshold:", threshold_);

  auto* masks = new QGroupBox(QStringLiteral("Mask Peak"));
  auto* mask_rows = new QVBoxLayout(masks);
  // The mask and shape button ids are the hogwash constants written back in accept().
  mask_ = radio_group(this, mask_rows, {{"Extracted", hogwash_mask_extracted}, {"Synthetic", hogwash_mask_synthetic}});
  check_radio(*mask_, s.mask);
  auto* shapes = new QGroupBox(QStringLiteral("Synthetic Shape"));
  auto* shape_rows = new QVBoxLayout(shapes);
  shape_ = radio_group(this, shape_rows, {{"Lorentzian", shape_lorentzian}, {"Gaussian", shape_gaussian}});
  check_radio(*shape_, s.synthetic_shape);
  auto* choices = new QHBoxLayout;
  choices->addWidget(masks);
  choices->addWidget(shapes);

  auto* top = new QVBoxLayout(this);
  top->addLayout(rows);
  top->addLayout(choices);
  top->addWidget(ok_cancel(this));
}

void HogwashParametersDialog::accept()
{
  // All six numbers and both choices are written into ws.proc.hogwash. A cancel leaves that block
  // as it was.
  auto& s = ws_.proc.hogwash;
  s.peak_hz = peak_->result();
  s.mask_width_hz = mask_width_->result();
  s.synthetic_linewidth_hz = synthetic_width_->result();
  s.loop_gain = gain_->result();
  s.reconstruction_linewidth_hz = reconstruction_->result();
  s.threshold = threshold_->result();
  s.mask = checked_id_or(*mask_, s.mask);
  s.synthetic_shape = checked_id_or(*shape_, s.synthetic_shape);
  QDialog::accept();
}

// --- Plot and MetaFile Parameters ---

PlotParametersDialog::PlotParametersDialog(Workspace& ws, const PlotOptionsFields& fields, QWidget* parent)
  : QDialog(parent), ws_(ws), stored_(fields)
{
  // Length and height are filled by show_size. The shown_* strings record each field's text as
  // first displayed, so values() can tell an untouched field from an edited one.
  setWindowTitle(QString::fromLatin1(plot_options_dialog_title));
  length_ = new QLineEdit;
  height_ = new QLineEdit;
  left_ = new QLineEdit(QString::number(fields.left_ppm, 'f', 4));
  right_ = new QLineEdit(QString::number(fields.right_ppm, 'f', 4));
  resolution_ = new QLineEdit(QString::number(fields.metafile_resolution, 'g', 6));
  show_size(fields);
  shown_left_ = left_->text();
  shown_right_ = right_->text();
  shown_resolution_ = resolution_->text();
  auto* numbers = new QFormLayout;
  add_row(numbers, plot_length_label, length_);
  add_row(numbers, plot_height_label, height_);
  add_row(numbers, plot_left_limit_label, left_);
  add_row(numbers, plot_right_limit_label, right_);
  add_row(numbers, "Metafile Resolution", resolution_);

  title_ = check_box("Title", fields.title);
  parameters_ = check_box("Parameters", fields.parameters);
  frame_ = check_box("Frame", fields.frame);
  peaks_ = check_box("Peak Frequencies", fields.peak_frequencies);
  integrals_ = check_box("Integrals", fields.integrals);
  landscape_ = check_box("Force Landscape Orientation", fields.force_landscape);
  params_2d_right_ = check_box("2D Parameters on Right", fields.params_2d_right);
  grid_ = check_box("Grid", fields.grid);
  // clicked fires only on user action, not on setChecked, so the handler's own setChecked does not
  // call it again.
  connect(params_2d_right_, &QCheckBox::clicked, this, &PlotParametersDialog::params_2d_right_clicked);
  auto* switches = new QVBoxLayout;
  for (QCheckBox* b : {title_, parameters_, frame_, peaks_, integrals_, landscape_, params_2d_right_, grid_})
    switches->addWidget(b);

  auto* contours = new QGroupBox(QStringLiteral("Negative 2D Contours"));
  auto* contour_rows = new QVBoxLayout(contours);
  negative_contours_ = new QButtonGroup(this);
  // Each contour button's id is its index in negative_contour_choices, and its object name is its
  // label.
  for (std::size_t i = 0; i < negative_contour_choices.size(); ++i) {
    auto* b = new QRadioButton(QString::fromLatin1(negative_contour_choices[i]));
    b->setObjectName(b->text());
    negative_contours_->addButton(b, static_cast<int>(i));
    contour_rows->addWidget(b);
  }
  check_radio(*negative_contours_, fields.negative_contours);
  switches->addWidget(contours);

  auto* columns = new QHBoxLayout;
  columns->addLayout(numbers);
  columns->addLayout(switches);
  auto* top = new QVBoxLayout(this);
  top->addLayout(columns);
  top->addWidget(ok_cancel(this));
}

// Updates the stored size and the shown baseline together, so after a reset an untouched field
// still yields the new stored number. Example: a new length of 18.5 shows "18.50", and values()
// returns 18.5 unless the text is edited.
void PlotParametersDialog::show_size(const PlotOptionsFields& fields)
{
  stored_.length_cm = fields.length_cm;
  stored_.height_cm = fields.height_cm;
  length_->setText(QString::number(fields.length_cm, 'f', 2));
  height_->setText(QString::number(fields.height_cm, 'f', 2));
  shown_length_ = length_->text();
  shown_height_ = height_->text();
}

PlotOptionsFields PlotParametersDialog::values() const
{
  // Each number field returns its stored value while its text still equals what was shown;
  // checkbox states are read directly.
  PlotOptionsFields f = stored_;
  f.length_cm = number_or_stored(length_, shown_length_, stored_.length_cm);
  f.height_cm = number_or_stored(height_, shown_height_, stored_.height_cm);
  f.left_ppm = number_or_stored(left_, shown_left_, stored_.left_ppm);
  f.right_ppm = number_or_stored(right_, shown_right_, stored_.right_ppm);
  f.metafile_resolution = number_or_stored(resolution_, shown_resolution_, stored_.metafile_resolution);
  f.title = title_->isChecked();
  f.parameters = parameters_->isChecked();
  f.frame = frame_->isChecked();
  f.peak_frequencies = peaks_->isChecked();
  f.integrals = integrals_->isChecked();
  f.force_landscape = landscape_->isChecked();
  f.params_2d_right = params_2d_right_->isChecked();
  f.grid = grid_->isChecked();
  f.negative_contours = checked_id_or(*negative_contours_, stored_.negative_contours);
  return f;
}

void PlotParametersDialog::params_2d_right_clicked()
{
  // values() captures every other field as currently shown, including size edits not yet
  // confirmed.
  PlotOptionsFields f = values();
  // The box has already changed; the option acts on the state before the click.
  f.params_2d_right = !params_2d_right_->isChecked();
  // was_on is the state before the click. click_params_2d_right may change f.params_2d_right and
  // the plot size.
  const bool was_on = f.params_2d_right;
  click_params_2d_right(ws_, f);
  // The box is set to whatever click_params_2d_right decided, which can undo the user's click.
  params_2d_right_->setChecked(f.params_2d_right);
  // The size fields are refreshed only when, with Display2D at 1, the option went from off to on.
  if (ws_.data.Display2D == 1 && !was_on && f.params_2d_right) show_size(f);
}

// --- Plot Title Dialog ---

PlotTitleDialog::PlotTitleDialog(const QString& title, QWidget* parent) : QDialog(parent)
{
  setWindowTitle(QStringLiteral("Plot Title Dialog"));
  title_ = new QLineEdit(title);
  // The object name is the row label, so the field can be found by that name.
  title_->setObjectName(QStringLiteral("Plot Title:"));
  title_->setMinimumWidth(360);
  auto* rows = new QFormLayout;
  add_row(rows, "Plot Title:", title_);
  auto* top = new QVBoxLayout(this);
  top->addLayout(rows);
  top->addWidget(ok_cancel(this));
}

QString PlotTitleDialog::title() const
{
  return title_->text();
}

// --- As the main window runs them ---

bool run_processing_parameters_dialog(CMainFrame& frame)
{
  // Without an interactive platform no dialog is shown and false is returned. These three dialogs
  // write the workspace in accept(), so the return value only reports whether that happened.
  if (!frame.platform().interactive()) return false;
  ProcessingParametersDialog dialog(frame.document().workspace(), &frame);
  return exec_dialog(dialog) == QDialog::Accepted;
}

bool run_oversampling_dialog(CMainFrame& frame)
{
  if (!frame.platform().interactive()) return false;
  OversamplingDialog dialog(frame.document().workspace(), &frame);
  return exec_dialog(dialog) == QDialog::Accepted;
}

bool run_hogwash_parameters_dialog(CMainFrame& frame)
{
  if (!frame.platform().interactive()) return false;
  HogwashParametersDialog dialog(frame.document().workspace(), &frame);
  return exec_dialog(dialog) == QDialog::Accepted;
}

bool run_plot_options_dialog(CMainFrame& frame, PlotOptionsFields& fields)
{
  if (!frame.platform().interactive()) return false;
  PlotParametersDialog dialog(frame.document().workspace(), fields, &frame);
  // fields is replaced only on acceptance; a cancel leaves the caller's copy unchanged.
  if (exec_dialog(dialog) != QDialog::Accepted) return false;
  fields = dialog.values();
  return true;
}

bool run_plot_title_dialog(CMainFrame& frame)
{
  if (!frame.platform().interactive()) return false;
  Workspace& ws = frame.document().workspace();
  // The stored bytes are decoded for display, and this same string is the baseline for telling
  // whether the title was edited.
  const QString shown = text_from_bytes(ws.plot.plot_title);
  PlotTitleDialog dialog(shown, &frame);
  if (exec_dialog(dialog) != QDialog::Accepted) return false;
  // A title left as it was keeps its bytes (an older Latin-1 title is not re-encoded).
  const std::string title = dialog.title() == shown ? ws.plot.plot_title : dialog.title().toStdString();
  // An accepted dialog applies the title even when it is unchanged.
  apply_plot_title(ws, title);
  return true;
}

} // namespace vt
