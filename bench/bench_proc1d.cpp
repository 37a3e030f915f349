// The FFT and the whole em + ft + pk chain at typical 1D sizes, and FFTW's in-place complex
// transform at the same sizes when it is available.

#include "core/settings_store.h"
#include "core/workspace.h"
#include "proc1d/fft.h"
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

constexpr std::int64_t sizes[] = {std::int64_t{1} << 14, std::int64_t{1} << 16, std::int64_t{1} << 18};

void sized(benchmark::internal::Benchmark* b)
{
  for (const auto n : sizes) b->Arg(n);
  b->Unit(benchmark::kMicrosecond);
}

// The transform is unnormalised, so each iteration starts again from the same FID (copied outside
// the timed part) instead of transforming its own growing output.
void bm_fft_inplace(benchmark::State& state)
{
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto source = synthetic_fid(n);
  std::vector<double> work(source.size());
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(source.begin(), source.end(), work.begin());
    state.ResumeTiming();
    fft_inplace(work, n, 1);
    benchmark::DoNotOptimize(work.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(bm_fft_inplace)->Name("fft_inplace")->Apply(sized);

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
void bm_fftw_inplace(benchmark::State& state)
{
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto source = synthetic_fid(n);
  auto* buffer = fftw_alloc_complex(n);
  // Measuring overwrites the array, so it is filled afterwards.
  fftw_plan plan = fftw_plan_dft_1d(static_cast<int>(n), buffer, buffer, FFTW_BACKWARD, FFTW_MEASURE);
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
BENCHMARK(bm_fftw_inplace)->Name("fftw_inplace")->Apply(sized);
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
