#!/usr/bin/env bash
# Instruction counts per pixel of one page decode (and encode) for each
# codec, under valgrind --tool=callgrind: figures that machine noise does
# not move. Only the timed calls are counted (zorbBench*), one per run.
#
#   bench/callgrind.sh [--build DIR] [--profile] CORPUS [PAGE...]
#
# Without pages it takes the first, the middle and the last page of the
# corpus. --profile also prints the ZORB decode's most expensive functions.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-bench
profile=0
while [[ $# -gt 0 ]]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --profile) profile=1; shift ;;
    -*) echo "callgrind.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[[ $# -ge 1 ]] || { echo "usage: bench/callgrind.sh [--build DIR] [--profile] CORPUS [PAGE...]" >&2; exit 2; }
corpus=$1; shift
bench=$build/bin/zorb_bench
[[ -x $bench ]] || { echo "callgrind.sh: $bench is not built" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "callgrind.sh: valgrind is not installed" >&2; exit 1; }

pages=("$@")
if [[ ${#pages[@]} -eq 0 ]]; then
  mapfile -t all < <(find "$corpus" -maxdepth 1 -name '*.pbm' -printf '%f\n' | sed 's/\.pbm$//' | LC_ALL=C sort)
  [[ ${#all[@]} -gt 0 ]] || { echo "callgrind.sh: no pages in $corpus" >&2; exit 1; }
  pages=("${all[0]}" "${all[$(( ${#all[@]} / 2 ))]}" "${all[$(( ${#all[@]} - 1 ))]}")
  mapfile -t pages < <(printf '%s\n' "${pages[@]}" | awk '!seen[$0]++')
fi

out=$(mktemp -d /tmp/zorb-callgrind-XXXXXX)
trap 'rm -rf "$out"' EXIT

# Instructions counted in one run: the "totals:" line of callgrind's output.
count() { # direction codec page
  local file=$out/$1.$2.$3
  local mode=--decode-only
  [[ $1 == encode ]] && mode=--encode-only
  valgrind --tool=callgrind --callgrind-out-file="$file" --collect-atstart=no \
    --toggle-collect="zorbBench${1^}*" "$bench" --only "$2" --runs 1 "$mode" --pages "$3" "$corpus" \
    >"$file.log" 2>&1 || { cat "$file.log" >&2; exit 1; }
  awk '/^totals:/ {print $2}' "$file"
}

pixels() { # page: width x height from the bench's own table
  "$bench" --only g4 --runs 1 --decode-only --pages "$1" "$corpus" |
    awk -F'|' -v p="$1" '$2 ~ " "p" " {split($3, s, "x"); print s[1] * s[2]; exit}'
}

for direction in decode encode; do
  echo
  echo "### Instructions per pixel, $direction (callgrind)"
  echo
  echo "| page | pixels | ZORB | G4 | JBIG | ZORB/G4 |"
  echo "|---|---:|---:|---:|---:|---:|"
  for page in "${pages[@]}"; do
    n=$(pixels "$page")
    z=$(count "$direction" zorb "$page")
    g=$(count "$direction" g4 "$page")
    j=$(count "$direction" jbig "$page")
    awk -v p="$page" -v n="$n" -v z="$z" -v g="$g" -v j="$j" \
      'BEGIN {printf "| %s | %d | %.3f | %.3f | %.3f | %.3f |\n", p, n, z / n, g / n, j / n, z / g}'
  done
done

if [[ $profile -eq 1 ]]; then
  page=${pages[0]}
  echo
  echo "### Where the ZORB decode of $page spends its instructions (callgrind)"
  for kind in inclusive self; do
    echo
    echo "$kind:"
    echo
    echo '```'
    inclusive=no; [[ $kind == inclusive ]] && inclusive=yes
    # The module's functions and the C library's fills; the harness's own
    # wrappers are left out.
    callgrind_annotate --inclusive=$inclusive "$out/decode.zorb.$page" 2>/dev/null |
      grep -E '^ *[0-9,]+ .*(libzorbflt|memset|memmove)' | sed -E 's/ \[[^]]*\]$//; s/\(zorb::DecoderState&[^)]*\)/(...)/' | head -14
    echo '```'
  done
fi
