#!/usr/bin/env bash
# Installs what is missing, builds, writes the built-in example data set, opens it and processes it
# (em + ft + pk), printing the parameter records and a summary of the spectrum.
# Usage: scripts/run-example.sh [DIR]   (DIR defaults to example-data/ in the repository)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

case "${1:-}" in
  -h | --help)
    echo "usage: $(basename "$0") [DIR]"
    exit 0
    ;;
esac
dir="${1:-$VT_ROOT/example-data}"

vt_ensure_packages
vt_build "$VT_ROOT/build"

cli="$VT_ROOT/build/veltrosan-cli"
"$cli" example "$dir"
# Bruker explicitly, whatever the "Data Format" setting says; work files go beside the data.
"$cli" info "$dir/1/fid" --format bruker --workdir "$dir"
echo
echo "Processing with \"efp\" (em + ft + pk):"
"$cli" process "$dir/1/fid" --cmd "efp" --format bruker --workdir "$dir"
