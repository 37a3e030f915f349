/*
 * Tests the eigen routine that diagonalises a symmetric matrix held in 1-based DoubleMatrix
 * storage, writing eigenvalues into d and overwriting the matrix with eigenvectors as columns. The
 * helpers copy 0-based rows into 1-based matrices, call eigen, and copy the results back into
 * 0-based vectors. The checks cover known spectra, that each vector satisfies A v = λ v,
 * orthonormality, sort order and ties, the iteration-limit failure, argument bounds and the layout
 * of matrix dumps.
 */
#include "sim/eigen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace vt {
namespace {

using Rows = std::vector<std::vector<double>>;

DoubleMatrix make_matrix(const Rows& rows)
{
  // The new buffer of n*n doubles is indexed 1..n in both dimensions, so rows[r-1][c-1] lands in
  // a[r][c].
  const long n = static_cast<long>(rows.size());
  DoubleMatrix a(1, n, 1, n, std::make_unique<double[]>(static_cast<std::size_t>(n * n)));
  for (long r = 1; r <= n; ++r)
    for (long c = 1; c <= n; ++c) a[r][c] = rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
  return a;
}

// Gives a 1-based vector of n elements, used for both the eigenvalue output d and the work vector
// e.
DoubleVector make_vector(long n) { return DoubleVector(1, n, std::make_unique<double[]>(static_cast<std::size_t>(n))); }

struct Solved {
  int status = 0;
  std::string message;
  std::vector<double> values;  // 0-based copies
  Rows vectors;                // vectors[i] = eigenvector i (column i of the result)
};

// sort and direction pass straight through; sort 1 with direction 0 gives largest first, as the
// tests below confirm.
Solved solve(const Rows& rows, int sort = 1, int direction = 0)
{
  const int n = static_cast<int>(rows.size());
  DoubleMatrix a = make_matrix(rows);
  DoubleVector d = make_vector(n);
  DoubleVector e = make_vector(n);
  Solved s;
  // 256 is the maximum order handed to eigen, and n must not exceed it.
  s.status = eigen(256, n, a, d, e, sort, direction, &s.message);
  for (int i = 1; i <= n; ++i) {
    s.values.push_back(d[i]);
    s.vectors.emplace_back();
    // After the call, a[r][i] is component r of eigenvector i, so columns are read into each
    // vector.
    for (int r = 1; r <= n; ++r) s.vectors.back().push_back(a[r][i]);
  }
  return s;
}

// Every vector is a unit eigenvector of rows with its value, and the vectors are orthogonal.
void expect_eigen_decomposition(const Rows& rows, const Solved& s, double tol)
{
  const std::size_t n = rows.size();
  ASSERT_EQ(s.values.size(), n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t r = 0; r < n; ++r) {
      double av = 0.0;
      for (std::size_t c = 0; c < n; ++c) av += rows[r][c] * s.vectors[i][c];
      // This compares row r of A·v_i with λ_i·v_i[r], so it checks all n rows of every vector.
      EXPECT_NEAR(av, s.values[i] * s.vectors[i][r], tol) << "vector " << i << " row " << r;
    }
    for (std::size_t j = 0; j < n; ++j) {
      double dot = 0.0;
      for (std::size_t r = 0; r < n; ++r) dot += s.vectors[i][r] * s.vectors[j][r];
      EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, tol) << "vectors " << i << ", " << j;
    }
  }
}

// The same up to its sign.
void expect_vector(const std::vector<double>& got, const std::vector<double>& want, double tol)
{
  ASSERT_EQ(got.size(), want.size());
  double dot = 0.0;
  for (std::size_t r = 0; r < got.size(); ++r) dot += got[r] * want[r];
  // Eigenvectors are fixed only up to sign, and the dot product picks it: if got equals -want, the
  // dot is negative and sign becomes -1.
  const double sign = dot < 0.0 ? -1.0 : 1.0;
  for (std::size_t r = 0; r < got.size(); ++r) EXPECT_NEAR(sign * got[r], want[r], tol) << "component " << r;
}

