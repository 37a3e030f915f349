#pragma once

#include "core/settings.h"
#include "display/plot_options.h"
#include "shell/qt/dialogs_common.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QLineEdit;

namespace vt {

class CMainFrame;
struct Workspace;

// "Edit Start-Up Defaults": the values of the settings store. The caller writes them.
class PreferencesDialog : public QDialog {
  Q_OBJECT

public:
  PreferencesDialog(const Preferences& prefs, QWidget* parent = nullptr);
  Preferences values() const;

private:
  Preferences stored_;
  QLineEdit* default_folder_ = nullptr;
  QButtonGroup* data_format_ = nullptr;
  QCheckBox* peak_rotation_ = nullptr;
  QLineEdit* scratch_folder_ = nullptr;
  QLineEdit* module_folder_ = nullptr;
  QButtonGroup* sim_mode_ = nullptr;
  QLineEdit* module_name_ = nullptr;
  QLineEdit* input_name_ = nullptr;
  QLineEdit* output_name_ = nullptr;
  QCheckBox* input_redirect_ = nullptr;
  QLineEdit* acrobat_reader_ = nullptr;
  QCheckBox* auto_save_ = nullptr;
  QCheckBox* auto_load_ = nullptr;
  IntBox* threads_ = nullptr;
};

// Shows the dialog filled with prefs; on OK prefs holds the edited values. True on OK.
bool run_preferences_dialog(QWidget* parent, Preferences& prefs);

// "1D Processing Parameters": the F2 processing record and the 1D processing settings. OK stores
// them into the workspace (the transform size raised to a size the transform can take); it is
// refused, with the dialog left open, while the backward LP fit has fewer input points than
// twice its coefficients.
class ProcessingParametersDialog : public QDialog {
  Q_OBJECT

public:
  ProcessingParametersDialog(Workspace& ws, QWidget* parent = nullptr);

  void accept() override;

private:
  Workspace& ws_;
  IntBox* size_ = nullptr;
  DoubleBox* lb_ = nullptr;
  DoubleBox* gb_ = nullptr;
  DoubleBox* phc0_ = nullptr;
  DoubleBox* phc1_ = nullptr;
  DoubleBox* first_point_ = nullptr;
  IntBox* left_shift_ = nullptr;
  QButtonGroup* acq_mode_ = nullptr;
  DoubleBox* noise_threshold_ = nullptr;
  DoubleBox* min_intensity_ = nullptr;
  IntBox* abs_terms_ = nullptr;
  IntBox* lp_coefficients_ = nullptr;
  IntBox* lp_predicted_ = nullptr;
  QButtonGroup* lp_method_ = nullptr;
  QButtonGroup* lp_type_ = nullptr;
  QCheckBox* lp_reflect_ = nullptr;
  IntBox* lp_back_input_ = nullptr;
  IntBox* lp_back_coefficients_ = nullptr;
  IntBox* lp_back_predicted_ = nullptr;
  IntBox* lp_input_ = nullptr;
  DoubleBox* lp_cutoff_ = nullptr;
};

// Backward LP fits at least twice as many input values as coefficients. A smaller input is raised
// in its box and reported; false then, and the dialog stays open.
bool back_lp_input_suffices(Workspace& ws, IntBox& input, const IntBox& coefficients);

// "Oversampling Parameters": the oversampling switch and factor.
class OversamplingDialog : public QDialog {
  Q_OBJECT

public:
  OversamplingDialog(Workspace& ws, QWidget* parent = nullptr);

  void accept() override;

private:
  Workspace& ws_;
  QCheckBox* oversampled_ = nullptr;
  IntBox* factor_ = nullptr;
};

// "Set HOGWASH Parameters (1D)": the 1D HOGWASH settings, stored on OK.
class HogwashParametersDialog : public QDialog {
  Q_OBJECT

public:
  HogwashParametersDialog(Workspace& ws, QWidget* parent = nullptr);

  void accept() override;

private:
  Workspace& ws_;
  DoubleBox* peak_ = nullptr;
  DoubleBox* mask_width_ = nullptr;
  DoubleBox* synthetic_width_ = nullptr;
  DoubleBox* gain_ = nullptr;
  DoubleBox* reconstruction_ = nullptr;
  DoubleBox* threshold_ = nullptr;
  QButtonGroup* mask_ = nullptr;
  QButtonGroup* shape_ = nullptr;
};

// "Plot and MetaFile Parameters": edits the fields; the caller applies them on OK.
class PlotParametersDialog : public QDialog {
  Q_OBJECT

public:
  PlotParametersDialog(Workspace& ws, const PlotOptionsFields& fields, QWidget* parent = nullptr);
  PlotOptionsFields values() const;

private:
  void params_2d_right_clicked();
  void show_size(const PlotOptionsFields& fields);

  Workspace& ws_;
  PlotOptionsFields stored_;
  QLineEdit* length_ = nullptr;
  QLineEdit* height_ = nullptr;
  QLineEdit* left_ = nullptr;
  QLineEdit* right_ = nullptr;
  QLineEdit* resolution_ = nullptr;
  QCheckBox* title_ = nullptr;
  QCheckBox* parameters_ = nullptr;
  QCheckBox* frame_ = nullptr;
  QCheckBox* peaks_ = nullptr;
  QCheckBox* integrals_ = nullptr;
  QCheckBox* landscape_ = nullptr;
  QCheckBox* params_2d_right_ = nullptr;
  QCheckBox* grid_ = nullptr;
  QButtonGroup* negative_contours_ = nullptr;
  // Texts as filled in: a field left as it was gives back the exact stored value.
  QString shown_length_, shown_height_, shown_left_, shown_right_, shown_resolution_;
};

// "Plot Title Dialog".
class PlotTitleDialog : public QDialog {
  Q_OBJECT

public:
  PlotTitleDialog(const QString& title, QWidget* parent = nullptr);
  QString title() const;

private:
  QLineEdit* title_ = nullptr;
};

// The modal dialogs as the main window runs them: nothing is shown, and nothing changes, when the
// frame works without a user.
bool run_processing_parameters_dialog(CMainFrame& frame);
bool run_oversampling_dialog(CMainFrame& frame);
bool run_hogwash_parameters_dialog(CMainFrame& frame);
bool run_plot_options_dialog(CMainFrame& frame, PlotOptionsFields& fields);
bool run_plot_title_dialog(CMainFrame& frame);

} // namespace vt
