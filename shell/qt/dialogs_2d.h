#pragma once

#include "core/display_state.h"
#include "core/spectrum_ops.h"
#include "shell/qt/dialogs_common.h"

#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QTabWidget;
class QVBoxLayout;

namespace vt {

class CMainFrame;
struct Workspace;

// What the F2 and F1 pages of the 2D processing sheet share, over one dimension's records: size,
// window, LB, GB, sine-bell shift, phasing mode and constants, first-point factor and the
// frequency of 0 ppm. The page's own fields are added by the page.
class Edit2dPage : public QWidget {
  Q_OBJECT

public:
  // The fields into the workspace (the rules the sheet enforces have run before).
  virtual void store();

protected:
  Edit2dPage(Workspace& ws, Dimension dim, QWidget* parent);

  // Columns the page fills: the shared transform fields stand at the top of the left one, the
  // phasing fields at the top of the right one.
  QVBoxLayout* left_column() const { return left_; }
  QVBoxLayout* right_column() const { return right_; }

  Workspace& ws_;

private:
  Dimension dim_;
  QVBoxLayout* left_ = nullptr;
  QVBoxLayout* right_ = nullptr;
  IntBox* size_ = nullptr;
  QButtonGroup* window_ = nullptr;
  int shown_window_ = 0;
  DoubleBox* lb_ = nullptr;
  DoubleBox* gb_ = nullptr;
  DoubleBox* shift_ = nullptr;
  QButtonGroup* phasing_ = nullptr;
  DoubleBox* phc0_ = nullptr;
  DoubleBox* phc1_ = nullptr;
  DoubleBox* first_point_ = nullptr;
  DoubleBox* sf_ = nullptr;
};

// "F2 (detection)": the rows. Linear prediction runs backward only along F2.
class CEdit2D_F2 : public Edit2dPage {
  Q_OBJECT

public:
  CEdit2D_F2(Workspace& ws, QWidget* parent = nullptr);

  // OK rules: too few backward input values is refused (false, the sheet stays open); forward
  // prediction is reported and switched off.
  bool check();
  void store() override;

private:
  QButtonGroup* lp_mode_ = nullptr;
  IntBox* lp_coefficients_ = nullptr;
  IntBox* lp_input_ = nullptr;
  IntBox* lp_predicted_ = nullptr;
  QButtonGroup* lp_method_ = nullptr;
};

// "F1 (evolution)": the columns, with the F1 detection mode. Linear prediction runs forward only
// along F1; the coefficients are cut to 32 and the predicted points to the number of FIDs.
class CEdit2D_F1 : public Edit2dPage {
  Q_OBJECT

public:
  CEdit2D_F1(Workspace& ws, QWidget* parent = nullptr);

  // Backward prediction is reported and switched off.
  void check();
  void store() override;

private:
  QButtonGroup* lp_mode_ = nullptr;
  IntBox* lp_coefficients_ = nullptr;
  IntBox* lp_predicted_ = nullptr;
  IntBox* lp_input_ = nullptr;
  DoubleBox* lp_cutoff_ = nullptr;
  QButtonGroup* lp_method_ = nullptr;
  QButtonGroup* lp_type_ = nullptr;
  QCheckBox* lp_reflect_ = nullptr;
  QCheckBox* reverse_ = nullptr;
  QButtonGroup* detection_ = nullptr;
  DoubleBox* tecmag_scale_ = nullptr;
};

// "HOGWASH Parameters": the F1 HOGWASH settings.
class Edit2dHogwashPage : public QWidget {
  Q_OBJECT

public:
  Edit2dHogwashPage(Workspace& ws, QWidget* parent = nullptr);
  void store();

private:
  Workspace& ws_;
  DoubleBox* gain_ = nullptr;
  DoubleBox* threshold_ = nullptr;
  IntBox* mask_width_ = nullptr;
  DoubleBox* reconstruction_ = nullptr;
  QButtonGroup* shape_ = nullptr;
};

// "2D Processing Parameters": the F2, F1 and HOGWASH pages; OK applies every page's rules and then
// stores all three, Cancel nothing.
class CEdit2dProc : public QDialog {
  Q_OBJECT

public:
  CEdit2dProc(Workspace& ws, QWidget* parent = nullptr);

  QTabWidget* pages() const { return pages_; }
  void accept() override;

private:
  QTabWidget* pages_ = nullptr;
  CEdit2D_F2* f2_ = nullptr;
  CEdit2D_F1* f1_ = nullptr;
  Edit2dHogwashPage* hogwash_ = nullptr;
};

bool run_2d_processing_parameters_dialog(CMainFrame& frame);

// "2D Processing and Display": each button sends its VUZU_PROCESS2DMSG request. The switches
// (row or column picking, contour sign, image or contour, spacing, external traces) show the
// state the requests leave behind.
class Process2dPanel : public ShellPanel {
  Q_OBJECT

public:
  explicit Process2dPanel(CMainFrame& frame);

protected:
  void send_closing() override;

private:
  void request(int code, PanelButton2d pressed = PanelButton2d::none);
  void show_state();

  QButtonGroup* selection_ = nullptr;
  QButtonGroup* sign_ = nullptr;
  QButtonGroup* display_ = nullptr;
  QButtonGroup* spacing_ = nullptr;
  QCheckBox* f2_trace_ = nullptr;
  QCheckBox* f1_trace_ = nullptr;
};

} // namespace vt
