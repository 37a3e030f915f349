/*
 * Tests the fitting routines with 1-based DoubleVector, IntVector and DoubleMatrix arrays. LFIT
 * solves the normal equations, holding fixed any term not in lista. fit_svd fits by SVD, and
 * GAUSSJ, SVDCMP and svd_solve are also exercised directly. Every routine reports through a
 * MessageSink, and SinkRecorder keeps error-type and info-type reports apart, so tests assert the
 * exact message and its kind. Results are checked against noise-free polynomials, small systems
 * worked by hand, degenerate designs, NaN input and mismatched sizes.
 */
#include "numeric/fitting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vt {
namespace {

// Records what the solvers report, with the kind of box.
struct SinkRecorder : MessageSink {
  std::vector<std::string> errors;
  std::vector<std::string> infos;
  // error_box and report_error both count as errors, and only info_box counts as info.
  void error_box(std::string_view text) override { errors.emplace_back(text); }
  void report_error(std::string_view text) override { errors.emplace_back(text); }
  void info_box(std::string_view text) override { infos.emplace_back(text); }
};

using Strings = std::vector<std::string>;

// Deterministic values in [-1, 1).
double pseudo(int k)
{
  // fmod keeps the sign of the sine, so the values fall on both sides of zero and repeat for the
  // same k.
  return std::fmod(std::sin(k * 12.9898) * 43758.5453, 1.0);
}

DoubleMatrix matrix_of(SinkRecorder& sink, const std::vector<std::vector<double>>& rows)
{
  // rows[0] sets the column count, so at least one row is required, and all rows must be that
  // long.
  const int m = static_cast<int>(rows.size()), n = static_cast<int>(rows[0].size());
  // The 1-based bounds shift every index by one from the source rows.
  DoubleMatrix a = matrix(sink, 1, m, 1, n);
  for (int i = 1; i <= m; ++i)
    for (int j = 1; j <= n; ++j) a[i][j] = rows[i - 1][j - 1];
  return a;
}

// c[0] is the constant term. For example, c = {1, -0.5, 0.25} at x = 2 gives 1 - 1 + 1 = 1.
double polynomial(const std::vector<double>& c, double x)
{
  double sum = 0.0, power = 1.0;
  for (double v : c) {
    sum += v * power;
    power *= x;
  }
  return sum;
}

// Noise-free samples of a polynomial; sigma either all 1 or varying from point to point.
struct Samples {
  DoubleVector x, y, sig;
  int n;
};

Samples sample(SinkRecorder& sink, const std::vector<double>& c, int n, bool unit_sigma)
{
  // The three vectors run from 1 to n.
  Samples s{dvector(sink, 1, n), dvector(sink, 1, n), dvector(sink, 1, n), n};
  for (int i = 1; i <= n; ++i) {
    // x runs from -3.55 in steps of 0.45; for n = 18 it ends at 4.1. Varying sigma runs from 0.6
    // to 0.5 + 0.1 n.
    s.x[i] = -4.0 + 0.45 * i;
    s.y[i] = polynomial(c, s.x[i]);
    s.sig[i] = unit_sigma ? 1.0 : 0.5 + 0.1 * i;
  }
  return s;
}

// From one to six terms; 18 samples over-determine every one of them.
const std::vector<std::vector<double>> polynomials = {
  {3.5},
  {-2.0, 0.75},
  {1.0, -0.5, 0.25},
  {4.0, 1.5, -0.3, 0.02},
  {-1.0, 0.2, 0.6, -0.05, 0.01},
  {2.0, -1.0, 0.5, 0.1, -0.02, 0.003},
};

TEST(LinearFit, RecoversExactPolynomialsWithBothSolvers)
{
  for (bool unit_sigma : {true, false}) {
    for (const auto& c : polynomials) {
      SCOPED_TRACE("terms " + std::to_string(c.size()) + (unit_sigma ? ", unit sigma" : ", varying sigma"));
      SinkRecorder sink;
      const int ma = static_cast<int>(c.size());
      auto s = sample(sink, c, 18, unit_sigma);

      DoubleVector a = dvector(sink, 1, ma);
      IntVector lista = ivector(sink, 1, ma);
      // The identity list fits every term, and none is held fixed.
      for (int j = 1; j <= ma; ++j) lista[j] = j;
      DoubleMatrix covar = matrix(sink, 1, ma, 1, ma);
      // Starting at -1 shows that chisq is written: exact data must give 0.
      double chisq = -1.0;
      EXPECT_EQ(LFIT(s.x, s.y, s.sig, s.n, a, ma, lista, ma, covar, chisq, poly_basis, sink), fit_ok);
      for (int j = 1; j <= ma; ++j) EXPECT_NEAR(a[j], c[j - 1], 1e-8) << "LFIT term " << j;
      EXPECT_NEAR(chisq, 0.0, 1e-12);

      DoubleVector b = dvector(sink, 1, ma);
      DoubleMatrix u = matrix(sink, 1, s.n, 1, ma), v = matrix(sink, 1, ma, 1, ma);
      DoubleVector w = dvector(sink, 1, ma);
      chisq = -1.0;
      EXPECT_EQ(fit_svd(s.x, s.y, s.sig, s.n, b, ma, u, v, w, chisq, poly_basis, sink), fit_ok);
      for (int j = 1; j <= ma; ++j) EXPECT_NEAR(b[j], c[j - 1], 1e-8) << "fit_svd term " << j;
      EXPECT_NEAR(chisq, 0.0, 1e-12);
      // Neither solver reports anything on a well-posed fit.
      EXPECT_TRUE(sink.errors.empty() && sink.infos.empty());
    }
  }
}

TEST(LinearFit, ChiSquareOfAnInexactFit)
{
  // A line through (0,0), (1,1), (2,0) is the constant 1/3 with slope 0; residuals 1/3, 2/3, 1/3.
  SinkRecorder sink;
  DoubleVector x = dvector(sink, 1, 3), y = dvector(sink, 1, 3), sig = dvector(sink, 1, 3);
  const double xs[] = {0, 1, 2}, ys[] = {0, 1, 0};
  for (int i = 1; i <= 3; ++i) x[i] = xs[i - 1], y[i] = ys[i - 1], sig[i] = 1.0;
  DoubleVector a = dvector(sink, 1, 2);
  IntVector lista = ivector(sink, 1, 2);
  lista[1] = 1;
  lista[2] = 2;
  DoubleMatrix covar = matrix(sink, 1, 2, 1, 2);
  // Two equations fitted to three points: the fit cannot be exact.
  double chisq = 0.0;
  ASSERT_EQ(LFIT(x, y, sig, 3, a, 2, lista, 2, covar, chisq, poly_basis, sink), fit_ok);
  EXPECT_NEAR(a[1], 1.0 / 3.0, 1e-12);
  EXPECT_NEAR(a[2], 0.0, 1e-12);
  EXPECT_NEAR(chisq, 6.0 / 9.0, 1e-12);
  // Covariance: inverse of the normal matrix [[3, 3], [3, 5]].
  EXPECT_NEAR(covar[1][1], 5.0 / 6.0, 1e-12);
  EXPECT_NEAR(covar[1][2], -0.5, 1e-12);
  EXPECT_NEAR(covar[2][1], -0.5, 1e-12);
  EXPECT_NEAR(covar[2][2], 0.5, 1e-12);
}

TEST(LinearFit, FixedTermsStayAndTheCovarianceIsSortedIntoPlace)
{
  // y = 2 - 3x + 0.5x^2; the linear term is held at -3 and the other two are fitted, listed
  // out of order.
  SinkRecorder sink;
  auto s = sample(sink, {2.0, -3.0, 0.5}, 12, true);
  DoubleVector a = dvector(sink, 1, 3);
  // A fixed term keeps the value it had on entry, so it is set before the call.
  a[2] = -3.0;
  IntVector lista = ivector(sink, 1, 3);
  lista[1] = 3;
  lista[2] = 1;
  DoubleMatrix covar = matrix(sink, 1, 3, 1, 3);
  double chisq = -1.0;
  // mfit is 2 of ma = 3: only the terms listed in lista[1..2] are fitted.
  ASSERT_EQ(LFIT(s.x, s.y, s.sig, s.n, a, 3, lista, 2, covar, chisq, poly_basis, sink), fit_ok);
  EXPECT_NEAR(a[1], 2.0, 1e-10);
  EXPECT_EQ(a[2], -3.0);
  EXPECT_NEAR(a[3], 0.5, 1e-10);
  EXPECT_EQ(lista[3], 2) << "the fixed term is appended to the list";
  for (int k = 1; k <= 3; ++k) {
    // The fixed term's row and column of covar are zero.
    EXPECT_EQ(covar[2][k], 0.0);
    EXPECT_EQ(covar[k][2], 0.0);
  }
  // The fitted block is the inverse of the normal matrix of the terms 1 and x^2.
  double s00 = 0, s02 = 0, s04 = 0;
  for (int i = 1; i <= s.n; ++i) {
    const double x2 = s.x[i] * s.x[i];
    s00 += 1, s02 += x2, s04 += x2 * x2;
  }
  const double det = s00 * s04 - s02 * s02;
  EXPECT_NEAR(covar[1][1], s04 / det, 1e-12);
  EXPECT_NEAR(covar[3][3], s00 / det, 1e-12);
  EXPECT_NEAR(covar[1][3], -s02 / det, 1e-12);
  EXPECT_NEAR(covar[3][1], -s02 / det, 1e-12);
}

TEST(LinearFit, BadListaIsReportedAndNothingIsFitted)
{
  struct Case {
    std::vector<int> fitted;
    Strings errors;
  } cases[] = {
    {{1, 1}, {"Bad LISTA permutation in LFIT-1", "Bad LISTA permutation in LFIT-2"}},
    {{2, 4}, {"Bad LISTA permutation in LFIT-2"}},
    {{0, 3}, {"Bad LISTA permutation in LFIT-2"}},
  };
  for (const auto& c : cases) {
    SinkRecorder sink;
    auto s = sample(sink, {1.0, 2.0, 3.0}, 8, true);
    DoubleVector a = dvector(sink, 1, 3);
    a[1] = a[2] = a[3] = 7.0;
    IntVector lista = ivector(sink, 1, 3);
    for (std::size_t k = 0; k < c.fitted.size(); ++k) lista[static_cast<long>(k + 1)] = c.fitted[k];
    DoubleMatrix covar = matrix(sink, 1, 3, 1, 3);
    double chisq = -1.0;
    EXPECT_EQ(LFIT(s.x, s.y, s.sig, s.n, a, 3, lista, 2, covar, chisq, poly_basis, sink), fit_bad_lista);
    EXPECT_EQ(sink.errors, c.errors) << c.fitted[0] << "," << c.fitted[1];
    // A rejected list leaves the coefficients as they were.
    EXPECT_TRUE(a[1] == 7.0 && a[2] == 7.0 && a[3] == 7.0);
  }
}

TEST(LinearFit, SvdHandlesADegenerateDesignWhereLfitFails)
{
  // Four samples at the same x: only a1 + 2 a2 = 5 is determined. The SVD fit drops the null
  // direction and gives the shortest solution (1, 2); the normal equations are singular.
  SinkRecorder sink;
  DoubleVector x = dvector(sink, 1, 4), y = dvector(sink, 1, 4), sig = dvector(sink, 1, 4);
  for (int i = 1; i <= 4; ++i) x[i] = 2.0, y[i] = 5.0, sig[i] = 1.0;

  DoubleVector a = dvector(sink, 1, 2);
  DoubleMatrix u = matrix(sink, 1, 4, 1, 2), v = matrix(sink, 1, 2, 1, 2);
  DoubleVector w = dvector(sink, 1, 2);
  double chisq = -1.0;
  EXPECT_EQ(fit_svd(x, y, sig, 4, a, 2, u, v, w, chisq, poly_basis, sink), fit_ok);
  EXPECT_NEAR(a[1], 1.0, 1e-12);
  EXPECT_NEAR(a[2], 2.0, 1e-12);
  EXPECT_NEAR(chisq, 0.0, 1e-20);
  // One of the two singular values is zeroed before solving.
  EXPECT_TRUE(w[1] == 0.0 || w[2] == 0.0) << "the null singular value is dropped";

  DoubleVector b = dvector(sink, 1, 2);
  IntVector lista = ivector(sink, 1, 2);
  lista[1] = 1;
  lista[2] = 2;
  DoubleMatrix covar = matrix(sink, 1, 2, 1, 2);
  // The same design through the normal equations: GAUSSJ meets a singular matrix and reports it as
  // info, not as an error.
  EXPECT_EQ(LFIT(x, y, sig, 4, b, 2, lista, 2, covar, chisq, poly_basis, sink), fit_singular);
  EXPECT_EQ(sink.infos, Strings{"GAUSSJ: Singular Matrix-2"});
  EXPECT_TRUE(sink.errors.empty());
}

TEST(Gaussj, InvertsAndSolvesWithPivoting)
{
  // A zero on the diagonal forces row and column interchanges.
  const std::vector<std::vector<double>> rows = {{0, 2, 1}, {1, 0, 3}, {4, -1, 0}};
  SinkRecorder sink;
  DoubleMatrix a = matrix_of(sink, rows);
  // Two right-hand sides with the solutions (1, 2, 3) and (-1, 0, 2).
  DoubleMatrix b = matrix(sink, 1, 3, 1, 2);
  const double x1[] = {1, 2, 3}, x2[] = {-1, 0, 2};
  for (int i = 1; i <= 3; ++i) {
    for (int k = 1; k <= 3; ++k) {
      b[i][1] += rows[i - 1][k - 1] * x1[k - 1];
      b[i][2] += rows[i - 1][k - 1] * x2[k - 1];
    }
  }
  // GAUSSJ overwrites a with its inverse and b with the solutions.
  ASSERT_EQ(GAUSSJ(a, 3, b, 2, sink), fit_ok);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_NEAR(b[i][1], x1[i - 1], 1e-12);
    EXPECT_NEAR(b[i][2], x2[i - 1], 1e-12);
    // The inverse is checked by multiplying it with the original rows kept aside.
    for (int j = 1; j <= 3; ++j) {
      double product = 0.0;
      for (int k = 1; k <= 3; ++k) product += rows[i - 1][k - 1] * a[k][j];
      EXPECT_NEAR(product, i == j ? 1.0 : 0.0, 1e-12) << i << "," << j;
    }
  }
  EXPECT_TRUE(sink.infos.empty());

