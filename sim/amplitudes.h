#pragma once

#include "sim/basis.h"
#include "sim/basis_scratch.h"
#include "sim/run_groups.h"

#include <vector>

namespace vt {

// The dense product c[i][j] = sum over k of a[i][k] · b[k][j] (row-major, c is m x n, a m x kn,
// b kn x n). Every element is summed over k in increasing order from 0, so the result does not
// depend on the blocking.
void multiply_dense(const double* a, const double* b, double* c, int m, int kn, int n);

// A sparse matrix by rows, columns ascending within a row.
struct SparseRows {
  std::vector<int> start;  // rows + 1 entries
  std::vector<int> column;
  std::vector<double> value;
};

// The lowering operator of species s between the functions of mat(4) ub of upper and lb of lower:
// nonzero only where the two functions share their pair code and differ in exactly one group g of
// species s, by one quantum down; then sqrt((F_g - m_g + 2) · (F_g + m_g)) · 0.5 with the doubled
// pair spin F_g and the upper function's m_g.
void lowering_operator(const RunGroups& groups, const PackingRadices& radices, int species, const Mat3Record& upper,
                       int ub, const Mat3Record& lower, int lb, SparseRows& op);

// Work space of transition_amplitudes, kept between block pairs.
struct AmplitudeWork {
  SparseRows op;
  std::vector<double> lower_t;  // the lower eigenvectors, component-major
  std::vector<double> product;  // O · U_l
};

// amp[i * nl + j] = sum over k of U_u[k][i] · (O · U_l)[k][j] for the eigenvectors of the two
// blocks (level i's components at uu[i * nu ...], level j's at ul[j * nl ...]).
void transition_amplitudes(const RunGroups& groups, const PackingRadices& radices, int species,
                           const Mat3Record& upper, int ub, const Mat3Record& lower, int lb, const double* uu,
                           const double* ul, AmplitudeWork& work, std::vector<double>& amp);

} // namespace vt
