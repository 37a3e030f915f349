// The FFT and the whole em + ft + pk chain at typical 1D sizes; the textbook radix-2 transform the
// program used before, for the ratio of old to new; and, when FFTW is available, its in-place
// complex transform (estimate- and measure-planned) and a chain of the same steps around it.

#include "core/settings_store.h"
#include "core/workspace.h"
#include "proc1d/fft.h"
#include "proc1d/fft_reference.h"
#include "proc1d/transform.h"
#include "shell/console_platform.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#ifdef VT_HAVE_FFTW
#include <fftw3.h>
#endif

namespace {

using namespace vt;

// Five decaying lines with a little noise, as interleaved real/imaginary values; the same on every
// run (own generator, fixed seed).
std::vector<double> synthetic_fid(std::size_t points)
{
  constexpr double pi = 3.14159265358979323846;
  constexpr double lines[][3] = {{0.031, 1.0, 0.0008}, {-0.12, 0.6, 0.0012}, {0.27, 0.35, 0.0005},
                                 {-0.33, 0.8, 0.002}, {0.41, 0.2, 0.0009}};
  std::vector<double> v(2 * points);
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  auto noise = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
  };
  for (std::size_t k = 0; k < points; ++k) {
    double re = 0.0;
    double im = 0.0;
    for (const auto& line : lines) {
      const double a = line[1] * std::exp(-line[2] * static_cast<double>(k));
      const double phase = 2.0 * pi * line[0] * static_cast<double>(k);
      re += a * std::cos(phase);
      im += a * std::sin(phase);
    }
    v[2 * k] = 2.0e6 * re + 2000.0 * noise();
    v[2 * k + 1] = 2.0e6 * im + 2000.0 * noise();
  }
  return v;
}

constexpr std::int64_t sizes[] = {std::int64_t{1} << 12, std::int64_t{1} << 16, std::int64_t{1} << 18};

void sized(benchmark::internal::Benchmark* b)
{
  for (const auto n : sizes) b->Arg(n);
  b->Unit(benchmark::kMicrosecond);
}

