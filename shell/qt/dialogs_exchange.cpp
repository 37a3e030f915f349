/*
 * Builds the modal editor for the DNMR/MEXICO exchange parameters and reads the edited values
 * back. The constructor fills one box per edited field from the given ExchangeParams and keeps a
 * copy in stored_. values starts from that copy, so members with no box are carried through, and
 * overwrites each edited member with its box's result, which is the stored number for any box left
 * untouched. run_exchange_parameters_dialog shows nothing on a non-interactive platform and writes
 * x only on OK.
 */
#include "shell/qt/dialogs_exchange.h"

#include "shell/qt/main_frame.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vt {

ExchangeParametersDialog::ExchangeParametersDialog(const ExchangeParams& x, QWidget* parent)
  : QDialog(parent), stored_(x)
{
  setWindowTitle(QStringLiteral("Edit DNMR/MEXICO Parameters"));
  auto* rows = new QFormLayout;
  t2_ = new DoubleBox(0.0001, 1000.0, 4);
  t2_->set_stored(x.T2);
  add_row(rows, "Effective T2 (DNMR) or T1 (MEXICO):", t2_);
  const char* rate_labels[] = {"Rate Constant K(1,2), 1/s:", "Rate Constant K(1,3), 1/s:", "Rate Constant K(2,3), 1/s:"};
  // Rates come from the 1-based upper triangle of RC, in the order of rate_labels.
  const double rates[] = {x.RC[1][2], x.RC[1][3], x.RC[2][3]};
  for (std::size_t k = 0; k < 3; ++k) {
    rates_[k] = new DoubleBox(0.0, 1e7, 3);
    rates_[k]->set_stored(rates[k]);
    add_row(rows, rate_labels[k], rates_[k]);
  }
  // The box starts checked only for MU equal to 1; values writes back 1 or 0.
  mutual_ = check_box("Mutual Exchange", x.MU == 1);
  rows->addRow(mutual_);
  configurations_ = new IntBox(2, 3);
  configurations_->set_stored(x.NCONFIG);
  add_row(rows, "Chem. Configurations (2 or 3):", configurations_);
  const char* vector_labels[] = {"Permutation Vector 2:", "Permutation Vector 3:"};
  for (std::size_t v = 0; v < 2; ++v) {
    auto* line = new QHBoxLayout;
    const auto& stored = v == 0 ? x.PVEC2 : x.PVEC3;
    // Vector entries are 1-based, indices 1 to 5; slot 0 of each inner array stays null and is
    // never read.
    for (std::size_t k = 1; k <= 5; ++k) {
      vectors_[v][k] = new IntBox(0, 5);
      vectors_[v][k]->set_stored(stored[k]);
      // add_row names only the holder, so each entry gets its own name, such as "Permutation
      // Vector 2:3".
      vectors_[v][k]->setObjectName(QString::fromLatin1(vector_labels[v]) + QString::number(k));
      line->addWidget(vectors_[v][k]);
    }
    auto* holder = new QWidget;
    holder->setLayout(line);
    line->setContentsMargins(0, 0, 0, 0);
    add_row(rows, vector_labels[v], holder);
  }
  const char* population_labels[] = {"Population 1:", "Population 2:", "Population 3"};
  for (std::size_t k = 0; k < 3; ++k) {
    populations_[k] = new DoubleBox(0.0, 1.0, 4);
    // POP is 1-based as well: populations_[k] edits POP[k + 1].
    populations_[k]->set_stored(x.POP[k + 1]);
    add_row(rows, population_labels[k], populations_[k]);
  }
  auto* top = new QVBoxLayout(this);
  top->addLayout(rows);
  top->addWidget(ok_cancel(this));
}

ExchangeParams ExchangeParametersDialog::values() const
{
  // Starting from stored_ keeps every member that has no box exactly as it came in.
  ExchangeParams x = stored_;
  x.T2 = t2_->result();
  x.RC[1][2] = rates_[0]->result();
  x.RC[1][3] = rates_[1]->result();
  x.RC[2][3] = rates_[2]->result();
  x.MU = mutual_->isChecked() ? 1 : 0;
  x.NCONFIG = configurations_->result();
  for (std::size_t k = 1; k <= 5; ++k) {
    x.PVEC2[k] = vectors_[0][k]->result();
    x.PVEC3[k] = vectors_[1][k]->result();
  }
  for (std::size_t k = 0; k < 3; ++k) x.POP[k + 1] = populations_[k]->result();
  return x;
}

bool run_exchange_parameters_dialog(CMainFrame& frame, ExchangeParams& x)
{
  // On a non-interactive platform this returns false without showing anything, and x is left
  // unchanged.
  if (!frame.platform().interactive()) return false;
  ExchangeParametersDialog dialog(x, &frame);
  if (exec_dialog(dialog) != QDialog::Accepted) return false;
  x = dialog.values();
  return true;
}

} // namespace vt
