#pragma once

#include "core/spin_model.h"
#include "shell/qt/dialogs_common.h"

#include <QDialog>

#include <array>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace vt {

class CMainFrame;
struct CouplingRow;
struct Workspace;

// "Simulation": the k(1,2)= box and the buttons of the spin simulation, each sending its request
// (VUZU_SIMmsg 1 to 12) through the router; closing sends 999.
class SimulationPanel : public ShellPanel {
  Q_OBJECT

public:
  explicit SimulationPanel(CMainFrame& frame);

protected:
  void send_closing() override;

private:
  // "DNMR3" and "MEXICO": K(1,2) from the box and the spin system written before the request.
  void exchange_run(int code);
  void show_rate_constant();

  QLineEdit* rate_ = nullptr;
};

// "Edit Chemical Shifts": label (multiplicity), name, species, spin, shift in Hz and vary flag of
// the ten group slots. OK is refused, with the dialog left open, for a table the spin system file
// could not carry; otherwise the model takes it and "spin_system" is written.
class ShiftsDialog : public QDialog {
  Q_OBJECT

public:
  ShiftsDialog(Workspace& ws, QWidget* parent = nullptr);

  void accept() override;

private:
  struct Row {
    QLineEdit* label = nullptr;
    QLineEdit* name = nullptr;
    QLineEdit* species = nullptr;
    QComboBox* spin = nullptr;
    QLineEdit* shift = nullptr;
    QCheckBox* vary = nullptr;
    QString shown_shift;
    double stored_shift = 0.0;
  };

  Workspace& ws_;
  std::array<Row, max_groups> rows_{};
};

// "Edit Scalar (J) Couplings" / "Edit Dipolar (D) Couplings": one entry per pair with its value
// and vary flag.
class CouplingsDialog : public QDialog {
  Q_OBJECT

public:
  // kind 'J' or 'D'.
  CouplingsDialog(Workspace& ws, char kind, QWidget* parent = nullptr);

  void accept() override;

private:
  struct Row {
    int a = 0;
    int b = 0;
    QLineEdit* value = nullptr;
    QCheckBox* vary = nullptr;
    QString shown;
    double stored = 0.0;
  };

  Workspace& ws_;
  char kind_;
  std::vector<Row> rows_;
};

// "Edit Simulation Parameters": the twenty name/value slots of the option table.
class SimParametersDialog : public QDialog {
  Q_OBJECT

public:
  SimParametersDialog(Workspace& ws, QWidget* parent = nullptr);

  void accept() override;

private:
  Workspace& ws_;
  std::array<QLineEdit*, option_slot_count> names_{};
  std::array<QLineEdit*, option_slot_count> values_{};
};

// The dialogs as the main window runs them (after reading the working spin_system when nothing
// has been entered yet); nothing is shown when the frame works without a user.
bool run_shifts_dialog(CMainFrame& frame);
bool run_j_dialog(CMainFrame& frame);
bool run_d_dialog(CMainFrame& frame);
bool run_sim_parameters_dialog(CMainFrame& frame);

} // namespace vt
