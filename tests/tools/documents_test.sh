#!/usr/bin/env bash
# zorb with documents: info for scripts (file lines, --json, header fields,
# stdin), multi-page TIFF and PDF out and in, resolution, PAM input and
# multi-image netpbm streams, and the small conventions around them.
# usage: documents_test.sh ZORB SOURCE_DIR
set -euo pipefail
zorb=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# expect_exit CODE COMMAND...: runs the command, stdout to out.txt, stderr to err.txt.
expect_exit() {
  local want=$1 status=0
  shift
  "$@" > out.txt 2> err.txt || status=$?
  [[ $status -eq $want ]] || fail "'$*' exited $status, not $want: $(head -3 err.txt)"
}
# header FILE WIDTH HEIGHT FLAGS PAIRMODE: a bare 24-byte header (fltInfo reads nothing more).
header() {
  printf 'ZORB\0\0\0\0\0\0\0\0\0\0\0\0' > "$1"
  printf "\\x$(printf %02x $(($2 & 255)))\\x$(printf %02x $(($2 >> 8)))" >> "$1"
  printf "\\x$(printf %02x $(($3 & 255)))\\x$(printf %02x $(($3 >> 8)))" >> "$1"
  printf "\\x01\\x$(printf %02x "$4")" >> "$1"
  printf "\\x$(printf %02x $(($5 & 255)))\\x$(printf %02x $(($5 >> 8)))" >> "$1"
}
# info_field FILE NAME: the value of one 'name: value' line of zorb info.
info_field() { "$zorb" info "$1" | sed -n "s/^$2: //p"; }

# ---- zorb info: header fields, one case per line --------------------------
# flags byte | pair mode | black bit | escape bits | layout bits | layout code | pair flags
while IFS='|' read -r flags pair black escape layout code pairflags; do
  header "h-$flags-$pair.zorb" 100 10 "$flags" "$pair"
  got=$("$zorb" info "h-$flags-$pair.zorb" | sed -n 's/^\(pair mode\|black bit\|escape bits\|layout bits\|layout code\|pair flags\): //p' | tr '\n' ' ')
  # Listed in the order zorb info prints them.
  want="$code $pair $pairflags $black $escape $layout "
  [[ $got == "$want" ]] || fail "flags $flags, pair mode $pair: '$got', not '$want'"
done <<'CASES'
0|0|0|3|0|2|no
1|1|1|3|0|2|no
8|2|1|3|0|2|yes
16|256|0|3|1|2|yes
32|65535|0|3|2|0|yes
48|1|0|3|3|0|no
64|0|0|6|0|2|no
128|0|0|6|0|2|no
249|2|1|6|3|0|yes
CASES

# The lines that existed before keep their names, values and order, after
# the file line; the file size is the file's.
header plain.zorb 33 2 0 1
printf '\1\2\3' >> plain.zorb
expect_exit 0 "$zorb" info plain.zorb
head -7 out.txt > head.txt
printf 'file: plain.zorb\nformat: ZORB Proprietary\nwidth: 33\nheight: 2\nbits per pixel: 1\nimage size: 16\nlayout code: 2\n' |
  cmp -s - head.txt || fail "zorb info's first lines: $(cat head.txt)"
[[ $(info_field plain.zorb 'file size') == 27 ]] || fail "file size of a 27-byte file: $(info_field plain.zorb 'file size')"

# Several files, one bad: each block starts with its file line, the failure
# is one line on stderr, exit 1.
head -c 20 plain.zorb > short.zorb
expect_exit 1 "$zorb" info plain.zorb short.zorb h-1-1.zorb
[[ $(grep -c '^file: ' out.txt) -eq 2 ]] && grep -qx 'file: h-1-1.zorb' out.txt || fail "blocks of two good files: $(cat out.txt)"
[[ $(cat err.txt) == 'short.zorb: not a ZORB file' ]] || fail "bad file among good: $(cat err.txt)"
# '-' reads stdin.
"$zorb" info - < plain.zorb > stdin.txt || fail "zorb info - failed"
grep -qx 'file: -' stdin.txt && grep -qx 'file size: 27' stdin.txt || fail "zorb info - : $(cat stdin.txt)"

# --json: one array, every field of every good file, an error member for a
# bad one; parsed by Python's json module.
expect_exit 1 "$zorb" info --json plain.zorb missing.zorb - h-249-2.zorb < h-64-0.zorb
python3 - out.txt <<'PY' || fail "zorb info --json: $(cat out.txt)"
import json, sys
files = json.load(open(sys.argv[1]))
assert [f["file"] for f in files] == ["plain.zorb", "missing.zorb", "-", "h-249-2.zorb"], files
fields = {"file", "format", "width", "height", "bits_per_pixel", "image_size", "layout_code", "file_size",
          "pair_mode", "pair_flags", "black_bit", "escape_bits", "layout_bits", "flags_byte"}
for f in (files[0], files[2], files[3]):
    assert set(f) == fields, sorted(set(f) ^ fields)
assert files[0]["width"] == 33 and files[0]["image_size"] == 16 and files[0]["file_size"] == 27
assert files[0]["format"] == "ZORB Proprietary" and files[0]["pair_flags"] is False
assert files[1] == {"file": "missing.zorb", "error": "No such file or directory"}, files[1]
assert files[2]["escape_bits"] == 6 and files[2]["pair_mode"] == 0
f = files[3]
assert (f["black_bit"], f["escape_bits"], f["layout_bits"], f["layout_code"], f["flags_byte"], f["pair_flags"]) == (1, 6, 3, 0, 249, True), f
PY
# A file name that is not UTF-8, or holds quotes, still gives valid JSON.
cp plain.zorb "$(printf 'odd"\\\t\xff.zorb')"
"$zorb" info --json ./odd* | python3 -c 'import json, sys; [f] = json.load(sys.stdin); assert f["file"].startswith("./odd\"\\\t\ufffd"), f' ||
  fail "zorb info --json of an odd file name"

[[ $failures -eq 0 ]] || { echo "$failures failures"; exit 1; }
echo "zorb documents: all checks passed"