  // A known inverse, without right-hand sides.
  DoubleMatrix c = matrix_of(sink, {{4, 7}, {2, 6}});
  // An empty matrix with zero columns: only the inverse is wanted.
  DoubleMatrix none;
  ASSERT_EQ(GAUSSJ(c, 2, none, 0, sink), fit_ok);
  // Determinant 24 - 14 = 10, so the inverse is [[6, -7], [-2, 4]] / 10.
  EXPECT_NEAR(c[1][1], 0.6, 1e-12);
  EXPECT_NEAR(c[1][2], -0.7, 1e-12);
  EXPECT_NEAR(c[2][1], -0.2, 1e-12);
  EXPECT_NEAR(c[2][2], 0.4, 1e-12);
}

TEST(Gaussj, SingularMatricesAreReportedOnce)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<std::vector<double>> rows;
    std::string message;
  } cases[] = {
    {{{1, 2}, {2, 4}}, "GAUSSJ: Singular Matrix-2"},
    {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, "GAUSSJ: Singular Matrix-2"},
    {{{1, 1, 0}, {1, 1, 0}, {0, 0, 3}}, "GAUSSJ: Singular Matrix-2"},
    {{{nan, nan}, {nan, nan}}, "GAUSSJ: Singular Matrix-1"},
  };
  for (const auto& c : cases) {
    SinkRecorder sink;
    DoubleMatrix a = matrix_of(sink, c.rows);
    const int n = static_cast<int>(c.rows.size());
    DoubleMatrix b = matrix(sink, 1, n, 1, 1);
    EXPECT_EQ(GAUSSJ(a, n, b, 1, sink), fit_singular) << c.message;
    EXPECT_EQ(sink.infos, Strings{c.message});
    EXPECT_TRUE(sink.errors.empty());
  }
}

