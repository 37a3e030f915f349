/*
 * Computes exchange-broadened spectra by splitting the single-quantum coherences |p><q| into
 * blocks by the number of beta spins in q. For each block, build_block stacks the coherences of
 * every configuration, one after another, into one Liouvillian. Each diagonal block holds that
 * configuration's Hamiltonian commutator and relaxation, and the transfers join the
 * configurations. It also builds a start vector weighted by population and a detection vector from
 * the lowering operator. add_block_spectrum evaluates detect^T (i w - L)^-1 start on the grid,
 * through eigenmodes or by direct solves, and spectrum adds up the blocks. modes reuses the same
 * blocks, and the group helpers and the validity check serve the parsers.
 */
#include "exchange/lineshape.h"

#include <Eigen/Dense>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace vt::exchange {
namespace {

using Complex = std::complex<double>;
using Matrix = Eigen::MatrixXcd;
using Vector = Eigen::VectorXcd;

constexpr double two_pi = 2.0 * std::numbers::pi;

// Product states with a given number of beta spins (bit i set: nucleus i is beta).
std::vector<unsigned> states_with(int spins, int betas)
{
  std::vector<unsigned> out;
  // The state loop runs over 2^spins states; for example spins 3 and betas 1 give 1, 2 and 4.
  for (unsigned s = 0; s < (1u << spins); ++s)
    if (std::popcount(s) == betas) out.push_back(s);
  return out;
}

// Hamiltonian (Hz) between two product states of equal magnetic quantum number.
double hamiltonian(const Configuration& c, int spins, unsigned p, unsigned q)
{
  if (p == q) {
    // In the weak-coupling part each pair is counted once (j > i): for two alpha spins e = 0.5 v1
    // + 0.5 v2 + 0.25 J12.
    double e = 0.0;
    for (int i = 0; i < spins; ++i) {
      const double mi = (p >> i & 1u) ? -0.5 : 0.5;
      e += c.shift_hz[i] * mi;
      for (int j = i + 1; j < spins; ++j) e += c.j_hz[i][j] * mi * ((p >> j & 1u) ? -0.5 : 0.5);
    }
    return e;
  }
  // The flip-flop term of I_i . I_j joins states that differ by swapping spins i and j.
  const unsigned diff = p ^ q;
  // A non-zero entry needs states that differ in exactly two bits, one of them beta in p, e.g. p =
  // 0b01 and q = 0b10 give J01 / 2.
  if (std::popcount(diff) != 2 || std::popcount(p & diff) != 1) return 0.0;
  const int i = std::countr_zero(diff);
  const int j = 31 - std::countl_zero(diff);
  return 0.5 * c.j_hz[i][j];
}

// Bit i moves to bit spin_map[i]: map {1, 0} turns 0b01 into 0b10. A permutation keeps the beta
// count, so the result stays in the same state list.
unsigned permute_state(unsigned s, const std::vector<int>& spin_map)
{
  unsigned out = 0;
  for (std::size_t i = 0; i < spin_map.size(); ++i)
    if (s >> i & 1u) out |= 1u << spin_map[i];
  return out;
}

// The coherences |p><q| with one more beta spin in p than in q, q having `betas` beta spins:
// the Liouvillian over all configurations, the starting coherence and the detected one.
struct Block {
  Matrix liouvillian;
  Vector start;
  Vector detect;
};

Block build_block(const ExchangeSystem& sys, int betas)
{
  const int n = sys.spins;
  const auto ps = states_with(n, betas + 1);
  const auto qs = states_with(n, betas);
  const Eigen::Index np = static_cast<Eigen::Index>(ps.size());
  const Eigen::Index nq = static_cast<Eigen::Index>(qs.size());
  // For example three spins at betas 0 give np = 3, nq = 1 and per = 3, and the matrix has nc * 3
  // rows.
  const Eigen::Index per = np * nq;
  const Eigen::Index nc = static_cast<Eigen::Index>(sys.configs.size());
  // Maps each bit pattern to its position in ps or qs; states outside the block map to -1.
  std::vector<int> p_index(1u << n, -1), q_index(1u << n, -1);
  for (Eigen::Index k = 0; k < np; ++k) p_index[ps[k]] = static_cast<int>(k);
  for (Eigen::Index k = 0; k < nq; ++k) q_index[qs[k]] = static_cast<int>(k);

  Block b;
  b.liouvillian = Matrix::Zero(nc * per, nc * per);
  b.start = Vector::Zero(nc * per);
  b.detect = Vector::Zero(nc * per);
  const Complex minus_i_two_pi(0.0, -two_pi);
  for (Eigen::Index c = 0; c < nc; ++c) {
    const Configuration& cfg = sys.configs[static_cast<std::size_t>(c)];
    Matrix hp(np, np), hq(nq, nq);
    for (Eigen::Index a = 0; a < np; ++a)
      for (Eigen::Index a2 = 0; a2 < np; ++a2) hp(a, a2) = hamiltonian(cfg, n, ps[a], ps[a2]);
    for (Eigen::Index a = 0; a < nq; ++a)
      for (Eigen::Index a2 = 0; a2 < nq; ++a2) hq(a, a2) = hamiltonian(cfg, n, qs[a], qs[a2]);
    const Eigen::Index off = c * per;
    // d rho_pq / dt = -i 2 pi (sum_p' H_pp' rho_p'q - sum_q' rho_pq' H_q'q) - r2 rho_pq
    for (Eigen::Index p = 0; p < np; ++p)
      for (Eigen::Index q = 0; q < nq; ++q) {
        // Coherence (p, q) of configuration c sits at row c * per + p * nq + q; the transfer loop
        // relies on the same layout.
        const Eigen::Index row = off + p * nq + q;
        for (Eigen::Index p2 = 0; p2 < np; ++p2)
          if (hp(p, p2) != Complex(0.0)) b.liouvillian(row, off + p2 * nq + q) += minus_i_two_pi * hp(p, p2);
        for (Eigen::Index q2 = 0; q2 < nq; ++q2)
          if (hq(q2, q) != Complex(0.0)) b.liouvillian(row, off + p * nq + q2) -= minus_i_two_pi * hq(q2, q);
        // Every coherence decays at the same rate r2.
        b.liouvillian(row, row) -= sys.r2;
      }
    // The lowering operator F-: <p|F-|q> = 1 where p is q with one alpha spin turned beta.
    for (Eigen::Index q = 0; q < nq; ++q)
      for (int i = 0; i < n; ++i) {
        // Each alpha spin i of q gives the p that has that spin turned beta, which always lies in
        // ps. The coherence starts in proportion to the configuration's population.
        if (qs[q] >> i & 1u) continue;
        const Eigen::Index row = off + p_index[qs[q] | (1u << i)] * nq + q;
        b.detect(row) = 1.0;
        b.start(row) = cfg.population;
      }
  }
  for (const Transfer& t : sys.transfers) {
    // A process with rate 0 adds nothing and is skipped.
    if (!(t.rate > 0.0)) continue;
    const Eigen::Index from = t.from * per, to = t.to * per;
    for (Eigen::Index p = 0; p < np; ++p)
      for (Eigen::Index q = 0; q < nq; ++q) {
        const Eigen::Index col = from + p * nq + q;
        const int p2 = p_index[permute_state(ps[p], t.spin_map)];
        const int q2 = q_index[permute_state(qs[q], t.spin_map)];
        // The loss on the source diagonal matches the gain at the permuted coherence of the
        // target, so every column of the transfer part sums to zero.
        b.liouvillian(to + p2 * nq + q2, col) += t.rate;
        b.liouvillian(col, col) -= t.rate;
      }
  }
  return b;
}

// The response of one block on the grid, added to out: from the eigenmodes where the
// Liouvillian is safely diagonalisable, else by solving at every point (near coalescence two
// modes may merge and the eigenvectors lose their meaning).
void add_block_spectrum(const Block& b, const FrequencyGrid& grid, std::vector<double>& out)
{
  const Eigen::ComplexEigenSolver<Matrix> solver(b.liouvillian);
  bool diagonal_ok = solver.info() == Eigen::Success;
  Vector a, w;
  Vector lambda;
  if (diagonal_ok) {
    const Matrix& v = solver.eigenvectors();
    const Eigen::PartialPivLU<Matrix> lu(v);
    // An eigenvector matrix close to singular (rcond at most 1e-9) sends the block to the direct
    // solves below.
    diagonal_ok = lu.rcond() > 1e-9;
    if (diagonal_ok) {
      // a(m) is detect^T times column m and w is V^-1 start, so the response is the sum over m of
      // a(m) w(m) / (i w - lambda(m)).
      a = v.transpose() * b.detect;
      w = lu.solve(b.start);
      lambda = solver.eigenvalues();
    }
  }
  if (diagonal_ok) {
    const Vector weight = a.cwiseProduct(w);
    for (int k = 0; k < grid.points; ++k) {
      // The grid frequency in Hz becomes an angular frequency, 2 pi f.
      const Complex iw(0.0, two_pi * grid.at(k));
      Complex s = 0.0;
      for (Eigen::Index m = 0; m < lambda.size(); ++m) s += weight(m) / (iw - lambda(m));
      out[static_cast<std::size_t>(k)] += s.real();
    }
    return;
  }
  const Eigen::Index n = b.liouvillian.rows();
  for (int k = 0; k < grid.points; ++k) {
    // The fallback solves (i w - L) x = start afresh at every point, a full factorisation per
    // point.
    Matrix m = -b.liouvillian;
    m.diagonal().array() += Complex(0.0, two_pi * grid.at(k));
    const Vector x = m.partialPivLu().solve(b.start);
    out[static_cast<std::size_t>(k)] += b.detect.dot(x).real();  // detect is real
    (void)n;
  }
}

} // namespace

