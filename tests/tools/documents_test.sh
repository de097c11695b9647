#!/usr/bin/env bash
# zorb with documents: info for scripts (file lines, --json, header fields,
# stdin), multi-page TIFF and PDF out and in, resolution, PAM input and
# multi-image netpbm streams, and the small conventions around them.
# usage: documents_test.sh ZORB SOURCE_DIR
set -euo pipefail
zorb=$1 source=$2
# shellcheck source=shell_checks.sh
. "$(cd "$(dirname "$0")" && pwd)/shell_checks.sh"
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

# ---- pages: three pictures of different sizes -------------------------------
# picture W H SEED: a frame, a diagonal and a block that differ by seed.
picture() {
  awk -v w="$1" -v h="$2" -v s="$3" 'BEGIN { print "P1"; print w, h;
    for (y = 0; y < h; y++) { line = "";
      for (x = 0; x < w; x++) line = line ((x == 0 || y == 0 || x == w - 1 || y == h - 1 || x == s * y || (x > w - s - 4 && y > h / 2)) ? "1 " : "0 ");
      print line } }'
}
picture 29 9 3 > p1-plain.pbm
picture 40 20 2 > p2-plain.pbm
picture 16 3 1 > p3-plain.pbm
for n in 1 2 3; do
  "$zorb" encode "p$n-plain.pbm" -o "p$n.zorb"
  "$zorb" decode "p$n.zorb" -o "p$n.pbm" # raw P4: the reference pixels
done
# same_pixels IMAGE REFERENCE.pbm: IMAGE (any format zorb reads) has the reference's pixels.
same_pixels() { "$zorb" encode "$1" -o check.zorb 2> /dev/null && "$zorb" decode check.zorb -o check.pbm && cmp -s check.pbm "$2"; }

# ---- multi-page TIFF out and in -------------------------------------------
expect_exit 0 "$zorb" decode p1.zorb p2.zorb p3.zorb --dpi 300 -o doc.tif
[[ $(tiffinfo doc.tif 2>/dev/null | grep -c 'Resolution: 300, 300 pixels/inch') -eq 3 ]] || fail "doc.tif: $(tiffinfo doc.tif 2>&1 | head -20)"
tiffinfo doc.tif 2>/dev/null | grep -q 'Page Number: 2-3' || fail "doc.tif has no page numbers"
expect_exit 0 "$zorb" encode doc.tif -o pages/
[[ $(ls pages) == $'doc-001.zorb\ndoc-002.zorb\ndoc-003.zorb' ]] || fail "pages of doc.tif: $(ls pages)"
for n in 1 2 3; do
  "$zorb" decode "pages/doc-00$n.zorb" -o back.pbm && cmp -s back.pbm "p$n.pbm" || fail "page $n through a multi-page TIFF changed"
done
# --page picks one; a file output takes page 1 and says so; a page past the end fails.
expect_exit 0 "$zorb" encode --page 2 doc.tif -o second.zorb
cmp -s second.zorb pages/doc-002.zorb || fail "--page 2 is not the second page"
expect_exit 0 "$zorb" encode doc.tif -o first.zorb
[[ $(cat err.txt) == 'doc.tif: 3 pages; took page 1 (--page N takes another, -o DIR/ takes every page)' ]] ||
  fail "a single output of a multi-page TIFF: '$(cat err.txt)'"
cmp -s first.zorb pages/doc-001.zorb || fail "a single output of a multi-page TIFF is not page 1"
expect_exit 1 "$zorb" encode --page 4 doc.tif -o fourth.zorb
[[ $(cat err.txt) == 'doc.tif: there is no page 4 (3 pages)' && ! -e fourth.zorb ]] || fail "--page 4 of 3: $(cat err.txt)"
expect_exit 0 "$zorb" encode --page 3 doc.tif -o dir-page/
[[ $(ls dir-page) == doc-003.zorb ]] || fail "--page 3 into a directory: $(ls dir-page)"
# The order given is the page order, from the command line or a --list file.
printf 'p3.zorb\n\np1.zorb\n' > order.txt
expect_exit 0 "$zorb" decode p2.zorb --list order.txt -o listed.tif
for pair in 1:2 2:3 3:1; do
  "$zorb" encode --page "${pair%:*}" listed.tif -o - 2> /dev/null | "$zorb" decode - -o back.pbm &&
    cmp -s back.pbm "p${pair#*:}.pbm" || fail "page ${pair%:*} of p2 + --list (p3, p1) is not p${pair#*:}"
done
expect_exit 2 "$zorb" decode --list missing.txt -o x.tif
# A single TIFF output keeps its single page, with --dpi's resolution.
expect_exit 0 "$zorb" decode p1.zorb --dpi 204x196 -o one.tif
tiffinfo one.tif 2>/dev/null | grep -q 'Resolution: 204, 196 pixels/inch' || fail "--dpi 204x196 in a TIFF: $(tiffinfo one.tif 2>&1)"
expect_exit 0 "$zorb" decode p1.zorb -o plain.tif
! tiffinfo plain.tif 2>/dev/null | grep -q 'Resolution' || fail "a TIFF without --dpi has a resolution"

