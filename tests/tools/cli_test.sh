#!/usr/bin/env bash
# zorb as a user runs it: formats both ways, batches with failures, exit
# codes, progress on a terminal only, stdin/stdout, the row trace, and help
# that the man page covers.
# usage: cli_test.sh ZORB SOURCE_DIR
set -euo pipefail
zorb=$1 source=$2
# shellcheck source=shell_checks.sh
. "$(cd "$(dirname "$0")" && pwd)/shell_checks.sh"

# A 29 x 9 picture: a frame, a diagonal and a block, odd width.
awk 'BEGIN { w = 29; h = 9; print "P1"; print w, h;
  for (y = 0; y < h; y++) { line = "";
    for (x = 0; x < w; x++) line = line ((x == 0 || y == 0 || x == w - 1 || y == h - 1 || x == 3 * y || (x > 20 && y > 4)) ? "1 " : "0 ");
    print line } }' > picture.pbm
"$zorb" encode picture.pbm -o picture.zorb
"$zorb" decode picture.zorb -o reference.pbm
cmp <(tail -c +"$(( $(head -2 reference.pbm | wc -c) + 1 ))" reference.pbm) \
    <("$zorb" decode picture.zorb -o - | tail -c +"$(( $(head -2 reference.pbm | wc -c) + 1 ))") ||
  fail "decode to stdout differs from decode to a file"

# ---- formats both ways: each output format, read back by encode ------------
for format in png pbm tiff; do
  expect_exit 0 "$zorb" decode picture.zorb -o "picture.$format"
  expect_exit 0 "$zorb" encode "picture.$format" -o "again-$format.zorb"
  expect_exit 0 "$zorb" decode "again-$format.zorb" -o "again-$format.pbm"
  cmp -s reference.pbm "again-$format.pbm" || fail "$format: decode then encode changed the picture"
done
head -c 8 picture.png | od -An -tx1 | grep -q '89 50 4e 47' || fail "picture.png is not a PNG"
head -c 4 picture.tiff | od -An -c | grep -q 'I   I   \*' || fail "picture.tiff is not a TIFF"
# --format wins over the extension; an unknown extension needs --format.
expect_exit 0 "$zorb" decode picture.zorb -o forced.img --format tiff
head -c 2 forced.img | grep -q II || fail "--format tiff did not write a TIFF"
expect_exit 2 "$zorb" decode picture.zorb -o picture.jpg
grep -q -- '--format' err.txt || fail "an unknown extension does not suggest --format: $(cat err.txt)"

# ---- greyscale input needs --threshold ------------------------------------
printf 'P2\n4 1\n255\n0 90 160 255\n' > grey.pgm
expect_exit 1 "$zorb" encode grey.pgm -o grey.zorb
[[ $(wc -l < err.txt) -eq 1 ]] && grep -q 'grey.pgm: .*--threshold' err.txt || fail "grey input: $(cat err.txt)"
[[ ! -e grey.zorb ]] || fail "a refused input left an output"
expect_exit 0 "$zorb" encode --threshold 100 grey.pgm -o grey.zorb
"$zorb" decode grey.zorb -o - --format pbm | tail -c 1 | od -An -tx1 | grep -q 'c0' || fail "threshold 100 of 0 90 160 255 is not black black white white"
expect_exit 2 "$zorb" encode --threshold 0 grey.pgm -o grey.zorb
expect_exit 2 "$zorb" encode --threshold 256 grey.pgm -o grey.zorb
# stdin in, stdout out, both ways.
"$zorb" encode - -o - < picture.pbm > piped.zorb
"$zorb" decode - -o piped.pbm < piped.zorb
cmp -s reference.pbm piped.pbm || fail "encode and decode through stdin and stdout changed the picture"
expect_exit 1 "$zorb" decode - -o nothing.png < picture.pbm
grep -q '^-: not a ZORB file$' err.txt || fail "decode of a PBM on stdin: $(cat err.txt)"