double Mode::hz() const
{
  // The mode's frequency in Hz is the imaginary part of the eigenvalue divided by 2 pi.
  return eigenvalue.imag() / two_pi;
}

std::string check_system(const ExchangeSystem& sys)
{
  // The checks run in order, and only the first problem found is returned.
  if (sys.spins < 1) return "the spin system has no nuclei";
  if (sys.spins > max_spins)
    return "at most " + std::to_string(max_spins) + " nuclei per configuration can be simulated, not " +
           std::to_string(sys.spins);
  if (sys.configs.empty()) return "there is no configuration";
  if (!(sys.r2 > 0.0) || !std::isfinite(sys.r2)) return "T2 must be greater than 0";
  const std::size_t n = static_cast<std::size_t>(sys.spins);
  for (const Configuration& c : sys.configs) {
    if (c.shift_hz.size() != n || c.j_hz.size() != n) return "a configuration has the wrong number of nuclei";
    for (const auto& row : c.j_hz)
      if (row.size() != n) return "a coupling table has the wrong size";
    if (!(c.population >= 0.0) || !std::isfinite(c.population)) return "populations must not be negative";
    for (double v : c.shift_hz)
      if (!std::isfinite(v)) return "a shift is not a number";
  }
  for (const Transfer& t : sys.transfers) {
    if (t.from < 0 || t.to < 0 || t.from >= static_cast<int>(sys.configs.size()) ||
        t.to >= static_cast<int>(sys.configs.size()))
      return "an exchange names a configuration that does not exist";
    if (!(t.rate >= 0.0) || !std::isfinite(t.rate)) return "rate constants must not be negative";
    if (t.spin_map.size() != n) return "a permutation has the wrong number of nuclei";
    // The seen flags catch a nucleus named twice in one map.
    std::vector<bool> seen(n, false);
    for (int s : t.spin_map) {
      if (s < 0 || s >= sys.spins || seen[static_cast<std::size_t>(s)]) return "a permutation vector is not a permutation";
      seen[static_cast<std::size_t>(s)] = true;
    }
  }
  return {};
}