TEST(Gaussj, RefusesMismatchedBounds)
{
  SinkRecorder sink;
  DoubleMatrix a = matrix(sink, 1, 2, 1, 2);
  DoubleMatrix b = matrix(sink, 1, 2, 1, 1);
  // n = 3 exceeds the 2 x 2 bounds of a, and two right-hand sides exceed b's single column.
  EXPECT_EQ(GAUSSJ(a, 3, b, 1, sink), fit_bad_arguments);
  EXPECT_EQ(GAUSSJ(a, 2, b, 2, sink), fit_bad_arguments);
}

// a = u diag(w) v^T, w >= 0, v orthogonal; for m >= n also u^T u = I.
void expect_decomposition(const std::vector<std::vector<double>>& rows, const DoubleMatrix& u, const DoubleVector& w,
                          const DoubleMatrix& v)
{
  const int m = static_cast<int>(rows.size()), n = static_cast<int>(rows[0].size());
  for (int j = 1; j <= n; ++j) EXPECT_GE(w[j], 0.0);
  for (int i = 1; i <= m; ++i) {
    for (int j = 1; j <= n; ++j) {
      double sum = 0.0;
      // v[j][k] reads v transposed, so the sum is (u diag(w) v^T)[i][j].
      for (int k = 1; k <= n; ++k) sum += u[i][k] * w[k] * v[j][k];
      EXPECT_NEAR(sum, rows[i - 1][j - 1], 1e-12) << "a[" << i << "][" << j << "]";
    }
  }
  for (int j = 1; j <= n; ++j) {
    for (int k = 1; k <= n; ++k) {
      double vv = 0.0, uu = 0.0;
      for (int i = 1; i <= n; ++i) vv += v[i][j] * v[i][k];
      for (int i = 1; i <= m; ++i) uu += u[i][j] * u[i][k];
      EXPECT_NEAR(vv, j == k ? 1.0 : 0.0, 1e-12);
      // With fewer rows than columns u cannot have n orthonormal columns, so only v is checked
      // then.
      if (m >= n) {
        EXPECT_NEAR(uu, j == k ? 1.0 : 0.0, 1e-12);
      }
    }
  }
}

