#pragma once

#include "core/spin_model.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>

namespace vt {

struct DataSet;
struct Workspace;

// The tables of the exchange model: shifts and couplings have room for 6 groups per
// configuration, the permutation vectors for 5, and there are at most 3 configurations.
inline constexpr int exchange_max_groups = 5;
inline constexpr int exchange_max_configs = 3;

// The configurations cut from the active spin system: the groups in slot order are split into
// runs of equal species text, each run one configuration. All arrays are 1-based.
struct ExchangeModel {
  int a = 0;        // nuclei of configuration 1
  int d = 0;        // groups per configuration: the length of the first run
  int runs = 0;     // configurations found
  int nconfig = 2;  // runs when MU is 0, else the dialog's NCONFIG
  std::array<int, 7> size{};                                     // multiplicity of group k
  std::array<std::array<double, 7>, 4> shift{};                  // shift[c][k], Hz
  std::array<std::array<std::array<double, 7>, 7>, 4> J{};       // J[c][i][j], symmetric
  std::array<std::array<int, 6>, 4> ie{};                        // ie[c][1..5]
};

// The model, or nullopt with a refusal naming the limit when the spin system has more groups per
// configuration or more configurations than the tables hold. A system without groups gives
// nullopt and an empty refusal.
std::optional<ExchangeModel> derive_exchange(const SpinSystem& system, const ExchangeParams& x, std::string& refusal);

// Derives the model of the active system, stores the number of runs in NCONFIG when MU is 0 (a
// single run leaves it, since NCONFIG stays within 2 to 3) and
// appends the exchange vectors to sim_out.txt. A refusal is shown.
std::optional<ExchangeModel> setup_exchange(Workspace& ws);

// The two input files as text. mechanism_text is nullopt when non-mutual exchange has a zero
// population among the first two configurations.
std::string dnmr_input_text(const ExchangeModel& m, const ExchangeParams& x, const DataSet& ds);
std::optional<std::string> mechanism_text(ExchangeModel m, const ExchangeParams& x, const DataSet& ds,
                                          const std::string& scratch_folder);

// Write the files, with the messages of their failures; 1 when written, 0 when not.
int dnmr_out(Workspace& ws, const ExchangeModel& m, const std::filesystem::path& path);
int mexout(Workspace& ws, const ExchangeModel& m, const std::filesystem::path& path);

// The scratch folder of the preferences, created when missing.
std::filesystem::path scratch_folder(Workspace& ws);
// The folder of the outside programs.
std::filesystem::path module_folder(const Workspace& ws);

// After the spin system file is written in the dynamic-NMR mode: setup_exchange, then
// mexico.mch and dnmr.mch in the scratch folder.
void write_exchange_files(Workspace& ws);

} // namespace vt
