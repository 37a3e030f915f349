#!/usr/bin/env bash
# Builds the libFuzzer program (clang, AddressSanitizer + UBSan) in build-fuzz/ and runs every
# fuzz target for SECONDS each (default 60), or only the TARGETs named. Seeds: tests/fuzz/seeds
# and, where ../shared/data is beside the repository, pieces of the real data sets. A crash (an
# UndefinedBehaviorSanitizer report is one) is kept in build-fuzz/crashes/TARGET/; once fixed,
# copy it to tests/fuzz/regressions/TARGET/ so that every normal test run replays it.
# With --total, SECONDS is shared among the targets (at least one second each): a smoke run.
# With --jobs N, N targets run at a time (one per core for a long campaign).
# Each run's executions are added to build-fuzz/executions.tsv; --tally prints the sums per target.
# The targets write each input's files to a scratch folder under TMPDIR (default /dev/shm when it
# is writable: on disk the file system costs more than the parsing).
# Usage: scripts/fuzz.sh [--total] [--jobs N] [SECONDS] [TARGET...] | scripts/fuzz.sh --tally
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
usage="usage: $(basename "$0") [--total] [--jobs N] [SECONDS] [TARGET...] | --tally"
build="$VT_ROOT/build-fuzz"
tally="$build/executions.tsv"
total=0
jobs=1
while (($#)); do
  case "$1" in
    --total) total=1; shift ;;
    --jobs) [[ "${2:-}" =~ ^[1-9][0-9]*$ ]] || vt_die "$usage"; jobs="$2"; shift 2 ;;
    --tally)
      [[ -f "$tally" ]] || vt_die "no runs recorded yet ($tally)"
      awk -F'\t' '{ runs[$2] += $3; secs[$2] += $4; if ($5 != "ok") bad[$2]++ }
        END { for (t in runs) printf "%-16s %14d executions %8d s  %s\n", t, runs[t], secs[t], (t in bad) ? bad[t] " crashing run(s)" : "no crash" }' "$tally" | sort
      awk -F'\t' '{ all += $3 } END { printf "all targets: %d executions\n", all }' "$tally"
      exit 0 ;;
    *) break ;;
  esac
done
seconds="${1:-60}"
[[ "$seconds" =~ ^[0-9]+$ ]] || vt_die "$usage"
shift || true
if [[ -z "${TMPDIR:-}" && -d /dev/shm && -w /dev/shm ]]; then
  export TMPDIR=/dev/shm
fi

VT_PACKAGES+=(clang libclang-rt-14-dev)
vt_ensure_packages
mkdir -p "$build"
CXX=clang++ CC=clang cmake -S "$VT_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER=clang++ -DVT_FUZZ=ON -DVT_BUILD_TESTS=OFF >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log" >&2; vt_die "configure failed"; }
ninja -C "$build" vt_fuzz >"$build/build.log" 2>&1 || { tail -40 "$build/build.log" >&2; vt_die "build failed"; }

targets=("$@")
((${#targets[@]})) || mapfile -t targets < <(VT_FUZZ_TARGET=list "$build/vt_fuzz")
if ((total)); then
  seconds=$((seconds / ${#targets[@]}))
  ((seconds >= 1)) || seconds=1
fi

# Real data as seeds: the parameter files whole, the binary files cut to their first 64 KiB
# (LIMIT bytes when set: a JEOL Delta file points past a cut).
shared="$VT_ROOT/../shared/data"
sep=$'\n#####\n'
seed() {  # [LIMIT=BYTES] seed TARGET NAME FILE...  (the files joined by the separator)
  local dir="$build/corpus/$1" name="$2" first=1 f limit="${LIMIT:-65536}"
  shift 2
  mkdir -p "$dir"
  for f in "$@"; do [[ -f "$f" ]] || return 0; done
  {
    for f in "$@"; do
      ((first)) || printf '%s' "$sep"
      first=0
      head -c "$limit" "$f"
    done
  } >"$dir/$name"
}
if [[ -d "$shared/bruker" ]]; then
  a="$shared/bruker/aspirin-1h/1"
  c="$shared/bruker/cyclosporin_cosy/1"
  seed bruker_params aspirin "$a/acqus"
  seed bruker_params cosy "$c/acqus" "$c/acqu2s"
  seed bruker_fid aspirin "$a/acqus" "$a/fid"
  seed bruker_ser cosy "$c/acqus" "$c/acqu2s" "$c/ser"
  seed open_bruker aspirin "$a/acqus" "$a/pdata/1/procs" "$a/pdata/1/title" "$a/fid"
fi
for v in "$shared"/varian/*.fid; do
  if [[ -d "$v" ]]; then seed varian "$(basename "$v" .fid)" "$v/procpar" "$v/fid"; fi
done
for j in "$shared"/jcamp/*.*dx; do
  if [[ -f "$j" ]]; then seed jcamp "$(basename "$j")" "$j"; fi
done
for j in "$shared"/jeol/*.jdf; do
  if [[ -f "$j" ]]; then LIMIT=1048576 seed jeol_delta "$(basename "$j")" "$j"; fi
done
for t in "$shared"/tecmag/*.tnt; do
  if [[ -f "$t" ]]; then LIMIT=1048576 seed tecmag "$(basename "$t")" "$t"; fi
done

# run_target TARGET: one libFuzzer run; prints its line and records it in the tally.
run_target() {
  local t="$1" corpus="$build/corpus/$1" crashes="$build/crashes/$1" result runs
  mkdir -p "$corpus" "$crashes"
  local dict=() seeds=()
  [[ -f "$VT_ROOT/tests/fuzz/dict/$t.dict" ]] && dict=(-dict="$VT_ROOT/tests/fuzz/dict/$t.dict")
  [[ -d "$VT_ROOT/tests/fuzz/seeds/$t" ]] && seeds=("$VT_ROOT/tests/fuzz/seeds/$t")
  local log="$build/fuzz-$t.log"
  if VT_FUZZ_TARGET="$t" ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "$build/vt_fuzz" "$corpus" "${seeds[@]}" "${dict[@]}" \
    -max_total_time="$seconds" -max_len=1048576 -rss_limit_mb=2048 -timeout=60 \
    -artifact_prefix="$crashes/" -print_final_stats=1 >"$log" 2>&1; then
    result="ok"
  else
    result="CRASH (see $log and $crashes/)"
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  printf '%s\t%s\t%s\t%s\t%s\n' "$(date -u +%FT%TZ)" "$t" "${runs:-0}" "$seconds" "${result%% *}" >>"$tally"
  printf '%-16s %12s executions  %s\n' "$t" "${runs:-?}" "$result"
}

# Lane k of the --jobs lanes takes every jobs-th target from the k-th on.
lane() {
  local k="$1" i
  for ((i = k; i < ${#targets[@]}; i += jobs)); do run_target "${targets[i]}"; done
}
out="$build/lanes"
mkdir -p "$out"
rm -f "$out"/*.txt
for ((k = 0; k < jobs; ++k)); do lane "$k" >"$out/$k.txt" & done
wait
cat "$out"/*.txt
awk '{ n += $2 } / CRASH / { bad = 1 } END { printf "all targets: %d executions\n", n; exit bad }' "$out"/*.txt