TEST(Svdcmp, ReconstructsMatricesOfSeveralShapes)
{
  struct Shape {
    int m, n;
  } shapes[] = {{1, 1}, {3, 3}, {5, 3}, {8, 6}, {6, 1}, {2, 4}, {3, 5}};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(std::to_string(shape.m) + " x " + std::to_string(shape.n));
    std::vector<std::vector<double>> rows(shape.m, std::vector<double>(shape.n));
    for (int i = 0; i < shape.m; ++i)
      for (int j = 0; j < shape.n; ++j) rows[i][j] = pseudo(i * 17 + j * 5 + shape.m);
    SinkRecorder sink;
    DoubleMatrix a = matrix_of(sink, rows);
    DoubleVector w = dvector(sink, 1, shape.n);
    DoubleMatrix v = matrix(sink, 1, shape.n, 1, shape.n);
    // SVDCMP overwrites a with u, which expect_decomposition then reads.
    EXPECT_EQ(SVDCMP(a, shape.m, shape.n, w, v, sink), fit_ok);
    expect_decomposition(rows, a, w, v);
    if (shape.m < shape.n) {
      // A wide matrix is still decomposed but is reported once as info.
      EXPECT_EQ(sink.infos, Strings{"SVDCMP: You must augment A with extra zero rows"});
      // Rank at most m: the other singular values vanish.
      double largest = 0.0;
      for (int j = 1; j <= shape.n; ++j) largest = std::max(largest, w[j]);
      int zeros = 0;
      // Values at or below 1e-14 of the largest count as zero.
      for (int j = 1; j <= shape.n; ++j) zeros += w[j] <= 1e-14 * largest;
      EXPECT_GE(zeros, shape.n - shape.m);
    } else {
      EXPECT_TRUE(sink.infos.empty());
    }
    EXPECT_TRUE(sink.errors.empty());
  }
}

