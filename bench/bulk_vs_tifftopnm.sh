#!/usr/bin/env bash
# Bulk conversion, as an archive would run it: pages per second for
# `zorb decode -j N` (ZORB to PBM) against netpbm's tifftopnm run N at a
# time by xargs -P (the same pages as CCITT G4 TIFF to PBM), at 1, 2 and
# all cores. Each page of the corpus is copied COPIES times so that a run
# lasts long enough to time; each figure is the best of three runs.
#
#   bench/bulk_vs_tifftopnm.sh [--build DIR] [--corpus DIR] [--copies N]
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-bench
corpus=${ZORB_CORPUS:-corpus}
copies=8
while [[ $# -gt 0 ]]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --corpus) corpus=$2; shift 2 ;;
    --copies) copies=$2; shift 2 ;;
    *) echo "usage: bench/bulk_vs_tifftopnm.sh [--build DIR] [--corpus DIR] [--copies N]" >&2; exit 2 ;;
  esac
done
tool=$build/bin/zorb
[[ -x $tool ]] || { echo "bulk_vs_tifftopnm.sh: build $tool first (bench/run.sh does)" >&2; exit 1; }
command -v tifftopnm >/dev/null || { echo "bulk_vs_tifftopnm.sh: needs tifftopnm (Debian's netpbm)" >&2; exit 1; }
compgen -G "$corpus/*.pbm" >/dev/null || { echo "bulk_vs_tifftopnm.sh: no corpus in $corpus" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/zorb" "$work/tiff"
for page in "$corpus"/*.pbm; do
  name=$(basename "$page" .pbm)
  "$tool" encode "$page" -o "$work/zorb/$name-1.zorb"
  "$tool" decode "$work/zorb/$name-1.zorb" -o "$work/tiff/$name-1.tif"
  for ((c = 2; c <= copies; c++)); do
    cp "$work/zorb/$name-1.zorb" "$work/zorb/$name-$c.zorb"
    cp "$work/tiff/$name-1.tif" "$work/tiff/$name-$c.tif"
  done
done
pages=$(find "$work/zorb" -name '*.zorb' | wc -l)

# best SECONDS of three runs of a command
best() {
  local best_ns=0
  for _ in 1 2 3; do
    rm -rf "$work/out"; mkdir -p "$work/out"
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    local ns=$((end - start))
    if [[ $best_ns -eq 0 || $ns -lt $best_ns ]]; then best_ns=$ns; fi
  done
  echo "$best_ns"
}
rate() { awk -v n="$pages" -v ns="$1" 'BEGIN { printf "%.0f", n / (ns / 1e9) }'; }

tifftopnm_all() { # jobs
  find "$work/tiff" -name '*.tif' -print0 |
    xargs -0 -P "$1" -I{} sh -c 'tifftopnm -quiet "$1" > "$2/$(basename "$1" .tif).pbm"' sh {} "$work/out"
}

echo "Bulk conversion of $pages pages ($copies copies of each corpus page) to PBM, best of 3:"
echo
echo "| jobs | zorb decode -j N | tifftopnm, xargs -P N | zorb faster by |"
echo "|---:|---:|---:|---:|"
for jobs in 1 2 "$(nproc)"; do
  z=$(best "$tool" decode -j "$jobs" --format pbm -o "$work/out/" "$work"/zorb/*.zorb)
  t=$(best tifftopnm_all "$jobs")
  echo "| $jobs | $(rate "$z") pages/s | $(rate "$t") pages/s | $(awk -v a="$t" -v b="$z" 'BEGIN { printf "%.2f", a / b }') × |"
done
