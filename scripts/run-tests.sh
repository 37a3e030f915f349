#!/usr/bin/env bash
# Installs what is missing, builds and runs every test. The exit status is that of ctest.
# Usage: scripts/run-tests.sh [--sanitize]
#   --sanitize   build in build-asan/ with AddressSanitizer and UBSan, and test there; first link
#                every library into one program with link-time optimisation (build-odr/), which
#                fails on two different types of one name
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build="$VT_ROOT/build"
cmake_args=()
odr_check=0
for arg in "$@"; do
  case "$arg" in
    --sanitize)
      build="$VT_ROOT/build-asan"
      cmake_args=(-DVT_SANITIZE=ON -DVT_ODR_CHECK=OFF)
      odr_check=1
      ;;
    -h | --help)
      echo "usage: $(basename "$0") [--sanitize]"
      exit 0
      ;;
    *)
      echo "usage: $(basename "$0") [--sanitize]" >&2
      exit 2
      ;;
  esac
done

vt_ensure_packages
if ((odr_check)); then
  # Every object of every library in one program, linked with link-time optimisation (no
  # optimisation otherwise: only the type comparison is wanted) so that two different types of
  # one name fail the build. Kept in its own folder: the flags differ from every other build.
  odr="$VT_ROOT/build-odr"
  mkdir -p "$odr"
  cmake -S "$VT_ROOT" -B "$odr" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 \
    -DVT_ODR_CHECK=ON -DVT_BUILD_TESTS=OFF >"$odr/configure.log" 2>&1 ||
    { cat "$odr/configure.log" >&2; vt_die "configure of the one-definition check failed"; }
  ninja -C "$odr" vt_odr_check >"$odr/build.log" 2>&1 ||
    { grep -B2 -A12 "One Definition Rule\|error" "$odr/build.log" | head -60 >&2; vt_die "one-definition check failed"; }
fi
vt_build "$build" "${cmake_args[@]}"

export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
exec ctest --test-dir "$build" --output-on-failure
