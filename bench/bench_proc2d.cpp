// The whole 2D pipeline on the cyclosporin COSY (128 FIDs of 2048 values into 1024 x 1024 with its
// stored parameters: MC2 0, sine bells, F1 magnitude): "Both" then "Magnitude", on one thread and on
// every core (the argument is the "Threads" setting); then one redraw of
// its full contour map (every second level, and every level) and of the printed 2D page. When FFTW is
// available the same chain is run with FFTW's transform in place of ours, as a yardstick.

#include "core/open_data_set.h"
#include "core/settings_store.h"
#include "core/spectrum_ops.h"
#include "core/workspace.h"
#include "import/register_readers.h"
#include "proc1d/kernels.h"
#include "proc1d/transform.h"
#include "display/print_page.h"
#include "display/svg_surface.h"
#include "proc2d/contours.h"
#include "proc2d/kernels_2d.h"
#include "proc2d/line_workers.h"
#include "proc2d/proc2d.h"
#include "shell/console_platform.h"
#include "support/recording_platform.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#ifdef VT_HAVE_FFTW
#include <fftw3.h>
#endif

namespace {

using namespace vt;

// One opened copy of the data set, shared by every benchmark of the run.
struct Cosy {
  test::TempDir tmp;
  std::FILE* sink = std::fopen("/dev/null", "w");
  ConsolePlatform platform{true, sink};
  SettingsStore store{tmp / "settings.ini"};
  Workspace ws{platform, store, tmp.path()};
  bool opened = false;

  Cosy()
  {
    register_readers(ws.loaders);
    register_2d_steps(ws.loaders);
    ws.live.auto_load = 0;
    ws.live.auto_save = 0;
    ws.data.DataFormat = format_bruker;
    const auto dir = test::copy_shared_data("bruker/cyclosporin_cosy", tmp.path()) / "1";
    opened = open_document(ws, (dir / "ser").string()) == 1 && ws.data.F1Proc.MC2 == 0;
  }
  ~Cosy() { std::fclose(sink); }
};

Cosy& cosy()
{
  static Cosy c;
  return c;
}

void bm_proc2d_both_magnitude(benchmark::State& state)
{
  auto& c = cosy();
  if (!c.opened) {
    state.SkipWithError("cannot open bruker/cyclosporin_cosy");
    return;
  }
  c.ws.live.threads = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) {
    const bool ok = proc_rows(c.ws) && proc_columns(c.ws) && magnitude_2d_f1(c.ws);
    if (!ok) state.SkipWithError("processing failed");
    benchmark::DoNotOptimize(c.ws.data.RR.span().data());
  }
  c.ws.live.threads = 0;
  state.SetLabel(std::to_string(c.ws.data.RR.rows()) + " x " + std::to_string(c.ws.data.RR.cols()) + " on " +
                 std::to_string(line_workers(static_cast<std::int32_t>(state.range(0)), c.ws.data.RR.cols())) +
                 " threads");
}
BENCHMARK(bm_proc2d_both_magnitude)
  ->Name("proc2d_both_magnitude")
  ->Arg(1)
  ->Arg(0)
  ->Unit(benchmark::kMillisecond)
  ->UseRealTime();

// The contours of one redraw over the whole 1024 x 1024 matrix; the argument is the spacing.
void bm_contour_map(benchmark::State& state)
{
  auto& c = cosy();
  if (!c.opened || (!c.ws.data.RR.present() && !(proc_rows(c.ws) && proc_columns(c.ws)))) {
    state.SkipWithError("cannot process bruker/cyclosporin_cosy");
    return;
  }
  c.ws.contours.spacing = static_cast<std::int32_t>(state.range(0));
  std::size_t count = 0;
  for (auto _ : state) {
    const auto set = contour_map(c.ws);
    count = set.positive.size() + set.negative.size();
    benchmark::DoNotOptimize(count);
  }
  state.SetLabel(std::to_string(count) + " contours");
}
BENCHMARK(bm_contour_map)->Name("contour_map")->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The printed 2D page with its coarse contour map, composed on an SVG surface in memory.
void bm_plot_2d_page(benchmark::State& state)
{
  auto& c = cosy();
  if (!c.opened || (!c.ws.data.RR.present() && !(proc_rows(c.ws) && proc_columns(c.ws)))) {
    state.SkipWithError("cannot process bruker/cyclosporin_cosy");
    return;
  }
  c.ws.contours.spacing = 2;
  c.ws.data.Display2D = 1;
  for (auto _ : state) {
    SvgSurface page;
    draw_plot_page(c.ws, page);
    benchmark::DoNotOptimize(page.document().size());
  }
}
BENCHMARK(bm_plot_2d_page)->Name("plot_2d_page")->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef VT_HAVE_FFTW
// The same chain over the same kernels, with FFTW's planned in-place transform.
struct FftwLine {
  std::size_t n;
  fftw_complex* data;
  fftw_plan plan;

