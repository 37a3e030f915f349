// The spin simulation engine: whole runs of simulate() on coupled proton systems, one run with
// parameter fitting, and the symmetric eigen-solver alone, with Eigen's SelfAdjointEigenSolver on
// the same matrices when Eigen was found, and the whole 8- and 10-proton calculations over Eigen.

#include "numeric/arrays.h"
#include "sim/assignments.h"
#include "sim/eigen.h"
#include "sim/run_simulation.h"
#include "sim/spectrum_synthesis.h"
#include "sim/trnclc.h"
#include "tests/sim/sim_fixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#ifdef VT_HAVE_EIGEN3
#include <Eigen/Eigenvalues>
#include <Eigen/SparseCore>
#endif

#include <ctime>

namespace {

using namespace vt;
using test::TestGroup;
using test::TestSystem;

// Own generator with a fixed seed: every run measures the same systems and matrices.
class Lcg {
public:
  explicit Lcg(std::uint64_t seed) : state_(seed) {}
  // Uniform in [0, 1).
  double next()
  {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state_ >> 11) / 9007199254740992.0;
  }
  double between(double lo, double hi) { return lo + (hi - lo) * next(); }

private:
  std::uint64_t state_;
};

std::string group_name(int i) { return std::string(1, static_cast<char>('A' + i)); }

// n protons, each its own group, shifts about 40 Hz apart over a few hundred Hz, every pair
// coupled: vicinal-sized J between neighbours in the list, geminal-sized for some next
// neighbours, long-range couplings of 0.5-2.5 Hz for the rest.
TestSystem protons(int n)
{
  Lcg rng(0x5EED0000u + static_cast<std::uint64_t>(n));
  TestSystem s;
  for (int i = 0; i < n; ++i) s.groups.push_back({group_name(i), 120.0 + 41.0 * i + rng.between(-8.0, 8.0)});
  for (int a = 1; a <= n; ++a)
    for (int b = a + 1; b <= n; ++b) {
      const int distance = b - a;
      double j = rng.between(0.5, 2.5);
      if (distance == 1) j = rng.between(6.0, 8.5);
      else if (distance == 2 && a % 3 == 1) j = rng.between(12.0, 15.0);
      else if (distance == 2) j = rng.between(2.0, 4.0);
      s.J[{a, b}] = j;
    }
  return s;
}

// Two methyl groups and three single protons (nine spins), as in a CH3-CH(X)-CH2-CH3 fragment
// with small long-range couplings between the rest.
TestSystem two_methyls()
{
  TestSystem s;
  s.groups = {{"Ma", 52.0, 3}, {"Mb", 98.0, 3}, {"H1", 265.0}, {"H2", 318.0}, {"H3", 347.0}};
  s.J = {{{1, 2}, 0.6}, {{1, 3}, 7.0}, {{1, 4}, 0.5}, {{1, 5}, 0.8}, {{2, 3}, 1.1},
         {{2, 4}, 7.3}, {{2, 5}, 7.5}, {{3, 4}, 6.8}, {{3, 5}, 5.9}, {{4, 5}, 14.2}};
  return s;
}

std::string system_text(const TestSystem& s, bool optimize)
{
  std::string t = test::spin_system_text(s);
  const std::string_view off = "# optimize=no\n";
  if (optimize && t.starts_with(off)) t.replace(0, off.size(), "# optimize=yes\n");
  return t;
}

// A workspace whose working folder is a temporary folder of its own.
struct SimRun : test::WorkspaceFixture {
  void write_system(const TestSystem& s, bool optimize) { test::write_bytes(tmp / "spin_system", system_text(s, optimize)); }

  int run()
  {
    platform.calls.clear();  // the recording platform would otherwise grow over the iterations
    return simulate(ws);
  }

  std::vector<SynthesisLine> lines() const { return read_synthesis_lines(tmp / ws.trans_file); }
  std::string report() const { return test::sim_out(ws); }
};

// A run that returns 0 and leaves a line list; otherwise the reason, for SkipWithError.
std::string check_run(SimRun& r, int code)
{
  if (code != 0) return "simulate() returned " + std::to_string(code);
  if (r.lines().empty()) return "simulate() left no calculated lines";
  if (!test::contains(r.report(), "***  Simulation normal exit  ***")) return "sim_out.txt has no normal exit";
  return {};
}

