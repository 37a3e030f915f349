#pragma once

#include "numeric/arrays.h"

#include <string>

namespace vt {

// The symmetric eigen-solver of the simulation engine. Matrices and vectors are 1-based
// (row and column 1..n); none of these routines touches a file.

// The most QL iterations spent on one eigenvalue.
inline constexpr int tqli_max_iterations = 30;

// Householder reduction of the symmetric a[1..n][1..n] (only its lower triangle is read) to
// tridiagonal form: d[1..n] receives the diagonal, e[2..n] the subdiagonal (e[1] = 0), and a
// the accumulated orthogonal transformation.
void householder_tridiagonal(DoubleMatrix& a, int n, DoubleVector& d, DoubleVector& e);

// QL iteration with implicit shifts on the tridiagonal matrix (d, e as left by
// householder_tridiagonal); the rotations are applied to the columns of z. On return d holds
// the eigenvalues and the columns of z the eigenvectors. Returns 0, or -1 when an eigenvalue
// has not converged after tqli_max_iterations; message (when given) then receives
// "SIMULATION: tqli(): iter = 31,  maxitr = 30\n".
int tqli(DoubleVector& d, DoubleVector& e, int n, DoubleMatrix& z, std::string* message = nullptr);

// Selection sort of d[1..n] with the columns of v. direction 0: largest first, 1: smallest first;
// among equal values the one found later moves forward.
void sort_eigenvalues(DoubleVector& d, DoubleMatrix& v, int n, int direction);

// Eigenvalues d[1..n] and eigenvectors (the columns of a, which they overwrite) of the symmetric
// a[1..n][1..n]; e[1..n] is work space. n must not exceed max_dim nor the sizes of the arguments.
// With sort = 1 the values are ordered as sort_eigenvalues(direction) orders them. Returns 0, or
// -1 when the arguments do not fit or the iteration fails (message as for tqli).
int eigen(int max_dim, int n, DoubleMatrix& a, DoubleVector& d, DoubleVector& e, int sort, int direction,
          std::string* message = nullptr);

// The text with which the engine dumps a[1..n][1..n] to its matrix dump file, under a title.
std::string matrix_dump_text(const char* title, const DoubleMatrix& a, int n);

} // namespace vt
