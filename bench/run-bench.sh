#!/usr/bin/env bash
# Builds the benchmarks in build-bench/ (Release; VT_BENCH_BUILD names another folder), runs them
# with JSON output and prints tables:
# - bench_proc1d: our FFT beside the textbook radix-2 one it replaced, and the whole em + ft + pk
#   chain; when FFTW was found at configure time, FFTW's in-place complex FFT (estimate- and
#   measure-planned) and a chain of the same steps around it, with the ratios against them;
# - bench_proc2d: the 2D pipeline ("Both" then "Magnitude") on the cyclosporin COSY on one thread and
#   on every core, beside the same single-thread chain over FFTW when it was found, and the peak
#   memory of veltrosan-cli doing it (/usr/bin/time) beside the size of its four matrices; one
#   redraw of its full contour map and of its printed 2D page;
# - bench_sim: whole simulation runs (6, 8, 10 protons, two methyl groups, a fit of 8 parameters),
#   the 6-proton run's real time beside its CPU time, our eigen-solver and, when Eigen was found at
#   configure time, Eigen's with the ratios, and the 8- and 10-proton runs against the same
#   calculation over Eigen (its eigen-solver on the same Mz blocks, intensities as Eigen products);
# - a cold veltrosan-cli process --cmd efp of a 1D data set beside a cold info of the same (medians
#   of 15 runs);
# - bench_exchange: the exchange line-shape engine of dnmr3 and mexico (four coupled spins in two
#   configurations on 16K points, and two sites), its console table as it stands.
# Usage: bench/run-bench.sh [benchmark options, e.g. --benchmark_repetitions=5]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

build="${VT_BENCH_BUILD:-$VT_ROOT/build-bench}"
json="$build/bench_proc1d.json"
sim_json="$build/bench_sim.json"
proc2d_json="$build/bench_proc2d.json"

# FFTW and Eigen are the yardsticks of the ratios below.
VT_PACKAGES+=(libfftw3-dev libeigen3-dev)
vt_ensure_packages
vt_build "$build" -DVT_BUILD_BENCH=ON -DVT_BUILD_TESTS=OFF

# run_bench NAME JSON [options]: runs one benchmark program, its console table kept in NAME.txt.
run_bench() {
  local name="$1" out="$2"
  shift 2
  echo "Running $name (results in ${out#"$VT_ROOT"/}) ..." >&2
  "$build/bench/$name" --benchmark_out="$out" --benchmark_out_format=json "$@" >"$build/$name.txt" 2>&1 ||
    { cat "$build/$name.txt" >&2; vt_die "$name failed"; }
}
run_bench bench_proc1d "$json" "$@"
run_bench bench_sim "$sim_json" "$@"
run_bench bench_proc2d "$proc2d_json" "$@"
run_bench bench_exchange "$build/bench_exchange.json" "$@"