double process_cpu_seconds()
{
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Times whole calculations of one system; the first run is checked before any is timed.
void time_calculation(benchmark::State& state, const test::TestSystem& system)
{
  SimRun r;
  r.write_system(system, false);
  if (const std::string why = check_run(r, r.run()); !why.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  const auto lines = r.lines().size();
  // The process's CPU time beside the real time the benchmark reports: what is left is waiting
  // on the file system.
  const double cpu_start = process_cpu_seconds();
  for (auto _ : state) {
    if (r.run() != 0) {
      state.SkipWithError("simulate() failed during the timed runs");
      break;
    }
  }
  const double cpu = process_cpu_seconds() - cpu_start;
  state.counters["lines"] = static_cast<double>(lines);
  if (state.iterations() > 0) state.counters["process_cpu_ms"] = 1e3 * cpu / static_cast<double>(state.iterations());
}

void bm_sim_protons(benchmark::State& state) { time_calculation(state, protons(static_cast<int>(state.range(0)))); }
BENCHMARK(bm_sim_protons)->Name("sim_protons")->Arg(6)->Arg(8)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void bm_sim_two_methyls(benchmark::State& state) { time_calculation(state, two_methyls()); }
BENCHMARK(bm_sim_two_methyls)->Name("sim_two_methyls")->Unit(benchmark::kMillisecond)->UseRealTime();

std::map<int, double> frequency_by_number(const std::vector<SynthesisLine>& lines)
{
  std::map<int, double> by_number;
  for (const SynthesisLine& l : lines) by_number[l.number] = l.hz;
  return by_number;
}

// RMS of observed - calculated over the assignments whose transition is in the list, matched by
// transition number; -1 when none is.
double assignment_rms(const std::vector<SynthesisLine>& lines, const AssignedTransitions& asn)
{
  const auto by_number = frequency_by_number(lines);
  double sum = 0.0;
  int matched = 0;
  for (const AssignedTransition& a : asn.assigned) {
    const auto it = by_number.find(a.line);
    if (it == by_number.end()) continue;
    sum += (a.hz - it->second) * (a.hz - it->second);
    ++matched;
  }
  return matched == 0 ? -1.0 : std::sqrt(sum / matched);
}

int count_lines_with(const std::string& text, std::string_view word)
{
  int count = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (std::string_view(text).substr(start, end - start).find(word) != std::string_view::npos) ++count;
    start = end + 1;
  }
  return count;
}

// Eight protons with five shifts and three couplings varied. The observed lines are the strong
// lines of the system as given; the timed run starts from shifts and couplings moved away from it.
void bm_sim_fit_8_params(benchmark::State& state)
{
  SimRun r;
  const TestSystem truth = protons(8);
  r.write_system(truth, false);
  if (const std::string why = check_run(r, r.run()); !why.empty()) {
    state.SkipWithError(("unperturbed run: " + why).c_str());
    return;
  }
  auto strongest_first = r.lines();
  std::sort(strongest_first.begin(), strongest_first.end(),
            [](const SynthesisLine& a, const SynthesisLine& b) { return a.intensity > b.intensity; });

  TestSystem start = truth;
  const double shift_moves[] = {0.6, -0.4, 0.8, -0.3, 0.5};
  for (int g = 0; g < 5; ++g) {
    start.groups[static_cast<std::size_t>(g)].shift += shift_moves[g];
    start.varied.push_back("v(" + group_name(g) + ")");
  }
  const std::pair<int, int> varied_j[] = {{1, 2}, {2, 3}, {4, 5}};
  const double j_moves[] = {0.4, -0.3, 0.35};
  for (int k = 0; k < 3; ++k) {
    start.J[varied_j[k]] += j_moves[k];
    start.varied.push_back("j(" + group_name(varied_j[k].first - 1) + "," + group_name(varied_j[k].second - 1) + ")");
  }

  // The starting point without fitting. Transition numbers follow the order of the levels,
  // which the perturbation may change in places: as a user would, assign only strong lines
  // whose transition still lies close to the observed line.
  r.write_system(start, false);
  if (const std::string why = check_run(r, r.run()); !why.empty()) {
    state.SkipWithError(("perturbed run: " + why).c_str());
    return;
  }
  const auto moved = frequency_by_number(r.lines());
  AssignedTransitions asn;
  for (const SynthesisLine& l : strongest_first) {
    if (asn.assigned.size() >= 40) break;
    const auto it = moved.find(l.number);
    if (it != moved.end() && std::fabs(it->second - l.hz) < 2.5) asn.assigned.push_back({l.number, l.hz});
  }
  if (asn.assigned.size() < 16) {
    state.SkipWithError("too few strong lines to assign");
    return;
  }
  std::sort(asn.assigned.begin(), asn.assigned.end(),
            [](const AssignedTransition& a, const AssignedTransition& b) { return a.line < b.line; });
  const std::string asn_text = asn_trans_text(asn);
  const double rms_start = assignment_rms(r.lines(), asn);

  // A fit may write its results back, so every run starts again from the same files.
  const std::string start_text = system_text(start, true);
  auto prepare = [&] {
    test::write_bytes(r.tmp / "spin_system", start_text);
    test::write_bytes(r.tmp / "asn_trans", asn_text);
  };
  prepare();
  if (const std::string why = check_run(r, r.run()); !why.empty()) {
    state.SkipWithError(("fitting run: " + why).c_str());
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    prepare();
    state.ResumeTiming();
    if (r.run() != 0) {
      state.SkipWithError("simulate() failed during the timed runs");
      break;
    }
  }

  const std::string report = r.report();
  const bool not_fitted = test::contains(report, "fitting is not available");
  state.counters["assigned"] = static_cast<double>(asn.assigned.size());
  state.counters["rms_start_hz"] = rms_start;
  state.counters["rms_end_hz"] = assignment_rms(r.lines(), asn);
  state.counters["iteration_lines"] = count_lines_with(report, "Iteration");
  state.SetLabel(not_fitted ? "calculated without fitting" : "fitted");
}
BENCHMARK(bm_sim_fit_8_params)->Name("sim_fit_8_params")->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The eigen-solver ----------------------------------------------------------------------

class QuietSink : public MessageSink {
public:
  void error_box(std::string_view) override {}
  void report_error(std::string_view) override {}
};

// A random symmetric n x n matrix, row-major, with a spread diagonal as a Hamiltonian block has.
std::vector<double> random_symmetric(int n)
{
  Lcg rng(0xE16E0000u + static_cast<std::uint64_t>(n));
  std::vector<double> m(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    m[static_cast<std::size_t>(i * n + i)] = rng.between(-500.0, 500.0);
    for (int j = 0; j < i; ++j)
      m[static_cast<std::size_t>(i * n + j)] = m[static_cast<std::size_t>(j * n + i)] = rng.between(-10.0, 10.0);
  }
  return m;
}

void load(DoubleMatrix& a, const std::vector<double>& m, int n)
{
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) a[i + 1][j + 1] = m[static_cast<std::size_t>(i * n + j)];
}

