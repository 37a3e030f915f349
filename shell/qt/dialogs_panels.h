#pragma once

#include "shell/qt/dialogs_common.h"

#include <QPointer>

#include <array>

class QButtonGroup;
class QLineEdit;
class QSlider;

namespace vt {

// "Process": window function, phasing and LB/GB for the one-step processing of the 1D spectrum.
class ProcessPanel : public ShellPanel {
  Q_OBJECT

public:
  explicit ProcessPanel(CMainFrame& frame);

protected:
  void send_closing() override;

private:
  void process();
  void edit_parameters();
  void load_broadening();

  QButtonGroup* window_ = nullptr;
  QButtonGroup* phasing_ = nullptr;
  DoubleBox* lb_ = nullptr;
  DoubleBox* gb_ = nullptr;
};

// "Interactive Phasing": four sliders (zero and first order, coarse and fine), the trial
// constants, +-180 and apply or cancel. While it is open the view shows the spectrum with the
// trial phase; the data are changed only by "Apply and Exit".
class PhasingDialog : public ShellPanel {
  Q_OBJECT

public:
  explicit PhasingDialog(CMainFrame& frame);

  // The trial constants as shown ("%6.2f").
  QString ph0_text() const;
  QString ph1_text() const;

protected:
  void send_closing() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

private:
  void slider_moved(int slider, int value);
  void add_180(int sign);
  void constants_changed();
  void apply_and_exit();
  bool paint_preview(QEvent* event);

  std::array<QSlider*, 4> sliders_{};
  QLineEdit* ph0_ = nullptr;
  QLineEdit* ph1_ = nullptr;
  QPointer<QWidget> view_;  // the spectrum view
  bool painting_preview_ = false;
};

// "Integration Dialog": curve scale, reference value, deleting, listing and reading integrals.
class IntegrationDialog : public ShellPanel {
  Q_OBJECT

public:
  explicit IntegrationDialog(CMainFrame& frame);

protected:
  void send_closing() override;

private:
  void calibrate();
  void delete_integrals();

  QLineEdit* reference_ = nullptr;
  QButtonGroup* delete_choice_ = nullptr;
};

// "Baseline Points": open while baseline points are clicked on the spectrum.
class BaselinePointsDialog : public ShellPanel {
  Q_OBJECT

public:
  explicit BaselinePointsDialog(CMainFrame& frame);

protected:
  void send_closing() override;
};

// The command window: one line of command words, run with "APPLY" (or Return).
class CommandWindow : public ShellPanel {
  Q_OBJECT

public:
  explicit CommandWindow(CMainFrame& frame);

  QLineEdit* line() const { return line_; }

protected:
  void send_closing() override;

private:
  void apply();

  QLineEdit* line_ = nullptr;
};

// "Scale and Shift Stacked or Inset Traces".
class StackedTracesPanel : public ShellPanel {
  Q_OBJECT

public:
  explicit StackedTracesPanel(CMainFrame& frame);

protected:
  void send_closing() override;

private:
  void apply_add_factor();
  void show_add_factor();

  QLineEdit* add_factor_ = nullptr;
};

} // namespace vt
