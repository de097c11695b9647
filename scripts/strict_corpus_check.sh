#!/usr/bin/env bash
# Encodes every page of the compression corpus with every option
# combination of `zorb encode` (pair modes 0, 1, 2, 256 and 65535; black bit
# 0, 1 and automatic; level-2 escapes 3, 6 and automatic; interpolation off,
# lossless and lossy where the pair mode has flag bits) and checks every file
# with the strict decode (zorb_strict_check): no step whose result is left
# to the decoder, and, unless lossy, the page's own pixels back.
#
#   scripts/strict_corpus_check.sh [--build DIR] [--jobs N] [CORPUS_DIR]
#
# Installs the packages it needs, builds DIR (default build, Release) when
# its tools are missing, and makes the corpus with bench/make_corpus.sh when
# CORPUS_DIR (default corpus/) holds no PBM page.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
jobs=4
while [[ $# -gt 0 && $1 == --* ]]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    *) echo "usage: scripts/strict_corpus_check.sh [--build DIR] [--jobs N] [CORPUS_DIR]" >&2; exit 2 ;;
  esac
done
corpus=${1:-corpus}

scripts/install-deps.sh
if [[ ! -x $build/bin/zorb || ! -x $build/bin/zorb_strict_check ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORB_WERROR=ON >/dev/null
  cmake --build "$build" -j "$jobs" --target zorb zorb_strict_check zorbflt >/dev/null
fi
if ! compgen -G "$corpus/*.pbm" >/dev/null; then
  bench/make_corpus.sh "$corpus"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

combinations=()
for pair in 0 1 2 256 65535; do
  for black in 0 1 auto; do
    for escape in 3 6 auto; do
      for interpolate in off lossless lossy; do
        [[ $pair -le 1 && $interpolate != off ]] && continue
        combinations+=("$pair $black $escape $interpolate")
      done
    done
  done
done

# check PAIR BLACK ESCAPE INTERPOLATE: one combination over the whole corpus;
# prints a line for each bad file.
check() {
  local pair=$1 black=$2 escape=$3 interpolate=$4
  local dir="$work/p$pair-b$black-e$escape-$interpolate"
  mkdir -p "$dir"
  local options=(--pair-mode "$pair" --black-bit "$black" --escape-bits "$escape" --interpolate "$interpolate")
  if ! "$build/bin/zorb" encode "${options[@]}" -j 1 "$corpus"/*.pbm -o "$dir/" >"$dir/log" 2>&1; then
    echo "zorb encode ${options[*]} failed:"; sed 's/^/  /' "$dir/log"
    return 0
  fi
  local page name
  for page in "$corpus"/*.pbm; do
    name=$(basename "$page" .pbm)
    if [[ $interpolate == lossy ]]; then
      "$build/bin/zorb_strict_check" "$dir/$name.zorb" || true
    else
      "$build/bin/zorb_strict_check" --expect "$page" "$dir/$name.zorb" || true
    fi | sed "s|^|${options[*]}: |"
  done
}
export -f check
export build corpus work

printf '%s\n' "${combinations[@]}" | xargs -P "$jobs" -L 1 bash -c 'check $0 $1 $2 $3' >"$work/report"
pages=$(compgen -G "$corpus/*.pbm" | wc -l)
if [[ -s $work/report ]]; then
  cat "$work/report"
  echo "strict corpus check: $(wc -l <"$work/report") problems in ${#combinations[@]} option combinations x $pages pages" >&2
  exit 1
fi
echo "strict corpus check: ${#combinations[@]} option combinations x $pages pages, every file strict"