TEST(Svdcmp, KnownSingularValuesAndRankDeficiency)
{
  SinkRecorder sink;
  // Rows (3, 0) and (4, 0) and (0, 0): singular values 5 and 0.
  const std::vector<std::vector<double>> rows = {{3, 0}, {4, 0}, {0, 0}};
  DoubleMatrix a = matrix_of(sink, rows);
  DoubleVector w = dvector(sink, 1, 2);
  DoubleMatrix v = matrix(sink, 1, 2, 1, 2);
  ASSERT_EQ(SVDCMP(a, 3, 2, w, v, sink), fit_ok);
  // The order of the singular values in w is not fixed, so they are compared as min and max.
  EXPECT_NEAR(std::max(w[1], w[2]), 5.0, 1e-12);
  EXPECT_NEAR(std::min(w[1], w[2]), 0.0, 1e-12);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) {
      double sum = 0.0;
      for (int k = 1; k <= 2; ++k) sum += a[i + 1][k] * w[k] * v[j + 1][k];
      EXPECT_NEAR(sum, rows[i][j], 1e-12);
    }
}

TEST(Svdcmp, NonConvergenceIsReportedOnceAndTold)
{
  SinkRecorder sink;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  DoubleMatrix a = matrix_of(sink, {{nan, 1, 2}, {3, nan, 4}, {5, 6, nan}});
  DoubleVector w = dvector(sink, 1, 3);
  DoubleMatrix v = matrix(sink, 1, 3, 1, 3);
  // NaN never converges; the iteration limit ends the loop with a single report.
  EXPECT_EQ(SVDCMP(a, 3, 3, w, v, sink), fit_no_convergence);
  EXPECT_EQ(sink.infos, Strings{"No convergence in 30 SVDCMP iterations"});
}

