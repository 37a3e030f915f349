#!/usr/bin/env bash
# Builds the benchmarks in build-bench/ (Release), runs them with JSON output and prints a table:
# our FFT, the whole em + ft + pk chain and, when FFTW was found at configure time, FFTW's in-place
# complex FFT with the ratios against it.
# Usage: bench/run-bench.sh [benchmark options, e.g. --benchmark_repetitions=5]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

build="$VT_ROOT/build-bench"
json="$build/bench_proc1d.json"

vt_ensure_packages
vt_build "$build" -DVT_BUILD_BENCH=ON -DVT_BUILD_TESTS=OFF

echo "Running bench_proc1d (results in ${json#"$VT_ROOT"/}) ..." >&2
"$build/bench/bench_proc1d" --benchmark_out="$json" --benchmark_out_format=json "$@" >"$build/bench_proc1d.txt" 2>&1 ||
  { cat "$build/bench_proc1d.txt" >&2; vt_die "bench_proc1d failed"; }

# The JSON of Google Benchmark has one field per line, so awk is enough. With repetitions the
# median is taken; a benchmark that reported an error shows as "error".
awk '
  function unquote(s) { gsub(/^[^:]*:[ \t]*/, "", s); gsub(/[",]/, "", s); gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
  function flush() {
    if (name == "") return
    if (agg == "median" || (agg == "" && !(name in from_median))) {
      scale = unit == "ns" ? 1e-6 : unit == "us" ? 1e-3 : unit == "s" ? 1e3 : 1
      ms[name] = failed ? -1 : time * scale
      if (agg == "median") from_median[name] = 1
    }
    name = ""; agg = ""; time = 0; unit = "ns"; failed = 0
  }
  /"fftw":/            { fftw = unquote($0) }
  /"name":/            { flush(); name = unquote($0); sub(/_(mean|median|stddev|cv)$/, "", name) }
  /"aggregate_name":/  { agg = unquote($0) }
  /"real_time":/       { time = unquote($0) + 0 }
  /"time_unit":/       { unit = unquote($0) }
  /"error_occurred":/  { failed = unquote($0) == "true" }
  END {
    flush()
    have_fftw = (fftw == "found")
    split("16384 65536 262144", sizes, " ")
    if (have_fftw)
      printf "%10s %14s %16s %14s %12s %11s\n", "points", "our FFT ms", "em+ft+pk ms", "FFTW ms", "chain/FFTW", "FFT/FFTW"
    else
      printf "%10s %14s %16s\n", "points", "our FFT ms", "em+ft+pk ms"
    for (i = 1; i <= 3; ++i) {
      n = sizes[i]
      f = ("fft_inplace/" n) in ms ? ms["fft_inplace/" n] : -2
      c = ("em_ft_pk/" n) in ms ? ms["em_ft_pk/" n] : -2
      line = sprintf("%10s %14s %16s", n, shown(f), shown(c))
      if (have_fftw) {
        w = ("fftw_inplace/" n) in ms ? ms["fftw_inplace/" n] : -2
        line = line sprintf(" %14s %12s %11s", shown(w), ratio(c, w), ratio(f, w))
      }
      print line
    }
    if (!have_fftw)
      print "FFTW was not found when bench/ was configured: no comparison (install libfftw3-dev and run again)."
  }
  function shown(v) { return v == -1 ? "error" : v == -2 ? "-" : sprintf("%.3f", v) }
  function ratio(a, b) { return (a < 0 || b <= 0) ? "-" : sprintf("%.2f", a / b) }
' "$json"
