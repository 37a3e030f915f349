#!/usr/bin/env bash
# Kills the command-line program at random moments while it saves processed data, and checks
# after every kill that the folder holds one whole generation (1D_par's check line matches
# 1D_real and 1D_imag) or a set the reader refuses, and no temporary file of a dead process.
# Usage: scripts/kill-save-loop.sh [KILLS] [SI]     (defaults: 200 kills, SI 1048576)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
kills="${1:-200}"
si="${2:-1048576}"
cli="$VT_ROOT/build/veltrosan-cli"
[[ -x "$cli" ]] || vt_die "build first: $cli is missing"
data="$VT_ROOT/../shared/data/bruker/aspirin-1h"
[[ -d "$data" ]] || vt_die "no test data at $data"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -r "$data" "$work/set"
fid="$work/set/1/fid"
"$cli" process "$fid" --param "si=$si" --cmd "ef" >/dev/null 2>&1 || vt_die "a first save failed"

whole=0 mixed=0 stale=0
for ((k = 1; k <= kills; k++)); do
  # Alternate the size so that consecutive generations differ.
  size=$((k % 2 ? si : si / 2))
  "$cli" process "$fid" --param "si=$size" --cmd "ef" >/dev/null 2>&1 &
  pid=$!
  sleep "0.$(printf '%03d' $((RANDOM % 400)))"
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  verdict="$(python3 - "$work/set/1" <<'PY'
import os, sys, zlib
d = sys.argv[1]
par = open(os.path.join(d, "1D_par"), "rb").read().decode("latin-1")
check = [l for l in par.splitlines() if l.startswith("check")]
if not check:
    print("mixed"); sys.exit()
t = check[0].split()[2:]
ok = True
for name, size, crc in zip(t[0::3], t[1::3], t[2::3]):
    b = open(os.path.join(d, name), "rb").read()
    ok = ok and len(b) == int(size) and "%08x" % zlib.crc32(b) == crc
print("whole" if ok else "refused")
PY
)"
  case "$verdict" in
    whole) whole=$((whole + 1)) ;;
    refused) ;;  # the reader names the mismatch and shows the raw FID
    *) mixed=$((mixed + 1)) ;;
  esac
  for f in "$work/set/1/"*.tmp*; do
    [[ -e "$f" ]] || continue
    [[ "${f##*.tmp}" == "$pid" ]] && stale=$((stale + 1))
  done
done
# One more save cleans up what the killed ones left.
"$cli" process "$fid" --param "si=$si" --cmd "ef" >/dev/null 2>&1 || vt_die "the last save failed"
left=$(find "$work/set/1" -maxdepth 1 -name '*.tmp*' | wc -l)
echo "kills: $kills  whole generations: $whole  refused sets: $((kills - whole - mixed))  mixed: $mixed"
echo "temporary files left by a kill: $stale  after the next save: $left"
((mixed == 0 && left == 0))
