#!/usr/bin/env bash
# Installs what is missing, builds and runs every test. The exit status is that of ctest.
# Usage: scripts/run-tests.sh [--sanitize]
#   --sanitize   build in build-asan/ with AddressSanitizer and UBSan (and link-time checks of the
#                one-definition rule), and test there
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build="$VT_ROOT/build"
cmake_args=()
for arg in "$@"; do
  case "$arg" in
    --sanitize)
      build="$VT_ROOT/build-asan"
      cmake_args=(-DVT_SANITIZE=ON -DVT_ODR_CHECK=ON)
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
vt_build "$build" "${cmake_args[@]}"

export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
exec ctest --test-dir "$build" --output-on-failure