# ---- PNG resolution: pHYs in pixels per metre, only with --dpi ---------------
expect_exit 0 "$zorb" decode p1.zorb --dpi 300x150 -o dpi.png
expect_exit 0 "$zorb" decode p1.zorb -o nodpi.png
python3 - dpi.png nodpi.png <<'PY' || fail "PNG pHYs"
import struct, sys
def phys(path):
    data = open(path, "rb").read()
    pos = 8
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"pHYs":
            return struct.unpack(">IIB", data[pos + 8:pos + 17])
        pos += 12 + length
assert phys(sys.argv[1]) == (11811, 5906, 1), phys(sys.argv[1])
assert phys(sys.argv[2]) is None
PY
for bad in 0 -5 x300 300x 300x0 abc 1e9; do
  expect_exit 2 "$zorb" decode p1.zorb --dpi "$bad" -o bad.png
done

# ---- PDF: a page per input, CCITT G4, sized by the resolution ----------------
# pdf_sizes FILE: "W x H" of every page, one a line.
pdf_sizes() { pdfinfo -f 1 -l 99 "$1" | sed -n 's/^Page *[0-9]* size: *\([0-9.]* x [0-9.]*\) pts.*/\1/p'; }
expect_exit 0 "$zorb" decode p1.zorb p2.zorb p3.zorb --dpi 100x50 -o doc.pdf
[[ $(pdf_sizes doc.pdf) == $'20.88 x 12.96\n28.8 x 28.8\n11.52 x 4.32' ]] || fail "page sizes at 100x50 dpi: $(pdf_sizes doc.pdf)"
expect_exit 0 "$zorb" decode p1.zorb --format pdf -o default.pdf.out
[[ $(pdf_sizes default.pdf.out) == '10.44 x 3.24' ]] || fail "page size at the default 200 dpi: $(pdf_sizes default.pdf.out)"
qpdf --check doc.pdf > check.txt 2>&1 || fail "qpdf --check doc.pdf: $(cat check.txt)"
# One ccitt image per page, of the page's pixel size.
pdfimages -list doc.pdf | awk 'NR > 2 { print $1, $3, $4, $5, $9 }' > images.txt
[[ $(cat images.txt) == $'1 image 29 9 ccitt\n2 image 40 20 ccitt\n3 image 16 3 ccitt' ]] || fail "pdfimages -list: $(pdfimages -list doc.pdf)"
# The extracted images are the decoded pixels; every page renders.
pdfimages -tiff doc.pdf extracted
for n in 1 2 3; do
  same_pixels "extracted-00$((n - 1)).tif" "p$n.pbm" || fail "the image of PDF page $n differs from p$n"
done
pdftoppm -r 100 -mono doc.pdf rendered
[[ $(ls rendered-*.pbm | wc -l) -eq 3 ]] || fail "pdftoppm rendered $(ls rendered-* | wc -l) pages"
[[ $(sed -n 2p rendered-1.pbm) =~ ^(29|30)\ (18|19)$ ]] || fail "page 1 rendered at $(sed -n 2p rendered-1.pbm)"
# Black stays black: the frame's top-left pixel renders black.
[[ $(tail -c +"$(( $(head -2 rendered-3.pbm | wc -c) + 1 ))" rendered-3.pbm | head -c 1 | od -An -tu1 | tr -d ' ') -ge 128 ]] ||
  fail "the rendered page's top-left pixel is not black"
# A failing page fails the document: nothing is written.
expect_exit 1 "$zorb" decode p1.zorb short.zorb p2.zorb -o broken.pdf
[[ $(cat err.txt) == 'short.zorb: not a ZORB file' && ! -e broken.pdf ]] || fail "a bad page in a PDF: $(cat err.txt); $(ls broken.pdf 2>&1)"
expect_exit 1 "$zorb" decode p1.zorb short.zorb -o broken.tif
[[ ! -e broken.tif ]] || fail "a bad page left a TIFF"
# PDF to stdout; into a directory, a PDF of one page per input.
"$zorb" decode p1.zorb p2.zorb --format pdf -o - > piped.pdf && [[ $(pdf_sizes piped.pdf | wc -l) -eq 2 ]] || fail "a PDF to stdout"
mkdir -p outdir
expect_exit 0 "$zorb" decode p1.zorb p2.zorb --format pdf -o outdir
[[ $(pdf_sizes outdir/p1.pdf) == '10.44 x 3.24' && $(pdf_sizes outdir/p2.pdf) == '14.4 x 7.2' ]] ||
  fail "PDFs into a directory: $(ls outdir)"
