#pragma once

#include "core/spin_model.h"
#include "sim/basis.h"
#include "sim/run_couplings.h"
#include "sim/run_groups.h"

#include <array>
#include <vector>

namespace vt {

struct Workspace;

// Spin quantities are doubled integers (2F, 2m) as in the basis; energies are in Hz.

// What the Hamiltonian of a block depends on. The couplings are in working form
// (prepare_couplings): between two symmetric pair groups a < b, W[a][b] couples their total
// spins and W[b][a] the differences of their halves; W[g][g] of a pair group couples its halves,
// of a plain group (D only) its nuclei among themselves.
struct HamilSystem {
  int n = 0;
  GroupInts pair{};   // 1 for a symmetric pair group
  GroupInts agpb{};   // pair code weight of each group
  GroupInts radix{};  // pair code radix of each group (its largest pair spin + 1)
  std::array<double, max_groups + 1> shift{};
  GroupMatrix WJ{};
  GroupMatrix WD{};
};

// Expects groups that passed check_basis_groups, at most max_groups of them.
HamilSystem hamil_system(const RunGroups& groups, const RunCouplings& couplings, const PackingRadices& radices);

// Pair spin and z-component of each group for every function of one mat(3).
struct Mat3Spins {
  std::vector<GroupInts> F;  // [i 1..ne3][g 1..n]
  std::vector<GroupInts> m;
};
// Decodes the pair codes; false when the record does not fit the groups and the mat(2) header
// (a pair spin outside its range, a z-component outside its spin, a wrong total M).
bool decode_spins(const HamilSystem& system, const Mat2Header& header, const Mat3Record& record, Mat3Spins& out);

// One contribution to a Hamiltonian element: coefficient times the shift of group a (shift), or
// times the working coupling WJ[a][b] (j) or WD[a][b] (d). The Hamiltonian is linear in these
// values, so the coefficients are also the element's derivatives.
enum class HamilTermKind { shift, j, d };
struct HamilTerm {
  HamilTermKind kind = HamilTermKind::shift;
  int a = 0;
  int b = 0;
  double coefficient = 0.0;
};

// The terms of element (i, j) between two functions of one mat(4) (indices within the mat(3));
// terms is cleared first and stays empty for an element that vanishes.
void element_terms(const HamilSystem& system, const Mat2Header& header, const Mat3Spins& spins, int i, int j,
                   std::vector<HamilTerm>& terms);
double element_value(const HamilSystem& system, const std::vector<HamilTerm>& terms);

// Blocks up to this size keep their derivative coefficients in memory; larger ones spill them
// to scratch.4.
inline constexpr int coefficients_in_memory = 32;

// The Hamiltonian stage of a run. Reads scratch.1 of the working folder block by block, builds
// and diagonalises the Hamiltonian of every mat(4), fills the energy and eigenvector stores of
// basis (block order, levels largest first, vectors column by column) and writes scratch.2.
// With derivatives it also writes scratch.3: for each varied parameter k of ws.sim.map
// (1..ws.sim.param_count) the first-order dE/dp_k of every level, where p_k is the shift of the
// entry's group, or the coupling J / D [group1][group2] as the file gives it (for two groups that
// are not both pair groups [a][b] and [b][a] are one coupling). no_dump leaves out the energy listing of
// the debug output (ws.sim.debug). Returns 0, or -1 after a failure reported in sim_out.txt; an
// allocation failure, reported by the allocator, also gives -1.
int hamil(Workspace& ws, const RunGroups& groups, const RunCouplings& couplings, BasisOutput& basis, bool no_dump,
          bool derivatives);

} // namespace vt
