#!/usr/bin/env bash
# Times two builds of the filter module against each other over a corpus:
# rounds of `zorb_bench --decode-only`, the modules alternating round by
# round, each run pinned to one core, so that a busy machine slows both
# alike. Prints each round's ZORB/G4 ratio and, per module, the mean and
# the best ratio and the mean decode time, then the median over rounds of
# B's ratio over A's. A runs first in every round: swap the two modules for
# a run in the other order.
#
#   bench/ab_time.sh [--build DIR] [--rounds N] [--cpu K] A.so B.so CORPUS
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-bench
rounds=8
cpu=
while [[ $# -gt 0 ]]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --cpu) cpu=$2; shift 2 ;;
    -*) echo "ab_time.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[[ $# -eq 3 ]] || { echo "usage: bench/ab_time.sh [--build DIR] [--rounds N] [--cpu K] A.so B.so CORPUS" >&2; exit 2; }
bench=$build/bin/zorb_bench
[[ -x $bench ]] || { echo "ab_time.sh: $bench is not built" >&2; exit 1; }
pin=()
if [[ -n $cpu ]] && command -v taskset >/dev/null; then pin=(taskset -c "$cpu"); fi

run() { # module: "zorb_ms g4_ms" of the all-pages row
  "${pin[@]}" "$bench" --decode-only --runs 5 --module "$1" "$3" 2>&1 |
    awk -F'|' '/all pages/ {gsub(/ /, "", $8); gsub(/ /, "", $9); print $8, $9}'
}
results=$(mktemp)
trap 'rm -f "$results"' EXIT
for ((r = 1; r <= rounds; r++)); do
  for side in A B; do
    module=$1; [[ $side == B ]] && module=$2
    read -r z g < <(run "$module" "$side" "$3")
    echo "$side $z $g" >>"$results"
    awk -v s="$side" -v r="$r" -v z="$z" -v g="$g" 'BEGIN {printf "round %d %s: ZORB %.3f ms, G4 %.3f ms, ratio %.3f\n", r, s, z, g, z / g}'
  done
done
# The paired figure: each round's B ratio over its A ratio, so that a slow
# phase of the machine, which both sides of a round share, cancels; the
# median over rounds is the least moved by a phase that changes within one.
awk -v a="$1" -v b="$2" '
  {n[$1]++; sum[$1] += $2 / $3; ms[$1] += $2; if (!($1 in best) || $2 / $3 < best[$1]) best[$1] = $2 / $3
   if ($1 == "A") ratioA = $2 / $3; else paired[++rounds] = ($2 / $3) / ratioA}
  END {
    printf "A %s: mean ratio %.3f, best %.3f, mean %.3f ms\n", a, sum["A"] / n["A"], best["A"], ms["A"] / n["A"]
    printf "B %s: mean ratio %.3f, best %.3f, mean %.3f ms\n", b, sum["B"] / n["B"], best["B"], ms["B"] / n["B"]
    printf "B/A in mean time: %.3f\n", (ms["B"] / n["B"]) / (ms["A"] / n["A"])
    for (i = 2; i <= rounds; i++)
      for (j = i; j > 1 && paired[j - 1] > paired[j]; j--) { t = paired[j]; paired[j] = paired[j - 1]; paired[j - 1] = t }
    median = rounds % 2 ? paired[(rounds + 1) / 2] : (paired[rounds / 2] + paired[rounds / 2 + 1]) / 2
    printf "B/A in ratio, median over %d rounds: %.4f (lowest %.4f, highest %.4f)\n", rounds, median, paired[1], paired[rounds]
  }' "$results"