TEST(Eigen, KnownSpectraLargestFirst)
{
  const double r2 = std::sqrt(2.0);
  struct Case {
    const char* name;
    Rows a;
    std::vector<double> values;
    Rows vectors;  // empty: not unique
  };
  const std::vector<Case> cases = {
    {"2x2", {{2, 1}, {1, 2}}, {3, 1}, {{1 / r2, 1 / r2}, {1 / r2, -1 / r2}}},
    {"3x3 tridiagonal",
     {{2, -1, 0}, {-1, 2, -1}, {0, -1, 2}},
     {2 + r2, 2, 2 - r2},
     {{0.5, -r2 / 2, 0.5}, {1 / r2, 0, -1 / r2}, {0.5, r2 / 2, 0.5}}},
    // A doubly degenerate value: any orthonormal pair in its plane will do.
    {"degenerate", {{2, 1, 1}, {1, 2, 1}, {1, 1, 2}}, {4, 1, 1}, {}},
    {"diagonal", {{-3, 0, 0, 0}, {0, 7, 0, 0}, {0, 0, 0.5, 0}, {0, 0, 0, 7.25}},
     {7.25, 7, 0.5, -3},
     {{0, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}}},
    // Rows whose off-diagonal part vanishes skip their reflection.
    {"partly decoupled", {{1, 0, 0, 0}, {0, 2, 0, 1}, {0, 0, 5, 0}, {0, 1, 0, 2}}, {5, 3, 1, 1}, {}},
    {"one element", {{-4.5}}, {-4.5}, {{1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Solved s = solve(c.a);
    ASSERT_EQ(s.status, 0);
    ASSERT_EQ(s.values.size(), c.values.size());
    for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_NEAR(s.values[i], c.values[i], 1e-12) << i;
    // Cases with degenerate values leave vectors empty, so only the decomposition check below
    // applies to them.
    for (std::size_t i = 0; i < c.vectors.size(); ++i) expect_vector(s.vectors[i], c.vectors[i], 1e-12);
    expect_eigen_decomposition(c.a, s, 1e-12);
  }
}

TEST(Eigen, LargerMatrixIsDecomposedAccurately)
{
  // A dense 60 x 60 symmetric matrix with a wide spread of magnitudes.
  const int n = 60;
  Rows a(n, std::vector<double>(n));
  // A fixed linear congruential generator gives the same matrix on every run.
  unsigned state = 12345;
  auto next = [&] {
    state = state * 1103515245u + 12345u;
    // Bits 8 to 23 of the state, divided by 65536, give values in [-0.5, 0.5).
    return static_cast<double>((state >> 8) & 0xffff) / 65536.0 - 0.5;
  };
  double trace = 0.0;
  for (int r = 0; r < n; ++r) {
    // Diagonal magnitudes reach 200*59 = 11800 while off-diagonal ones stay at or below 5, giving
    // the wide spread.
    for (int c = 0; c <= r; ++c) a[r][c] = a[c][r] = (r == c ? 400.0 * r : 10.0) * next();
    trace += a[r][r];
  }
  const Solved s = solve(a);
  ASSERT_EQ(s.status, 0);
  expect_eigen_decomposition(a, s, 1e-9);
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    sum += s.values[static_cast<std::size_t>(i)];
    if (i > 0) {
      EXPECT_GE(s.values[static_cast<std::size_t>(i - 1)], s.values[static_cast<std::size_t>(i)]);
    }
  }
  // The sum of the eigenvalues must equal the trace, which is preserved by orthogonal transforms.
  EXPECT_NEAR(sum, trace, 1e-8);
}

TEST(Eigen, SortDirectionAndTies)
{
  // Diagonal input comes out of the iteration unchanged, so the sort alone orders it.
  const Rows a = {{2, 0, 0}, {0, 5, 0}, {0, 0, 2}};
  struct Case {
    int sort;
    int direction;
    std::vector<double> values;
    std::vector<int> unit;  // which unit vector each column holds
  };
  // Among equal values the one found later moves forward.
  const std::vector<Case> cases = {
    {1, 0, {5, 2, 2}, {1, 2, 0}},
    {1, 1, {2, 2, 5}, {2, 0, 1}},
    {0, 0, {2, 5, 2}, {0, 1, 2}},
  };
  // For descending order, the values 2, 5, 2 sit on units 0, 1, 2. The result is 5 from unit 1,
  // then the later 2 from unit 2, then unit 0. With sort 0 the input order stays.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "sort " << c.sort << " direction " << c.direction);
    const Solved s = solve(a, c.sort, c.direction);
    ASSERT_EQ(s.status, 0);
    EXPECT_EQ(s.values, c.values);
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t r = 0; r < 3; ++r)
        EXPECT_EQ(s.vectors[i][r], static_cast<int>(r) == c.unit[i] ? 1.0 : 0.0) << i << "," << r;
  }

  const Rows b = {{1, 2, 0}, {2, -1, 3}, {0, 3, 4}};
  const Solved down = solve(b, 1, 0);
  const Solved up = solve(b, 1, 1);
  ASSERT_EQ(down.status, 0);
  ASSERT_EQ(up.status, 0);
  for (std::size_t i = 0; i < 3; ++i) {
    // Ascending order is exactly the reverse of descending order, vectors included.
    EXPECT_DOUBLE_EQ(up.values[i], down.values[2 - i]);
    expect_vector(up.vectors[i], down.vectors[2 - i], 1e-14);
  }
  EXPECT_GT(up.values[1], up.values[0]);
  EXPECT_GT(up.values[2], up.values[1]);
}

