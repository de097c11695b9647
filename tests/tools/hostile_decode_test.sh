#!/usr/bin/env bash
# Small hostile files and command lines for zorb decode, under a 1 GiB cap
# of address space (less than two copies of the largest bitmap, 512 MiB):
# each either fails alone with one line (never an abort, never a blown cap)
# or decodes holding a few rows, whatever the height.
# usage: hostile_decode_test.sh ZORB DATA_DIR
set -euo pipefail
zorb=$1 data=$2
# shellcheck source=shell_checks.sh
. "$(cd "$(dirname "$0")" && pwd)/shell_checks.sh"
ulimit -v $((1024 * 1024)) # KiB

# A valid 223-byte file of a blank 65535 x 65535 page, and headers alone
# that declare large images (width and height at bytes 16-19, then pair
# mode 1).
cp "$data/blank-65535x65535.zorb" big.zorb
header() { printf 'ZORB\0\0\0\0\0\0\0\0\0\0\0\0'"$1"'\1\0\0\0'; }
header '\377\377\377\377' > huge-header.zorb
{ header '\377\377\377\377'; printf '\0\0\0\0'; } > huge-28.zorb
printf 'P1\n9 3\n1 0 0 0 0 0 0 0 1\n0 1 1 1 1 1 1 1 0\n1 0 1 0 1 0 1 0 1\n' > page.pbm
"$zorb" encode page.pbm -o page.zorb
all='--max-pixels 4294967296'

# name | exit | stderr pattern ('' for none) | arguments of zorb decode (stdin: big.zorb)
while IFS='|' read -r name code pattern arguments; do
  read -ra args <<< "$arguments"
  status=0
  "$zorb" decode "${args[@]}" < big.zorb > out.txt 2> err.txt || status=$?
  [[ $status -eq $code ]] || fail "$name: exit $status, not $code: $(head -3 err.txt)"
  if [[ -n $pattern ]]; then
    [[ $(wc -l < err.txt) -eq 1 ]] && grep -q -- "$pattern" err.txt || fail "$name: $(head -3 err.txt)"
  fi
done <<CASES
65535^2 refused by the default limit|1|more than --max-pixels 1073741824|big.zorb -o big.png
65535^2 to PBM|0||$all big.zorb -o /dev/null --format pbm
65535^2 to PNG|0||$all big.zorb -o /dev/null --format png
65535^2 to TIFF|0||$all big.zorb -o /dev/null --format tiff
65535^2 to stdout|0||$all big.zorb -o - --format pbm
65535^2 on stdin|0||$all - -o /dev/null --format pbm
a header of 65535^2 alone|1|invalid data after|$all huge-header.zorb -o huge.png
28 bytes declaring 65535^2|1|invalid data after|$all huge-28.zorb -o huge.tif
trace of a billion rows|1|invalid data after|--trace --height 1000000000 page.zorb
trace of the longest rows|1|out of memory|--trace --bytes-per-line 4000000000 page.zorb
the widest row|1|out of memory|$all --width 4294967295 --height 1 page.zorb -o wide.pbm
the longest bytesPerLine|1|out of memory|--bytes-per-line 4294967295 page.zorb -o long.pbm
a billion rows to an image|1|more than --max-pixels|--height 1000000000 page.zorb -o tall.pbm
CASES
[[ -z $(find . -name '*.tmp.*' -o -name 'huge.*' -o -name 'wide.*' -o -name 'long.*' -o -name 'tall.*' -o -name 'big.png') ]] ||
  fail "failed decodes left files: $(ls)"

# One bomb in a batch fails alone; the others are written.
mkdir batch
cp page.zorb batch/a.zorb
cp huge-header.zorb batch/b.zorb
cp page.zorb batch/c.zorb
status=0
"$zorb" decode $all batch/*.zorb -o out/ --format pbm 2> err.txt || status=$?
[[ $status -eq 1 && $(wc -l < err.txt) -eq 1 ]] && grep -q '^batch/b.zorb: ' err.txt || fail "batch: exit $status: $(cat err.txt)"
[[ -f out/a.pbm && -f out/c.pbm && ! -e out/b.pbm ]] || fail "batch outputs: $(ls out)"

finish "zorb hostile decodes"
