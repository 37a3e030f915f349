// The exchange line-shape engine of dnmr3 and mexico: a strongly coupled four-spin system in two
// configurations on a 16K grid (the figure the programs must keep well under a second), and the
// two-site case as a floor.

#include "exchange/input_files.h"
#include "exchange/lineshape.h"

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

namespace {

using namespace vt::exchange;

Job parsed(const std::string& text)
{
  std::string error;
  auto job = parse_dnmr3_input(text, error);
  if (!job) throw std::runtime_error(error);
  return *job;
}

void BM_FourSpinsTwoConfigurations16K(benchmark::State& state)
{
  const Job job = parsed(
    "0001 4 2 0 4 0 \nABCD, two configurations\n"
    "100 112 130 160 \n9 2 0.5 \n7 1 \n8 \n"
    "105 118 128 150 \n8 2.5 0.3 \n6.5 1.2 \n7.5 \n"
    "01 01 250 300 16384 \n0.4 0.6 \n0.5 \n120 \n");
  for (auto _ : state) benchmark::DoNotOptimize(spectrum(job.system, job.grid));
  state.SetLabel("16384 points");
}
BENCHMARK(BM_FourSpinsTwoConfigurations16K)->Unit(benchmark::kMillisecond);

void BM_TwoSites16K(benchmark::State& state)
{
  const Job job = parsed("0001 1 2 0 1 0 \ntwo sites\n100 \n0 \n01 01 300 500 16384 \n0.5 0.5 \n1 \n222 \n");
  for (auto _ : state) benchmark::DoNotOptimize(spectrum(job.system, job.grid));
}
BENCHMARK(BM_TwoSites16K)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