  explicit FftwLine(std::size_t points)
    : n(points), data(fftw_alloc_complex(points)),
      plan(fftw_plan_dft_1d(static_cast<int>(points), data, data, FFTW_BACKWARD, FFTW_MEASURE))
  {
  }
  ~FftwLine()
  {
    fftw_destroy_plan(plan);
    fftw_free(data);
  }
  std::span<double> values() { return {reinterpret_cast<double*>(data), 2 * n}; }
};

void bm_fftw_chain(benchmark::State& state)
{
  auto& c = cosy();
  if (!c.opened) {
    state.SkipWithError("cannot open bruker/cyclosporin_cosy");
    return;
  }
  auto& d = c.ws.data;
  const std::size_t si2 = static_cast<std::size_t>(d.F2Proc.SI), si1 = static_cast<std::size_t>(d.F1Proc.SI);
  const std::size_t fids = std::min<std::size_t>(static_cast<std::size_t>(d.F1Data.TD), si1);
  const std::size_t td = std::min<std::size_t>(static_cast<std::size_t>(d.F2Data.TD), 2 * si2);
  const double delay = group_delay_degrees(d.F2Data.DSPFVS, d.F2Data.DECIM, d.F2Data.GRPDLY);
  FftwLine row(si2), column(si1);
  Grid<std::int32_t> rr, ri, ir;
  std::vector<std::int32_t> re(si1), im(si1);
  for (auto _ : state) {
    rr.allocate(si1, si2);
    ri.allocate(si1, si2);
    ir.allocate(si1, si2);
    for (std::size_t r = 0; r < fids; ++r) {
      auto v = row.values();
      std::fill(v.begin(), v.end(), 0.0);
      for (std::size_t i = 0; i < td; ++i) v[i] = d.raw_2d.as_double(r, i);
      auto fid = v.first(td);
      scale_first_point(fid, c.ws.proc.f2_first_point, true);
      remove_dc_offset(fid, tail_dc_offset(fid));
      window_sine(fid, d.F2SineShift);
      fftw_execute(row.plan);
      store_swapped_halves(v, rr.row(r), ri.row(r), 1.0);
      rotate_group_delay(rr.row(r), ri.row(r), delay);
    }
    for (std::size_t col = 0; col < si2; ++col) {
      auto v = column.values();
      std::fill(v.begin(), v.end(), 0.0);
      gather_column(rr, col, std::span(re).first(fids));
      gather_column(ri, col, std::span(im).first(fids));
      for (std::size_t j = 0; j < fids; ++j) {
        v[2 * j] = re[j];
        v[2 * j + 1] = im[j];
      }
      auto fid = v.first(2 * fids);
      scale_first_point(fid, c.ws.proc.f1_first_point, true);
      window_sine(fid, d.F1SineShift);
      fftw_execute(column.plan);
      store_swapped_halves(v, re, im, 1.0);
      // The F1 magnitude of the pass, then the "Magnitude" command's.
      magnitude_line(re, im, 0.25, f1_magnitude_cap);
      magnitude_line(re, im, 0.25, f1_magnitude_cap);
      scatter_column(rr, col, re);
      scatter_column(ir, col, im);
    }
    benchmark::DoNotOptimize(rr.span().data());
  }
  state.SetLabel("found");
}
BENCHMARK(bm_fftw_chain)->Name("fftw_chain")->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace

BENCHMARK_MAIN();