std::vector<double> spectrum(const ExchangeSystem& sys, const FrequencyGrid& grid)
{
  // A negative point count gives an empty spectrum.
  std::vector<double> out(static_cast<std::size_t>(std::max(grid.points, 0)), 0.0);
  // Blocks with betas from 0 to spins - 1 cover every coherence that the lowering operator
  // reaches.
  for (int betas = 0; betas < sys.spins; ++betas) add_block_spectrum(build_block(sys, betas), grid, out);
  return out;
}

std::vector<Mode> modes(const ExchangeSystem& sys)
{
  std::vector<Mode> out;
  for (int betas = 0; betas < sys.spins; ++betas) {
    const Block b = build_block(sys, betas);
    const Eigen::ComplexEigenSolver<Matrix> solver(b.liouvillian);
    const Matrix& v = solver.eigenvectors();
    const Vector a = v.transpose() * b.detect;
    // Unlike add_block_spectrum, this uses the eigendecomposition without testing its
    // conditioning.
    const Vector w = v.partialPivLu().solve(b.start);
    for (Eigen::Index m = 0; m < a.size(); ++m) {
      const Complex weight = a(m) * w(m);
      if (std::abs(weight) > 1e-9) out.push_back({solver.eigenvalues()(m), weight});
    }
  }
  return out;
}

