#!/usr/bin/env bash
# Installs what is missing, builds, writes the built-in example data set, opens it, processes it
# (em + ft + pk, automatic phasing, automatic baseline) and picks its peaks, printing the parameter
# records, a summary of the spectrum and the peak list (also written to DIR/peaks.lst), and writes
# the printed page of the spectrum to DIR/plot.svg.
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
echo "Processing with \"efp; apk; fabs\" (em + ft + pk, automatic phasing, automatic baseline), picking peaks:"
"$cli" process "$dir/1/fid" --cmd "efp; apk; fabs" --pick --peaks "$dir/peaks.lst" \
  --title "ethyl 4-aminobenzoate in CDCl3" --plot "$dir/plot.svg" --format bruker --workdir "$dir"
echo
echo "Peak list written to $dir/peaks.lst, plot (A4 landscape SVG) to $dir/plot.svg"
