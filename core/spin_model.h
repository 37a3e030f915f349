#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vt {

// Dimensions of the spin system model. Arrays hold ten systems; the user selects among the first four.
inline constexpr int spin_system_capacity = 10;
inline constexpr int spin_systems_selectable = 4;
inline constexpr int max_groups = 10;
inline constexpr int option_slot_count = 20;
inline constexpr int max_varied_parameters = 78;

// Longest texts the model keeps; longer input is cut to these lengths.
inline constexpr std::size_t group_label_chars = 15;
inline constexpr std::size_t group_name_chars = 15;
inline constexpr std::size_t species_chars = 19;
inline constexpr std::size_t option_text_chars = 15;
inline constexpr std::size_t spin_title_chars = 79;

// Limits of the assignment lists.
inline constexpr std::size_t max_assignments = 10000;
inline constexpr std::size_t max_unassigned = 10000;
inline constexpr std::size_t max_observed_lines = 2000;

// One group of magnetically equivalent nuclei. The label is the multiplicity: a count such as
// "1" or "3", or "2*n" (n = 1..3) for a symmetric pair group of two sets of n nuclei. An empty
// label marks an unused slot.
struct SpinGroup {
  std::string label;
  double shift = 0.0;       // Hz from the reference, the axis of the spectrum
  std::string species;      // isotope name
  std::int32_t spin = 1;    // twice the nuclear spin: 1 for 1/2, 2 for 1, 3 for 3/2
  std::string name;
  std::int16_t vary = 0;    // 1 when the shift is fitted

  bool used() const { return !label.empty(); }
};

// Matrices over groups, indexed [1..10][1..10]; row and column 0 are unused.
using GroupMatrix = std::array<std::array<double, max_groups + 1>, max_groups + 1>;
using GroupFlags = std::array<std::array<std::int16_t, max_groups + 1>, max_groups + 1>;
using GroupNumbers = std::array<std::array<std::int32_t, max_groups + 1>, max_groups + 1>;

// The used groups always occupy slots 1..n without gaps; every edit keeps it that way.
struct SpinSystem {
  std::array<SpinGroup, max_groups + 1> groups{};  // slots 1..10
  GroupMatrix J{};          // Hz, in the index order of the file (J[a][b] and J[b][a] differ)
  GroupMatrix D{};          // Hz, smaller group index first
  GroupFlags vary_J{};
  GroupFlags vary_D{};
  bool dipolar = false;     // a D line was read
};

struct OptionSlot {
  std::string name;         // empty: free slot
  std::string value;
};

// The option table as the program starts.
inline std::array<OptionSlot, option_slot_count> startup_options()
{
  std::array<OptionSlot, option_slot_count> t{};
  t[0] = {"optimize", "no"};
  t[1] = {"autoassign", "yes"};
  t[2] = {"autoignore", "yes"};
  t[3] = {"linewidth", "0.1"};
  t[4] = {"iterations", "20"};
  t[5] = {"transitions", "none"};
  return t;
}

// Simulation settings made from the option table before each run; these are the values in
// force when an option is absent.
struct SimSettings {
  std::int32_t optimize = 0;
  std::int32_t autoassign = 0;
  std::int32_t autoignore = 0;
  std::int32_t checkassign = 1;
  std::int32_t routinetrace = 1;
  std::int32_t weightrms = 0;
  std::int32_t printdif = 0;
  std::int32_t iterations = 15;
  std::int32_t assignmod = 3;
  double linewidth = 0.05;
  double assignrms = 0.1;
  double rmslimit = 0.015;
  double rmsconverge = 0.1;
  double rmsdiverge = 0.1;
  double rangefraction = 0.25;
  double ignorelimit = 3.0;
  double assignlimit = 2.7;
  double iterfactor = 0.99;
  double damping = 1.0;
  double ampscale = 1.0;
  double shapefactor = 1.0;
};