# Several inputs to stdout need a format that holds pages.
expect_exit 2 "$zorb" decode p1.zorb p2.zorb -o -

# ---- netpbm streams on stdin ------------------------------------------------
cat p1.pbm p2-plain.pbm p3.pbm | "$zorb" encode - -o stream/ 2> err.txt || fail "a netpbm stream into a directory: $(cat err.txt)"
for n in 1 2 3; do
  "$zorb" decode "stream/stdin-00$n.zorb" -o back.pbm && cmp -s back.pbm "p$n.pbm" || fail "image $n of a netpbm stream"
done
cat p1.pbm p2.pbm | "$zorb" encode - -o streamed.zorb 2> err.txt
[[ $(cat err.txt) == '-: 2 pages; took page 1 (--page N takes another, -o DIR/ takes every page)' ]] ||
  fail "a netpbm stream into one file: '$(cat err.txt)'"
cat p1.pbm p2.pbm | "$zorb" encode --page 2 - -o streamed.zorb && cmp -s streamed.zorb p2.zorb || fail "--page 2 of a stream"

# ---- PAM input: the tuple types netpbm writes -------------------------------
# pam TYPE MAXVAL: p1 as a PAM of that tuple type (black 0, white MAXVAL; opaque).
pam() {
  python3 - "$1" "$2" <<'PY'
import sys
kind, maxval = sys.argv[1], int(sys.argv[2])
data = open("p1.pbm", "rb").read()
header, width, height = data.split(b"\n")[0], 29, 9
raster = data[len(b"P4\n29 9\n"):]
stride = (width + 7) // 8
colours = 3 if kind.startswith("RGB") else 1
alpha = kind.endswith("_ALPHA")
depth = colours + alpha
wide = maxval > 255
out = bytearray()
for y in range(height):
    for x in range(width):
        black = raster[y * stride + x // 8] >> (7 - x % 8) & 1
        samples = [0 if black else maxval] * colours + ([maxval] if alpha else [])
        for v in samples:
            out += v.to_bytes(2, "big") if wide else bytes([v])
sys.stdout.buffer.write(b"P7\n# a comment\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n"
                        % (width, height, depth, maxval, kind.encode()) + out)
PY
}
for tuple in BLACKANDWHITE:1 BLACKANDWHITE_ALPHA:1 GRAYSCALE:255 GRAYSCALE:65535 GRAYSCALE_ALPHA:255 RGB:255 RGB_ALPHA:255; do
  pam "${tuple%:*}" "${tuple#*:}" > "p1-${tuple%:*}.pam"
  same_pixels "p1-${tuple%:*}.pam" p1.pbm || fail "PAM ${tuple%:*} maxval ${tuple#*:}: $("$zorb" encode "p1-${tuple%:*}.pam" -o x.zorb 2>&1)"
done
pamthreshold -simple -threshold 0.5 < <(pamtopnm < p1-GRAYSCALE.pam) > thresholded.pam 2> /dev/null
head -c 2 thresholded.pam | grep -q P7 && same_pixels thresholded.pam p1.pbm || fail "pamthreshold's output"
# Grey levels need --threshold; damaged headers and data fail on one line.
{ printf 'P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n'; printf '\0\200'; } > grey.pam
expect_exit 1 "$zorb" encode grey.pam -o grey.zorb
grep -q -- '--threshold' err.txt || fail "grey PAM without --threshold: $(cat err.txt)"
expect_exit 0 "$zorb" encode --threshold 100 grey.pam -o grey.zorb
while IFS='|' read -r name text; do
  printf "$text" > bad.pam
  expect_exit 1 "$zorb" encode bad.pam -o bad.zorb
  [[ $(wc -l < err.txt) -eq 1 && ! -e bad.zorb ]] || fail "PAM $name: $(cat err.txt)"
done <<'CASES'
truncated data|P7\nWIDTH 4\nHEIGHT 4\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n\0\1
no ENDHDR|P7\nWIDTH 4\nHEIGHT 4\nDEPTH 1\nMAXVAL 1\n
huge sizes|P7\nWIDTH 4000000000\nHEIGHT 4000000000\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n
wrong depth|P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n\0\0
unknown tuple type|P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n\0
sample above maxval|P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n\2
CASES

# ---- a failure to write stdout says why ---------------------------------------
for command in "decode p2.zorb -o -" "decode p1.zorb p2.zorb --format pdf -o -" "encode p2.pbm -o -"; do
  read -ra args <<< "$command"
  status=0
  "$zorb" "${args[@]}" > /dev/full 2> err.txt || status=$?
  [[ $status -eq 1 && $(cat err.txt) == '-: cannot write to stdout: No space left on device' ]] ||
    fail "zorb $command > /dev/full: exit $status, '$(cat err.txt)'"
done

finish "zorb documents"
