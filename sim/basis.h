#pragma once

#include "numeric/arrays.h"
#include "sim/basis_scratch.h"
#include "sim/run_groups.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vt {

struct Workspace;

// All spin quantities here are doubled integers (2F, 2m, 2M).

// A doubled spin quantity written as the quantity itself: 1 is "1/2", 2 is "1", -3 is "-3/2".
std::string doubled_spin_text(int doubled);

// Multiplicity of the composite spin (doubled) f among n equivalent spin-1/2 nuclei, n = 1..9;
// 0 when n nuclei cannot form it.
int composite_multiplicity(int nuclei, int doubled_f);

// Coefficients of the difference of the two halves' spins of a pair group with halves f1, f2,
// slot k = 1..9 for doubled pair spin 2k; zero outside |f1 - f2| .. f1 + f2.
struct PairCoefficients {
  CoefficientRow off{};
  CoefficientRow diag{};
};
PairCoefficients pair_coefficients(int f1, int f2);

enum class BasisError {
  none,
  group_count,        // more than 12 groups
  invalid_group,      // inconsistent group data (nuclei, spins, species numbering)
  quadrupolar_group,  // several equivalent nuclei of spin above 1/2
  packing_overflow,
  too_many_levels,    // a mat(2) above 4608 functions
  too_many_functions, // a mat(3) above 256 functions
  block_limit,        // a mat(3) with too many or too large mat(4) blocks
  no_mat2,
  scratch_io,
};

struct GroupCheck {
  BasisError error = BasisError::none;
  int group = 0;  // the offending group, when there is one
};
// Whether the stage can build a basis for these groups.
GroupCheck check_basis_groups(const RunGroups& groups);

// Mixed radices of the pair codes (per group) and the species codes (per species).
struct PackingRadices {
  bool overflow = false;
  GroupInts agpb{};            // 1..n
  std::vector<int> misopa;     // 1..S: largest doubled M of the species
  std::vector<int> misopb;     // 1..S
  std::vector<int> last_group; // 1..S
  std::int64_t agp_range = 0;      // number of distinct pair codes
  std::int64_t species_range = 0;  // number of distinct species codes
};
// Expects groups that passed check_basis_groups.
PackingRadices packing_radices(const RunGroups& groups);

// Whether levels numbered range * nm2 + code (code below range) stay within 32 bits.
bool packing_range_fits(std::int64_t range, int nm2);

// One combination of doubled composite spins.
struct Combination {
  GroupInts f1{}, f2{};
};
// Every composite spin at its largest value.
Combination first_combination(const RunGroups& groups);
// Steps the spin-1/2 groups' composite spins like an odometer; false when all are exhausted.
bool next_combination(const RunGroups& groups, Combination& c);

struct CombinationClass {
  bool skip = false;  // the mirror image is counted instead
  int weight = 1;     // saturates at 2147483647
  int sym2 = 0;       // +1 when every pair group has equal halves (the -1 pass follows)
};
CombinationClass classify_combination(const RunGroups& groups, const Combination& c);

// The header fields that depend only on the combination (amax, amin, f1, f2, coefficients).
Mat2Header combination_header(const RunGroups& groups, const Combination& c);

struct BasisFunction {
  int total_m = 0;
  int species_code = 0;
  int pair_code = 0;
  GroupInts m{};  // 1..n
};

// The product functions of one mat(2), in generation order; too_many_levels past 4608.
struct Mat2Functions {
  BasisError error = BasisError::none;
  std::vector<BasisFunction> functions;
};
Mat2Functions enumerate_mat2(const RunGroups& groups, const PackingRadices& radices, const Mat2Header& header,
                             int sym2);

// By total M, then species code, both largest first (selection sort with swaps).
void sort_functions(std::vector<BasisFunction>& functions);

// Cuts sorted functions into mat(3) and mat(4) records, checking the block limits.
struct Mat2Blocks {
  BasisError error = BasisError::none;
  std::vector<Mat3Record> mat3;
};
Mat2Blocks block_functions(const std::vector<BasisFunction>& sorted, int groups);

// Per species (1..S): pairs of mat(4) of consecutive mat(3) whose species codes differ by one
// quantum of that species, each adding the product of the sizes.
std::vector<std::int64_t> count_transitions(const std::vector<Mat3Record>& mat3, const PackingRadices& radices,
                                            int species_count);

// Per species (1..S): the total intensity (integer division by 6, exact when it fits 64 bits).
std::vector<double> species_intensity(const RunGroups& groups);

struct BasisTotals {
  int nm2 = 0;
  std::int64_t u3 = 0;  // sum of squared mat(4) sizes
  std::int64_t e3 = 0;  // sum of mat(4) sizes
  std::vector<std::int64_t> transitions;  // 1..S
};

// Generates every kept mat(2) in order and hands it to emit (false from emit stops with
// scratch_io). Expects checked groups and radices without overflow.
BasisError generate_basis(const RunGroups& groups, const PackingRadices& radices,
                          const std::function<bool(const Mat2Record&)>& emit, BasisTotals& totals);

struct BasisOptions {
  bool debug = false;  // also write quant_bas.txt
};

struct BasisOutput {
  PackingRadices radices;
  BasisTotals totals;
  std::int64_t packing_range = 0;  // species code range: levels are range * nm2 + code
  std::vector<int> intensity;              // 1..S, as reported (saturated)
  std::vector<double> intensity_value;     // 1..S
  DoubleVector eigenvectors;  // U3 + 1 doubles
  DoubleVector energies;      // E3 + 1 doubles
  DoubleMatrix companion_1;   // E3 + 1 rows, 2 columns
  DoubleMatrix companion_2;
};

// The basis stage of a run: writes scratch.1 in the working folder, appends its report to
// sim_out.txt and fills out. Returns 0, or -1 after an error (reported in sim_out.txt).
// Allocation failures of the stores throw AllocationFailed after being reported.
int basis(Workspace& ws, const RunGroups& groups, BasisOutput& out, const BasisOptions& options = {});

} // namespace vt