# The JSON of Google Benchmark has one field per line, so awk is enough. With repetitions the
# median is taken; a benchmark that reported an error shows as "error". Each table below adds its
# END block to this common reading.
reader='
  function unquote(s) { gsub(/^[^:]*:[ \t]*/, "", s); gsub(/[",]/, "", s); gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
  function flush() {
    if (name == "") return
    if (agg == "median" || (agg == "" && !(name in from_median))) {
      scale = unit == "ns" ? 1e-6 : unit == "us" ? 1e-3 : unit == "s" ? 1e3 : 1
      ms[name] = failed ? -1 : time * scale
      what[name] = failed ? message : label
      if (agg == "median") from_median[name] = 1
    }
    name = ""; agg = ""; time = 0; unit = "ns"; failed = 0; label = ""; message = ""
  }
  function shown(v) { return v == -1 ? "error" : v == -2 ? "-" : sprintf("%.3f", v) }
  function ratio(a, b) { return (a < 0 || b <= 0) ? "-" : sprintf("%.2f", a / b) }
  function time_of(n) { return (n in ms) ? ms[n] : -2 }
  /"fftw":/            { fftw = unquote($0) }
  /"eigen3":/          { eigen3 = unquote($0) }
  /"name":/            { flush(); name = unquote($0); sub(/_(mean|median|stddev|cv)$/, "", name); sub(/\/real_time$/, "", name) }
  /"aggregate_name":/  { agg = unquote($0) }
  /"real_time":/       { time = unquote($0) + 0 }
  /"time_unit":/       { unit = unquote($0) }
  /"error_occurred":/  { failed = unquote($0) == "true" }
  /"error_message":/   { message = unquote($0) }
  /"label":/           { label = unquote($0) }
'

awk "$reader"'
  END {
    flush()
    have_fftw = (fftw == "found")
    split("4096 65536 262144", sizes, " ")
    printf "%10s %12s %14s %12s", "points", "our FFT ms", "textbook ms", "textbook/our"
    if (have_fftw) printf " %16s %16s %14s %14s", "FFTW estimate ms", "FFTW measure ms", "our/estimate", "our/measure"
    printf "\n"
    for (i = 1; i <= 3; ++i) {
      n = sizes[i]
      f = time_of("fft_inplace/" n)
      t = time_of("fft_textbook/" n)
      line = sprintf("%10s %12s %14s %12s", n, shown(f), shown(t), ratio(t, f))
      if (have_fftw) {
        e = time_of("fftw_estimate/" n)
        m = time_of("fftw_inplace/" n)
        line = line sprintf(" %16s %16s %14s %14s", shown(e), shown(m), ratio(f, e), ratio(f, m))
      }
      print line
    }
    print ""
    if (have_fftw)
      printf "%10s %16s %16s %12s\n", "points", "em+ft+pk ms", "FFTW chain ms", "chain/FFTW"
    else
      printf "%10s %16s\n", "points", "em+ft+pk ms"
    for (i = 1; i <= 3; ++i) {
      n = sizes[i]
      c = time_of("em_ft_pk/" n)
      line = sprintf("%10s %16s", n, shown(c))
      if (have_fftw) {
        w = time_of("fftw_chain/" n)
        line = line sprintf(" %16s %12s", shown(w), ratio(c, w))
      }
      print line
    }
    if (!have_fftw)
      print "FFTW was not found when bench/ was configured: no comparison (install libfftw3-dev and run again)."
  }
' "$json"

# bench_sim: the label tells whether the fit ran. The whole runs also report the process CPU time
# per run (a counter), shown beside the real time of the 6-proton run: the difference is time spent
# waiting on scratch and output files.
echo
awk "$reader"'
  /"process_cpu_ms":/ { if (agg == "median" || (agg == "" && !(name in from_median))) cpu_ms[name] = unquote($0) + 0 }
  END {
    flush()
    split("sim_protons/6 sim_protons/8 sim_protons/10 sim_two_methyls sim_fit_8_params", runs, " ")
    printf "%-20s %12s  %s\n", "simulation run", "ms", "note"
    for (i = 1; i <= 5; ++i) {
      r = runs[i]
      printf "%-20s %12s  %s\n", r, shown(time_of(r)), (r in what) ? what[r] : ""
    }
    print ""
    # "÷" takes two bytes, which printf counts as two columns.
    printf "%-27s %14s %14s %8s\n", "", "ms", "against ms", "ratio"
    r = "sim_protons/6"
    c = (r in cpu_ms) ? cpu_ms[r] : -2
    printf "%-28s %14s %14s %8s\n", "6 protons real ÷ CPU", shown(time_of(r)), shown(c), ratio(time_of(r), c)
    if (eigen3 == "found")
      for (n = 8; n <= 10; n += 2) {
        o = time_of("sim_protons/" n)
        e = time_of("sim_eigen_block/" n)
        printf "%-28s %14s %14s %8s\n", sprintf("%2d protons ÷ Eigen-block", n), shown(o), shown(e), ratio(o, e)
      }
    else
      print "Eigen was not found when bench/ was configured: no Eigen-block comparison (install libeigen3-dev and run again)."
    print ""
    have_eigen = (eigen3 == "found")
    split("64 128 252", sizes, " ")
    if (have_eigen)
      printf "%10s %14s %14s %12s\n", "block", "our eigen ms", "Eigen ms", "ours/Eigen"
    else
      printf "%10s %14s\n", "block", "our eigen ms"
    for (i = 1; i <= 3; ++i) {
      n = sizes[i]
      o = time_of("eigen_ours/" n)
      line = sprintf("%10s %14s", n, shown(o))
      if (have_eigen) {
        e = time_of("eigen_eigen3/" n)
        line = line sprintf(" %14s %12s", shown(e), ratio(o, e))
      }
      print line
    }
    if (!have_eigen)
      print "Eigen was not found when bench/ was configured: no comparison (install libeigen3-dev and run again)."
  }
' "$sim_json"

# bench_proc2d, and the peak resident memory of the command-line program on a copy of the COSY.
echo
awk "$reader"'
  END {
    flush()
    one = time_of("proc2d_both_magnitude/1")
    all = time_of("proc2d_both_magnitude/0")
    fftw = time_of("fftw_chain")
    cores = what["proc2d_both_magnitude/0"]
    sub(/.* on /, "", cores)
    printf "%-44s %12s\n", "2D pipeline, cyclosporin COSY 1024 x 1024", "ms"
    printf "%-44s %12s\n", "both + magnitude, 1 thread", shown(one)
    printf "%-44s %12s  (1 thread/all %s)\n", "both + magnitude, all cores (" cores ")", shown(all), ratio(one, all)
    if (fftw != -2) {
      printf "%-44s %12s\n", "same chain over FFTW, 1 thread", shown(fftw)
      printf "%-44s %12s  %s\n", "ours/FFTW", "", "1 thread " ratio(one, fftw) ", all cores " ratio(all, fftw)
    } else print "FFTW was not found when bench/ was configured: no comparison (install libfftw3-dev and run again)."
    printf "%-44s %12s\n", "contour map, every second level", shown(time_of("contour_map/2"))
    printf "%-44s %12s\n", "contour map, every level", shown(time_of("contour_map/1"))
    printf "%-44s %12s\n", "printed 2D page (SVG, in memory)", shown(time_of("plot_2d_page"))
  }
' "$proc2d_json"
if [[ -x /usr/bin/time ]]; then
  copy="$(mktemp -d)"
  cp -r "$VT_ROOT/../shared/data/bruker/cyclosporin_cosy" "$copy/" && chmod -R u+w "$copy"
  /usr/bin/time -o "$copy/time.txt" -f "%M" "$build/veltrosan-cli" process "$copy/cyclosporin_cosy/1/ser" \
    --2d "both; magnitude" --no-autosave --settings "$copy/settings.ini" --workdir "$copy" >"$copy/out.txt" 2>/dev/null || true
  rss_kib=$(tail -n 1 "$copy/time.txt")
  # "2D matrices:       1024 x 1024 (F1 x F2): RR IR": rr, ri, ir and ii are SI1 x SI2 int32 each
  # while the pass runs.
  matrices=$(awk '/^2D matrices:/ { print $3 * $5 * 4 * 4 }' "$copy/out.txt")
  rm -rf "$copy"
  awk -v k="$rss_kib" -v m="${matrices:-0}" 'BEGIN {
    printf "%-44s %12.1f\n", "peak RSS of veltrosan-cli --2d \"both; magnitude\" (MiB)", k / 1024
    if (m > 0) printf "%-44s %12.1f  (RSS/matrices %.2f)\n", "rr, ri, ir, ii: 4 x SI1 x SI2 x 4 bytes (MiB)", m / 1048576, k * 1024 / m
  }'
else
  echo "/usr/bin/time is missing (apt-get install time): no peak memory figure."
fi
echo
echo "Exchange line shapes (dnmr3, mexico):"
grep '^BM_' "$build/bench_exchange.txt"

# A cold start of the command-line program: processing a 1D data set (em, ft, pk) beside only
# opening it, each the median of several runs, so that the ratio shows what processing adds to
# the start-up and the reading.
echo
copy="$(mktemp -d)"
cp -r "$VT_ROOT/../shared/data/bruker/cyclosporin_1h" "$copy/" && chmod -R u+w "$copy"
data="$copy/cyclosporin_1h/1/fid"
cli=("$build/veltrosan-cli")
common=(--settings "$copy/settings.ini" --workdir "$copy")
# median_ms COMMAND...: the median wall time in ms of 15 runs of COMMAND.
median_ms() {
  local runs=() i start end
  for i in $(seq 15); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    runs+=($(((end - start) / 1000)))
  done
  printf '%s\n' "${runs[@]}" | sort -n | awk '{ v[NR] = $1 } END { printf "%.2f", v[int((NR + 1) / 2)] / 1000 }'
}
info_ms=$(median_ms "${cli[@]}" info "$data" "${common[@]}")
efp_ms=$(median_ms "${cli[@]}" process "$data" --cmd efp --no-autosave "${common[@]}")
rm -rf "$copy"
awk -v i="$info_ms" -v e="$efp_ms" 'BEGIN {
  printf "%-44s %12s\n", "cold veltrosan-cli, cyclosporin 1H", "ms"
  printf "%-44s %12.2f\n", "info", i
  printf "%-44s %12.2f  (process/info %.2f)\n", "process --cmd efp", e, (i > 0 ? e / i : 0)
}'