// Our eigenvalues of m, largest first as the engine sorts them; empty when the solver fails.
std::vector<double> our_eigenvalues(const std::vector<double>& m, int n, double* residual)
{
  QuietSink sink;
  DoubleMatrix a = matrix(sink, 1, n, 1, n);
  DoubleVector d = dvector(sink, 1, n);
  DoubleVector e = dvector(sink, 1, n);
  load(a, m, n);
  if (eigen(n, n, a, d, e, 1, 0) != 0) return {};
  // Largest |A v - lambda v| over the eigenpairs.
  double worst = 0.0;
  for (int k = 1; k <= n; ++k)
    for (int i = 0; i < n; ++i) {
      double av = 0.0;
      for (int j = 0; j < n; ++j) av += m[static_cast<std::size_t>(i * n + j)] * a[j + 1][k];
      worst = std::max(worst, std::fabs(av - d[k] * a[i + 1][k]));
    }
  *residual = worst;
  std::vector<double> values(static_cast<std::size_t>(n));
  for (int k = 1; k <= n; ++k) values[static_cast<std::size_t>(k - 1)] = d[k];
  return values;
}

constexpr int eigen_sizes[] = {64, 128, 252};

void eigen_sized(benchmark::internal::Benchmark* b)
{
  for (const int n : eigen_sizes) b->Arg(n);
  b->Unit(benchmark::kMicrosecond);
}