TEST(Eigen, IterationLimitAndBadArguments)
{
  // Not-a-number never passes the convergence test.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Solved s = solve({{1, nan}, {nan, 2}});
  // A NaN coupling exhausts the 30 allowed iterations, so the call returns -1 with the tqli
  // message.
  EXPECT_EQ(s.status, -1);
  EXPECT_EQ(s.message, "SIMULATION: tqli(): iter = 31,  maxitr = 30\n");

  // A single element needs no iteration, whatever it holds.
  const Solved one = solve({{nan}});
  // With order 1, the vector is the unit vector 1.0 even when the element is NaN.
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.vectors[0][0], 1.0);

  DoubleMatrix a = make_matrix({{1, 0}, {0, 1}});
  DoubleVector d = make_vector(2);
  DoubleVector e = make_vector(2);
  std::string message;
  // A maximum order of 1 is below n = 2, so the call fails and reports the order it refused.
  EXPECT_EQ(eigen(1, 2, a, d, e, 1, 0, &message), -1);  // above the declared maximum
  EXPECT_EQ(message, "SIMULATION: eigen(): cannot diagonalize a matrix of order 2\n");
  EXPECT_EQ(eigen(256, 3, a, d, e, 1, 0), -1);  // larger than the arguments
  EXPECT_EQ(eigen(256, -1, a, d, e, 1, 0), -1);
  // Order 0 succeeds as an empty problem, and the matrix element checked next is still zero.
  EXPECT_EQ(eigen(256, 0, a, d, e, 1, 0), 0);
  EXPECT_EQ(a[1][2], 0.0);
}

TEST(Eigen, MatrixDumpLayout)
{
  const DoubleMatrix a = make_matrix({{1.5, -2}, {-2, 1234.5678}});
  // Each value fills a right-aligned 12-column field with three decimals, so 1234.5678 prints as
  // 1234.568. Rows are separated by newlines, with no newline after the last one before the
  // closing rule.
  EXPECT_EQ(matrix_dump_text("dh (Hamiltonian)", a, 2),
            "\n\n*****************  matrix dump *****************\n"
            "***  of dh (Hamiltonian)\n"
            "       1.500      -2.000\n"
            "      -2.000    1234.568"
            "\n************************************************\n");
}

} // namespace
} // namespace vt
