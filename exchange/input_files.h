#pragma once

#include "exchange/lineshape.h"

#include <optional>
#include <string>
#include <string_view>

namespace vt::exchange {

// A simulation as one of the two input files describes it.
struct Job {
  ExchangeSystem system;
  FrequencyGrid grid;
  std::string title;
  std::string output_folder;  // mechanism files only: where "1r" goes
};

// The DNMR3 input file: header "0001 a NCONFIG MU d 0", multiplicities when d != a, a title,
// shifts and upper-triangle couplings of one configuration (mutual exchange) or of each, the
// permutation vectors (mutual exchange), "01 01 first width SI", populations (non-mutual),
// T2 and the rate constants K(1,2), K(1,3), K(2,3). nullopt with error set when it does not read.
std::optional<Job> parse_dnmr3_input(std::string_view text, std::string& error);

// The MEXICO mechanism file: grid keys, the output folder, the site count and population ratio,
// each site's letters, 0-based permutation, relaxation rates, lower-triangle couplings with the
// shift on the diagonal, and the rate constant.
std::optional<Job> parse_mechanism(std::string_view text, std::string& error);

} // namespace vt::exchange