void bm_eigen_ours(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  const auto m = random_symmetric(n);
  double residual = 0.0;
  if (our_eigenvalues(m, n, &residual).empty() || !(residual < 1e-8)) {
    state.SkipWithError("eigen() failed or its eigenpairs do not satisfy A v = lambda v");
    return;
  }
  QuietSink sink;
  DoubleMatrix a = matrix(sink, 1, n, 1, n);
  DoubleVector d = dvector(sink, 1, n);
  DoubleVector e = dvector(sink, 1, n);
  for (auto _ : state) {
    // The solver overwrites its matrix with the eigenvectors.
    state.PauseTiming();
    load(a, m, n);
    state.ResumeTiming();
    if (eigen(n, n, a, d, e, 1, 0) != 0) {
      state.SkipWithError("eigen() failed during the timed runs");
      break;
    }
    benchmark::DoNotOptimize(d[1]);
    benchmark::ClobberMemory();
  }
  state.counters["max_residual"] = residual;
}
BENCHMARK(bm_eigen_ours)->Name("eigen_ours")->Apply(eigen_sized);

#ifdef VT_HAVE_EIGEN3
void bm_eigen_eigen3(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  const auto m = random_symmetric(n);
  Eigen::MatrixXd a(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) a(i, j) = m[static_cast<std::size_t>(i * n + j)];

  // Both solvers should find the same spectrum.
  double residual = 0.0;
  auto ours = our_eigenvalues(m, n, &residual);
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(a, Eigen::ComputeEigenvectors);
  if (solver.info() != Eigen::Success || ours.empty()) {
    state.SkipWithError("an eigen-solver failed");
    return;
  }
  std::sort(ours.begin(), ours.end());
  double worst = 0.0;
  for (int k = 0; k < n; ++k) worst = std::max(worst, std::fabs(ours[static_cast<std::size_t>(k)] - solver.eigenvalues()(k)));
  state.counters["max_value_diff"] = worst;

  for (auto _ : state) {
    solver.compute(a, Eigen::ComputeEigenvectors);
    if (solver.info() != Eigen::Success) {
      state.SkipWithError("SelfAdjointEigenSolver failed during the timed runs");
      break;
    }
    benchmark::DoNotOptimize(solver.eigenvectors().data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(bm_eigen_eigen3)->Name("eigen_eigen3")->Apply(eigen_sized);

// ---- The whole calculation over Eigen ------------------------------------------------------

// The protons(n) system as spin-1/2 product functions (bit i set: spin i+1 up), cut into blocks of
// equal Mz as the engine cuts them: H = sum v_i Iz_i + sum J_ij I_i.I_j in Hz.
struct ProtonBlocks {
  int n = 0;
  std::vector<double> shift;
  std::vector<double> J;  // n x n
  std::vector<std::vector<unsigned>> states;  // by number of spins up
  std::vector<int> position;  // of each function within its block
};

ProtonBlocks proton_blocks(int n)
{
  const TestSystem s = protons(n);
  ProtonBlocks b;
  b.n = n;
  for (const TestGroup& g : s.groups) b.shift.push_back(g.shift);
  b.J.assign(static_cast<std::size_t>(n * n), 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) b.J[static_cast<std::size_t>(i * n + j)] = s.j(i + 1, j + 1);
  b.states.resize(static_cast<std::size_t>(n + 1));
  b.position.resize(std::size_t{1} << n);
  for (unsigned f = 0; f < (1u << n); ++f) {
    auto& block = b.states[static_cast<std::size_t>(std::popcount(f))];
    b.position[f] = static_cast<int>(block.size());
    block.push_back(f);
  }
  return b;
}

Eigen::MatrixXd block_hamiltonian(const ProtonBlocks& b, int up)
{
  const auto& states = b.states[static_cast<std::size_t>(up)];
  const auto size = static_cast<Eigen::Index>(states.size());
  Eigen::MatrixXd h = Eigen::MatrixXd::Zero(size, size);
  for (Eigen::Index r = 0; r < size; ++r) {
    const unsigned f = states[static_cast<std::size_t>(r)];
    auto m = [&](int i) { return (f >> i) & 1u ? 0.5 : -0.5; };
    double diagonal = 0.0;
    for (int i = 0; i < b.n; ++i) {
      diagonal += b.shift[static_cast<std::size_t>(i)] * m(i);
      for (int j = i + 1; j < b.n; ++j) {
        const double jij = b.J[static_cast<std::size_t>(i * b.n + j)];
        diagonal += jij * m(i) * m(j);
        if (((f >> i) ^ (f >> j)) & 1u) h(r, b.position[f ^ (1u << i) ^ (1u << j)]) = 0.5 * jij;
      }
    }
    h(r, r) = diagonal;
  }
  return h;
}

struct ReferenceResult {
  std::vector<std::pair<double, double>> kept;  // frequency, intensity
  int listed = 0;                               // intensity at least 0.05
  double intensity_sum = 0.0;
};

// Every block diagonalised by SelfAdjointEigenSolver, then the amplitudes of each pair of adjacent
// blocks as U_u^T (O U_l) with the lowering operator O sparse.
bool reference_calculation(const ProtonBlocks& b, ReferenceResult& out)
{
  out = {};
  std::vector<Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>> solved(static_cast<std::size_t>(b.n + 1));
  for (int up = 0; up <= b.n; ++up) {
    auto& solver = solved[static_cast<std::size_t>(up)];
    solver.compute(block_hamiltonian(b, up), Eigen::ComputeEigenvectors);
    if (solver.info() != Eigen::Success) return false;
  }
  for (int up = b.n; up >= 1; --up) {
    const auto& upper = b.states[static_cast<std::size_t>(up)];
    const auto& lower_solver = solved[static_cast<std::size_t>(up - 1)];
    const auto& upper_solver = solved[static_cast<std::size_t>(up)];
    Eigen::SparseMatrix<double, Eigen::RowMajor> op(static_cast<Eigen::Index>(upper.size()),
                                                    lower_solver.eigenvalues().size());
    std::vector<Eigen::Triplet<double>> flips;
    for (std::size_t k = 0; k < upper.size(); ++k)
      for (int i = 0; i < b.n; ++i)
        if ((upper[k] >> i) & 1u)
          flips.emplace_back(static_cast<int>(k), b.position[upper[k] ^ (1u << i)], 1.0);
    op.setFromTriplets(flips.begin(), flips.end());
    const Eigen::MatrixXd work = op * lower_solver.eigenvectors();
    const Eigen::MatrixXd amp = upper_solver.eigenvectors().transpose() * work;
    for (Eigen::Index i = 0; i < amp.rows(); ++i)
      for (Eigen::Index j = 0; j < amp.cols(); ++j) {
        const double intensity = amp(i, j) * amp(i, j);
        if (intensity < min_kept_intensity) continue;
        out.kept.emplace_back(upper_solver.eigenvalues()(i) - lower_solver.eigenvalues()(j), intensity);
        out.intensity_sum += intensity;
        if (intensity >= 0.05) ++out.listed;
      }
  }
  return true;
}

// The reference beside sim_protons of the same size: the counters show that it finds the lines
// the engine lists, and that the intensities add up to n 2^(n-1), the trace of I+ I-.
void bm_sim_eigen_block(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  const ProtonBlocks blocks = proton_blocks(n);
  ReferenceResult result;
  for (auto _ : state) {
    if (!reference_calculation(blocks, result)) {
      state.SkipWithError("SelfAdjointEigenSolver failed");
      break;
    }
    benchmark::DoNotOptimize(result.kept.data());
  }
  state.counters["lines"] = result.listed;
  state.counters["intensity_sum"] = result.intensity_sum;
  state.counters["expected_sum"] = n * std::ldexp(1.0, n - 1);
}
BENCHMARK(bm_sim_eigen_block)->Name("sim_eigen_block")->Arg(8)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
#ifdef VT_HAVE_EIGEN3
  benchmark::AddCustomContext("eigen3", "found");
#else
  benchmark::AddCustomContext("eigen3", "not found");
#endif
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