TEST(SvdSolve, ZeroBasedLeastSquaresWithCutoff)
{
  SinkRecorder sink;
  // Row-major 4 x 2: x = (1, 2) fits exactly.
  const std::vector<double> a = {1, 0, 0, 1, 1, 1, 2, -1};
  const std::vector<double> b = {1, 2, 3, 0};
  // Filled with 9 so that a result that is never written shows up.
  std::vector<double> x(2, 9.0);
  EXPECT_EQ(svd_solve(a, 4, 2, b, 1e-5, x, sink), fit_ok);
  EXPECT_NEAR(x[0], 1.0, 1e-12);
  EXPECT_NEAR(x[1], 2.0, 1e-12);

  // Two equal columns: only their sum is determined, and the cutoff drops the null direction,
  // leaving the shortest solution.
  const std::vector<double> twins = {1, 1, 2, 2, 3, 3};
  const std::vector<double> rhs = {2, 4, 6};
  // x0 + x1 = 2 has many solutions; (1, 1) is the shortest.
  EXPECT_EQ(svd_solve(twins, 3, 2, rhs, 1e-3, x, sink), fit_ok);
  EXPECT_NEAR(x[0], 1.0, 1e-12);
  EXPECT_NEAR(x[1], 1.0, 1e-12);
  EXPECT_TRUE(sink.infos.empty());

  // Sizes that do not match, or nothing to fit: zero and told.
  for (int rows : {0, 5}) {
    std::fill(x.begin(), x.end(), 9.0);
    // a holds eight values, so five rows of two do not match it, and zero rows is nothing to fit.
    // Both zero x.
    EXPECT_EQ(svd_solve(a, rows, 2, b, 1e-5, x, sink), fit_bad_arguments);
    EXPECT_EQ(x, (std::vector<double>{0.0, 0.0}));
  }
  // A decomposition that does not converge is told; the caller decides what to do with x.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> x3(3);
  EXPECT_EQ(svd_solve(std::vector<double>{nan, 1, 2, 3, nan, 4, 5, 6, nan}, 3, 3, b, 1e-5, x3, sink),
            fit_no_convergence);
  // This is the only info message, so the earlier well-formed and bad-argument calls raised none.
  EXPECT_EQ(sink.infos, Strings{"No convergence in 30 SVDCMP iterations"});
}

TEST(PolyBasis, PowersOfX)
{
  SinkRecorder sink;
  DoubleVector p = dvector(sink, 1, 5);
  // p[j] is x to the power j - 1.
  poly_basis(-2.0, p, 5);
  const double expected[] = {1, -2, 4, -8, 16};
  for (int j = 1; j <= 5; ++j) EXPECT_EQ(p[j], expected[j - 1]);
}

} // namespace
} // namespace vt
