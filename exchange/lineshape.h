#pragma once

#include <complex>
#include <string>
#include <vector>

// Exchange-broadened NMR line shapes of coupled spin-1/2 systems in the high-field
// approximation: single-quantum coherences of every configuration evolve under -i[H, rho],
// decay at the transverse rate and are carried between configurations by first-order
// kinetics that permute the spins. The spectrum is the resolvent of that Liouvillian.
namespace vt::exchange {

// One chemical configuration: shift (Hz) and couplings (Hz, symmetric, zero diagonal) of each
// nucleus, and its population.
struct Configuration {
  std::vector<double> shift_hz;
  std::vector<std::vector<double>> j_hz;
  double population = 1.0;
};

// A first-order process from one configuration to another (or to itself, for mutual exchange):
// nucleus i of `from` becomes nucleus spin_map[i] of `to`.
struct Transfer {
  int from = 0;
  int to = 0;
  double rate = 0.0;  // 1/s
  std::vector<int> spin_map;
};

struct ExchangeSystem {
  int spins = 0;
  std::vector<Configuration> configs;
  std::vector<Transfer> transfers;
  double r2 = 1.0;  // transverse relaxation rate 1/T2, 1/s: each line's full width is r2 / pi Hz
};

// Nuclei beyond this make the Liouvillian too large to handle in reasonable time.
inline constexpr int max_spins = 6;

// The frequency grid: point k lies at first_hz - k * width_hz / (points - 1).
struct FrequencyGrid {
  double first_hz = 0.0;
  double width_hz = 0.0;
  int points = 0;
  double at(int k) const { return points > 1 ? first_hz - k * width_hz / (points - 1) : first_hz; }
};

// One eigenmode of the Liouvillian with its weight in the observed signal: it contributes
// weight / (i 2 pi f - rate) to the spectrum at frequency f, where rate = -r2 + i 2 pi hz at
// rest. Modes of negligible weight are left out.
struct Mode {
  std::complex<double> eigenvalue;  // 1/s
  std::complex<double> weight;
  double hz() const;
};

// Checks the system: sizes agree, spin maps are permutations, populations and rates are finite
// and not negative. Empty when it is sound, else a sentence saying what is wrong.
std::string check_system(const ExchangeSystem& system);

// The absorption spectrum on the grid (real part of the complex response), unscaled.
std::vector<double> spectrum(const ExchangeSystem& system, const FrequencyGrid& grid);

// The modes of the system, for inspection: at zero rates their frequencies are the lines of the
// static spectrum.
std::vector<Mode> modes(const ExchangeSystem& system);

// Expands groups of equivalent nuclei into nuclei. group_size[g] nuclei share shift[g];
// couplings between groups apply to each pair of their nuclei; nuclei of one group are not
// coupled (their coupling does not show). A group map (group g goes to group map[g]) becomes a
// spin map; empty when the map joins groups of different sizes or is not a permutation.
std::vector<int> spins_of_groups(const std::vector<int>& group_size);
std::vector<int> spin_map_of_group_map(const std::vector<int>& group_size, const std::vector<int>& group_map);
Configuration configuration_of_groups(const std::vector<int>& group_size, const std::vector<double>& shift_hz,
                                      const std::vector<std::vector<double>>& j_hz, double population);

// Scales values so that the tallest point is 1 (values that are all 0 stay 0).
void normalise_to_tallest(std::vector<double>& values);

} // namespace vt::exchange
