#pragma once

#include "core/spin_model.h"
#include "shell/qt/dialogs_common.h"

#include <QDialog>

#include <array>

class QCheckBox;

namespace vt {

class CMainFrame;

// "Edit DNMR/MEXICO Parameters": T2, the three rate constants, mutual exchange, the number of
// configurations, the permutation vectors of configurations 2 and 3 and the populations.
class ExchangeParametersDialog : public QDialog {
  Q_OBJECT

public:
  ExchangeParametersDialog(const ExchangeParams& x, QWidget* parent = nullptr);
  ExchangeParams values() const;

private:
  ExchangeParams stored_;
  DoubleBox* t2_ = nullptr;
  std::array<DoubleBox*, 3> rates_{};  // K(1,2), K(1,3), K(2,3)
  QCheckBox* mutual_ = nullptr;
  IntBox* configurations_ = nullptr;
  std::array<std::array<IntBox*, 6>, 2> vectors_{};  // [0] PVEC2, [1] PVEC3; entries 1..5
  std::array<DoubleBox*, 3> populations_{};
};

// Shows the dialog filled with x; on OK x holds the edited values. True on OK.
bool run_exchange_parameters_dialog(CMainFrame& frame, ExchangeParams& x);

} // namespace vt