// The transform is unnormalised, so each iteration starts again from the same FID (copied outside
// the timed part) instead of transforming its own growing output.
template <void (*transform)(std::span<double>, std::size_t, int)>
void bm_transform(benchmark::State& state)
{
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto source = synthetic_fid(n);
  std::vector<double> work(source.size());
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(source.begin(), source.end(), work.begin());
    state.ResumeTiming();
    transform(work, n, 1);
    benchmark::DoNotOptimize(work.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(bm_transform<fft_inplace>)->Name("fft_inplace")->Apply(sized);
BENCHMARK(bm_transform<testing_reference::textbook_fft>)->Name("fft_textbook")->Apply(sized);

// A workspace holding an int32 FID of n complex points. The Bruker FID slot reports the FID's bytes
// without touching it, so every read_fid starts from the same raw data held in memory.
struct ChainWorkspace {
  ConsolePlatform platform;
  SettingsStore store{std::filesystem::temp_directory_path() / "veltrosan-bench-settings.ini"};
  Workspace ws{platform, store, std::filesystem::temp_directory_path()};

  explicit ChainWorkspace(std::size_t n)
  {
    auto& d = ws.data;
    d.DataFormat = format_bruker;
    d.AcqMode = acq_simultaneous;
    d.DataPath = "in-memory fid";
    for (auto* r : {&d.F2Data, &d.F2Proc}) {
      r->TD = static_cast<std::int32_t>(2 * n);
      r->SI = static_cast<std::int32_t>(n);
      r->SW = 10.0;
      r->SFO1 = 400.13;
      r->SF = 400.13;
    }
    d.F2Proc.LB = 1.0f;
    const auto fid = synthetic_fid(n);
    d.raw_fid.i32.allocate(fid.size());
    for (std::size_t k = 0; k < fid.size(); ++k) d.raw_fid.i32[k] = static_cast<std::int32_t>(std::lround(fid[k]));
    ws.loaders.bruker_fid = [](Workspace& w, const std::filesystem::path&) {
      return static_cast<long long>(w.data.raw_fid.size() * sizeof(std::int32_t));
    };
  }

  bool run()
  {
    auto& d = ws.data;
    // The applied phase restarts from the same constants each time, as a fresh load would.
    d.F2Data.PHC0 = d.F2Data.PHC1 = 0.0f;
    d.F2Proc.PHC0 = 35.0f;
    d.F2Proc.PHC1 = -12.0f;
    if (!read_fid(ws, true)) return false;
    apply_em(ws, dim_f2);
    transform_fid(ws);
    finish_spectrum(ws);
    phase_correct(ws);
    return d.SpecRe.present();
  }
};

void bm_em_ft_pk(benchmark::State& state)
{
  const auto n = static_cast<std::size_t>(state.range(0));
  ChainWorkspace chain(n);
  if (!chain.run() || chain.ws.data.F2Data.SI != static_cast<std::int32_t>(n)) {
    state.SkipWithError("the chain did not produce a spectrum of the expected size");
    return;
  }
  for (auto _ : state) {
    chain.run();
    benchmark::DoNotOptimize(chain.ws.data.SpecRe.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(bm_em_ft_pk)->Name("em_ft_pk")->Apply(sized);

#ifdef VT_HAVE_FFTW
// FFTW's backward transform has the same exp(+2 pi i jk / n) kernel as ours with sign +1.
void bm_fftw_inplace(benchmark::State& state, unsigned planning)
{
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto source = synthetic_fid(n);
  auto* buffer = fftw_alloc_complex(n);
  // Measuring overwrites the array, so it is filled afterwards.
  fftw_plan plan = fftw_plan_dft_1d(static_cast<int>(n), buffer, buffer, FFTW_BACKWARD, planning);
  auto* values = reinterpret_cast<double*>(buffer);

  // Both transforms of the same input should agree to rounding.
  std::vector<double> ours(source);
  fft_inplace(ours, n, 1);
  std::memcpy(values, source.data(), source.size() * sizeof(double));
  fftw_execute(plan);
  double largest = 0.0;
  double worst = 0.0;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    largest = std::max(largest, std::fabs(values[i]));
    worst = std::max(worst, std::fabs(values[i] - ours[i]));
  }
  state.counters["max_rel_diff"] = largest > 0.0 ? worst / largest : worst;

  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(values, source.data(), source.size() * sizeof(double));
    state.ResumeTiming();
    fftw_execute(plan);
    benchmark::DoNotOptimize(values);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  fftw_destroy_plan(plan);
  fftw_free(buffer);
}
BENCHMARK_CAPTURE(bm_fftw_inplace, estimate, FFTW_ESTIMATE)->Name("fftw_estimate")->Apply(sized);
BENCHMARK_CAPTURE(bm_fftw_inplace, measure, FFTW_MEASURE)->Name("fftw_inplace")->Apply(sized);

// The same steps as ChainWorkspace::run, written tightly around FFTW as the yardstick of what the
// chain could cost: int32 FID to doubles with the first point halved and the tail's DC offset
// removed, an exponential window by a running product, the estimate-planned transform, the
// largest value, the swapped halves truncated into int32 lines, and the phase rotation by a
// running complex factor.
struct FftwChain {
  std::size_t n;
  std::vector<std::int32_t> raw;
  fftw_complex* buffer;
  fftw_plan plan;
  std::vector<std::int32_t> re;
  std::vector<std::int32_t> im;

  explicit FftwChain(std::size_t points)
      : n(points), buffer(fftw_alloc_complex(points)), re(points), im(points)
  {
    plan = fftw_plan_dft_1d(static_cast<int>(n), buffer, buffer, FFTW_BACKWARD, FFTW_ESTIMATE);
    const auto fid = synthetic_fid(n);
    raw.resize(fid.size());
    for (std::size_t k = 0; k < fid.size(); ++k) raw[k] = static_cast<std::int32_t>(std::lround(fid[k]));
  }
  ~FftwChain()
  {
    fftw_destroy_plan(plan);
    fftw_free(buffer);
  }
  FftwChain(const FftwChain&) = delete;
  FftwChain& operator=(const FftwChain&) = delete;

  void run()
  {
    constexpr double pi = 3.141592654;
    auto* v = reinterpret_cast<double*>(buffer);
    const std::size_t values = 2 * n;
    for (std::size_t i = 0; i < values; ++i) v[i] = raw[i];
    v[0] *= 0.5;
    v[1] *= 0.5;
    const std::size_t m = values / 8;
    double sr = 0.0;
    double si = 0.0;
    for (std::size_t i = values - m; i < values; i += 2) {
      sr += v[i];
      si += v[i + 1];
    }
    const double dc_re = sr / (values * 0.125);
    const double dc_im = si / (values * 0.125);
    const double sw_hz = 10.0 * 400.13;
    const double decay = std::exp(-pi * 1.0 / sw_hz);
    double w = 1.0;
    for (std::size_t k = 0; k < n; ++k) {
      v[2 * k] = (v[2 * k] - dc_re) * w;
      v[2 * k + 1] = (v[2 * k + 1] - dc_im) * w;
      w *= decay;
    }
    fftw_execute(plan);
    double largest = 0.0;
    for (std::size_t i = 0; i < values; ++i) largest = std::max(largest, std::fabs(v[i]));
    const double divisor = largest <= 2e9 ? 1.0 : 1000.0;
    const double ph0 = 35.0 * 0.0174533;
    const double ph1 = -12.0 * 0.0174533 / static_cast<double>(n);
    double c = std::cos(ph0);
    double s = std::sin(ph0);
    const double dc = std::cos(ph1);
    const double ds = std::sin(ph1);
    const std::size_t half = n / 2;
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t p = k < half ? half + k : k - half;
      const double r = static_cast<double>(static_cast<std::int32_t>(v[2 * p] / divisor));
      const double i = static_cast<double>(static_cast<std::int32_t>(v[2 * p + 1] / divisor));
      re[k] = static_cast<std::int32_t>(c * r - s * i);
      im[k] = static_cast<std::int32_t>(s * r + c * i);
      const double c_next = c * dc - s * ds;
      s = s * dc + c * ds;
      c = c_next;
    }
  }
};

void bm_fftw_chain(benchmark::State& state)
{
  FftwChain chain(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    chain.run();
    benchmark::DoNotOptimize(chain.re.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(bm_fftw_chain)->Name("fftw_chain")->Apply(sized);
#endif

} // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
#ifdef VT_HAVE_FFTW
  benchmark::AddCustomContext("fftw", "found");
#else
  benchmark::AddCustomContext("fftw", "not found");
#endif
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
