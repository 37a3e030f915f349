#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vt {

// The groups of the active spin system as one simulation run uses them, built by load_shifts.
// Vectors are indexed 1..n (element 0 unused) so the arithmetic reads as written.
struct RunGroups {
  int n = 0;                         // used groups
  int species_count = 0;             // S
  std::vector<int> nuclei;           // n_g
  std::vector<int> species;          // species number of each group, 1..S in order of first appearance
  std::vector<int> species_spin;     // doubled spin of each species, 1..S
  std::vector<double> shift;         // Hz
  std::vector<double> shift_low;     // fitting limits of the shift
  std::vector<double> shift_high;
  std::vector<double> window_low;    // assignment window of the group, Hz
  std::vector<double> window_high;
  std::vector<int> total_spin;       // 2I * n_g
  std::vector<int> symmetry;         // 1 plain group, 2 symmetric pair group
  std::vector<std::string> display_name;  // the name, or the group number as "%2d"

  void resize(int groups, int species_n)
  {
    n = groups;
    species_count = species_n;
    const auto g = static_cast<std::size_t>(groups + 1);
    nuclei.assign(g, 0);
    species.assign(g, 0);
    shift.assign(g, 0.0);
    shift_low.assign(g, 0.0);
    shift_high.assign(g, 0.0);
    window_low.assign(g, 0.0);
    window_high.assign(g, 0.0);
    total_spin.assign(g, 0);
    symmetry.assign(g, 1);
    display_name.assign(g, {});
    species_spin.assign(static_cast<std::size_t>(species_n + 1), 1);
  }
};

} // namespace vt