# ---- batches: parallel, going past failures, one line each ----------------
mkdir in
for i in 1 2 3 4 5 6; do cp picture.zorb "in/page$i.zorb"; done
head -c 20 picture.zorb > in/short.zorb
{ head -c 24 picture.zorb; printf '\377\377\377\377\377\377\377\377'; } > in/corrupt.zorb
expect_exit 1 "$zorb" decode in/*.zorb in/missing.zorb -o out/ -j 3 --format tiff
[[ $(wc -l < err.txt) -eq 3 ]] || fail "a batch with three bad files printed: $(cat err.txt)"
grep -q '^in/short.zorb: not a ZORB file$' err.txt || fail "short file: $(cat err.txt)"
grep -q '^in/corrupt.zorb: invalid data after ' err.txt || fail "corrupt file: $(cat err.txt)"
grep -q '^in/missing.zorb: No such file or directory$' err.txt || fail "missing file: $(cat err.txt)"
for i in 1 2 3 4 5 6; do
  "$zorb" encode "out/page$i.tif" -o - | cmp -s - picture.zorb || fail "out/page$i.tif is not the picture"
done
[[ $(ls out | wc -l) -eq 6 ]] || fail "the batch left other files: $(ls out)"
# Encode a mixed batch back, in one directory; the default format of a
# directory is PNG.
expect_exit 0 "$zorb" decode in/page1.zorb in/page2.zorb -o pngs/
[[ -f pngs/page1.png && -f pngs/page2.png ]] || fail "decode into a directory: $(ls pngs)"
cp picture.pbm out/page7.pbm
cp grey.pgm out/grey.pgm
expect_exit 1 "$zorb" encode out/page1.tif pngs/page2.png out/page7.pbm out/grey.pgm -o encoded/
[[ $(wc -l < err.txt) -eq 1 ]] && grep -q '^out/grey.pgm: ' err.txt || fail "encode batch errors: $(cat err.txt)"
for name in page1 page2 page7; do
  cmp -s "encoded/$name.zorb" picture.zorb || fail "encoded/$name.zorb is not the picture's encoding"
done
[[ ! -e encoded/grey.zorb ]] || fail "the refused input has an output"

# An output that cannot be written is named in its message.
expect_exit 1 "$zorb" decode picture.zorb -o no-such-dir/picture.png
grep -qx 'no-such-dir/picture.png: No such file or directory' err.txt || fail "unwritable output: $(cat err.txt)"

# '--' ends the options, for file names that start with '-'.
cp picture.pbm ./-dash.pbm
expect_exit 0 "$zorb" encode -o dash.zorb -- -dash.pbm
expect_exit 0 "$zorb" decode -o dash.pbm -- dash.zorb
cmp -s reference.pbm dash.pbm || fail "'--' conversions changed the picture"

# ---- the GNU spellings of options ------------------------------------------
expect_exit 0 "$zorb" encode -ognu-short.zorb picture.pbm
expect_exit 0 "$zorb" encode --output=gnu-long.zorb --pair-mode=1 --black-bit=auto picture.pbm
expect_exit 0 "$zorb" encode picture.pbm --out gnu-abbrev.zorb -j1
for name in gnu-short gnu-long gnu-abbrev; do
  cmp -s "$name.zorb" picture.zorb || fail "$name: the same options spelled otherwise encoded otherwise"
done
expect_exit 0 "$zorb" decode --format=tiff -ognu.img -- picture.zorb
head -c 2 gnu.img | grep -q II || fail "--format=tiff -oFILE did not write a TIFF"

# ---- usage errors exit 2 with one line, and convert nothing ----------------
while IFS='|' read -r name arguments; do
  read -ra args <<< "$arguments"
  expect_exit 2 "$zorb" "${args[@]}"
  [[ $(wc -l < err.txt) -eq 1 && ! -s out.txt ]] || fail "$name: not one line on stderr: $(cat err.txt out.txt)"
done <<'CASES'
no command|
unknown command|frobnicate
decode without output|decode picture.zorb
decode unknown option|decode --fast picture.zorb -o x.png
decode bad format|decode picture.zorb -o x.png --format gif
decode bad jobs|decode picture.zorb -o dir -j 0
decode jobs not a number|decode picture.zorb -o dir -j many
trace of two files|decode --trace picture.zorb picture.zorb
two inputs to stdout|decode picture.zorb picture.zorb -o -
one basename twice|decode in/page1.zorb out/../in/page1.zorb -o twice
encode bad jobs|encode picture.pbm -o x.zorb --jobs -1
info unknown option|info --fast picture.zorb
stdin among other inputs|decode - picture.zorb -o dir
encode stdin among other inputs|encode - picture.pbm -o dir
trace to stdout|decode --trace picture.zorb -o -
unknown option of zorb|--frobnicate info picture.zorb
option value missing|decode picture.zorb --output
flag given a value|decode --trace=yes picture.zorb
encode without output|encode picture.pbm
encode without input|encode -o x.zorb
encode bad pair mode|encode --pair-mode=65536 picture.pbm -o x.zorb
encode bad choice|encode --interpolate=some picture.pbm -o x.zorb
CASES
[[ ! -e twice ]] || fail "a usage error created the output directory"

# ---- progress: on a terminal only -------------------------------------------
# The second input is a pipe that gets its image only after a second, so the
# work lasts longer than the bar's delay however fast the machine is.
progress_run() { # progress_run OUTPUT_DIR COMMAND-PREFIX...: encodes picture.pbm and slow.pbm
  local dir=$1
  shift
  rm -f slow.pbm && mkfifo slow.pbm
  ( sleep 1; cat picture.pbm > slow.pbm ) &
  "$@" "'$zorb' encode picture.pbm slow.pbm -o $dir/ -j 1"
  wait
}
progress_run quiet bash -c 2> quiet.txt
[[ ! -s quiet.txt ]] || fail "progress or noise on a stderr that is not a terminal: $(od -c quiet.txt | head -2)"
progress_run loud script -qec > terminal.txt
grep -q '] 2/2 files' terminal.txt || fail "no progress bar on a terminal: $(od -c terminal.txt | head -3)"
cmp -s loud/slow.zorb picture.zorb || fail "the batch on a terminal did not finish"

# ---- the row trace stays exactly as it is ---------------------------------
printf 'ZORB\0\0\0\0\0\0\0\0\0\0\0\0\10\0\2\0\1\0\0\0\344\070\220\043\150' > two-rows.zorb
[[ $("$zorb" decode --trace two-rows.zorb) == $'row 0 flags 7 f0000000\nrow 1 flags 11 fb000000\nresult 1' ]] ||
  fail "trace: $("$zorb" decode --trace two-rows.zorb)"
[[ $("$zorb" decode --trace --bytes-per-line 1 --height 1 two-rows.zorb) == $'row 0 flags 7 f0\nresult 1' ]] ||
  fail "trace with overrides: $("$zorb" decode --trace --bytes-per-line 1 --height 1 two-rows.zorb)"

# ---- help lists every option, and the man page covers each --------------------
manual=$(sed 's/\\-/-/g; s/\\f[BIRP]//g' "$source/docs/zorb.1")
for command in "" info decode encode; do
  expect_exit 0 "$zorb" $command --help
  [[ -s out.txt ]] || fail "zorb $command --help printed nothing"
  for option in $(grep -oE '(^|[ ,])--?[a-z][a-z-]*' out.txt | tr -d ' ,' | sort -u); do
    grep -qe "$option" <<< "$manual" || fail "zorb $command --help lists $option, which zorb(1) does not describe"
  done
done

[[ $("$zorb" --version) =~ ^zorb\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "zorb --version: $("$zorb" --version)"

finish "zorb command line"