// Exchange parameters of the dynamic-NMR programs, carried in the spin system file in that
// mode. Index 0 of every array is unused.
struct ExchangeParams {
  double T2 = 1.0;                                   // s
  std::array<std::array<double, 4>, 4> RC{};         // rate constants RC[1][2], RC[1][3], RC[2][3], 1/s
  std::int32_t MU = 0;                               // 1: mutual exchange
  std::int32_t NCONFIG = 2;
  std::array<std::int32_t, 6> PVEC2{};               // where group 1..5 of configuration 1 goes
  std::array<std::int32_t, 6> PVEC3{};
  std::array<double, 4> POP{0.0, 0.5, 0.5, 0.0};     // populations 1..3
};

enum class ParamKind : std::int32_t { shift = 0, j = 1, d = 2 };

struct ParamMapEntry {
  std::int32_t number = 0;
  std::int32_t group1 = 0;
  std::int32_t group2 = 0;  // 0 for a shift
  ParamKind kind = ParamKind::shift;
};

// The varied parameters, numbered from 1 in the order the file names them. entries[0] is an
// all-zero placeholder so that entries[k] is parameter k.
struct ParameterMap {
  std::vector<ParamMapEntry> entries{ParamMapEntry{}};
  std::array<std::int32_t, max_groups + 1> shift{};  // parameter number of each shift, 0 when fixed
  GroupNumbers J{};
  GroupNumbers D{};
};

// The assigned-transitions file as held in memory: observed frequencies with the calculated
// transition (1-based line number) they are assigned to, and observed frequencies without one.
struct AssignedTransition {
  std::int32_t line = 0;
  double hz = 0.0;
};
struct AssignedTransitions {
  std::vector<AssignedTransition> assigned;  // at most max_assignments
  std::vector<double> unassigned;            // at most max_unassigned
};

// The lists a fit works on.
struct Assignment {
  std::int32_t line = 0;
  double observed_hz = 0.0;
  double calculated_hz = 0.0;
  double difference_hz = 0.0;
  double weight = 1.0;
};
struct ObservedLine {
  double hz = 0.0;
  double weight = 1.0;
};

// Shifts and couplings of the last fit, kept for "Load Optimized Parameters", in file values,
// with the standard errors of the varied ones (0 for a fixed value).
struct FittedParameters {
  bool present = false;
  std::array<double, max_groups + 1> shift{};
  GroupMatrix J{};
  GroupMatrix D{};
  std::array<double, max_groups + 1> shift_error{};
  GroupMatrix J_error{};
  GroupMatrix D_error{};
  std::int32_t iterations = 0;
  double rms = 0.0;
  std::string outcome;  // how the fit ended, e.g. "Convergence achieved (RMS Limit)"
};

// What the last simulation run produced, for callers that summarise it.
struct SimRunSummary {
  bool ok = false;
  bool fitting = false;                   // optimize was on
  std::int32_t transitions = 0;           // numbers given out in the last calculation
  std::vector<std::int32_t> listed;       // lines written to the line list, per species 1..S (0 unused)
  std::int32_t assigned = 0;              // assignments at the end of the fit
  double grouped_rms = 0.0;               // of the final listing, when fitting
};

// The spin systems, their options and everything a simulation run reads from them.
struct SpinModel {
  std::array<SpinSystem, spin_system_capacity> systems{};
  std::int32_t active = 0;  // 0..3, shown to the user as 1..4
  std::string title;
  std::array<OptionSlot, option_slot_count> options = startup_options();
  ExchangeParams exchange;
  SimSettings settings;

  ParameterMap map;
  std::int32_t param_count = 0;  // varied parameters

  AssignedTransitions asn;
  std::vector<Assignment> assignments;  // sorted by line number after reading
  std::vector<ObservedLine> observed;   // sorted by frequency after reading
  FittedParameters fitted;
  SimRunSummary last_run;

  // Switches of the shell: trace shows the files written; debug shows what the tables load.
  bool trace = false;
  bool debug = false;

  SpinSystem& system() { return systems[active_index()]; }
  const SpinSystem& system() const { return systems[active_index()]; }
  std::size_t active_index() const
  {
    return active < 0 || active >= spin_system_capacity ? 0u : static_cast<std::size_t>(active);
  }
};

} // namespace vt