std::vector<int> spins_of_groups(const std::vector<int>& group_size)
{
  // Gives the first nucleus of each group: sizes {2, 1} give {0, 2}.
  std::vector<int> first;
  int n = 0;
  for (int size : group_size) {
    first.push_back(n);
    n += size;
  }
  return first;
}

std::vector<int> spin_map_of_group_map(const std::vector<int>& group_size, const std::vector<int>& group_map)
{
  const std::size_t groups = group_size.size();
  if (group_map.size() != groups) return {};
  const auto first = spins_of_groups(group_size);
  std::vector<int> map;
  std::vector<bool> used(groups, false);
  for (std::size_t g = 0; g < groups; ++g) {
    const int to = group_map[g];
    if (to < 0 || to >= static_cast<int>(groups) || used[static_cast<std::size_t>(to)] ||
        group_size[static_cast<std::size_t>(to)] != group_size[g])
      return {};
    used[static_cast<std::size_t>(to)] = true;
    // Nuclei of group g go to the nuclei of group to in order: sizes {2, 2} with map {1, 0} give
    // {2, 3, 0, 1}.
    for (int k = 0; k < group_size[g]; ++k) map.push_back(first[static_cast<std::size_t>(to)] + k);
  }
  return map;
}

Configuration configuration_of_groups(const std::vector<int>& group_size, const std::vector<double>& shift_hz,
                                      const std::vector<std::vector<double>>& j_hz, double population)
{
  // Each nucleus gets its group's index: sizes {2, 1} give {0, 0, 1}.
  std::vector<int> group_of;
  for (std::size_t g = 0; g < group_size.size(); ++g)
    for (int k = 0; k < group_size[g]; ++k) group_of.push_back(static_cast<int>(g));
  const std::size_t n = group_of.size();
  Configuration c;
  c.population = population;
  c.shift_hz.resize(n);
  c.j_hz.assign(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) {
    c.shift_hz[i] = shift_hz[static_cast<std::size_t>(group_of[i])];
    // Couplings inside a group stay 0, and so does the diagonal.
    for (std::size_t j = 0; j < n; ++j)
      if (group_of[i] != group_of[j])
        c.j_hz[i][j] = j_hz[static_cast<std::size_t>(group_of[i])][static_cast<std::size_t>(group_of[j])];
  }
  return c;
}

void normalise_to_tallest(std::vector<double>& values)
{
  // The maximum starts at 0, so values that are all negative stay unchanged, and negative points
  // stay negative after the scaling.
  double top = 0.0;
  for (double v : values) top = std::max(top, v);
  if (!(top > 0.0)) return;
  for (double& v : values) v /= top;
}

} // namespace vt::exchange
