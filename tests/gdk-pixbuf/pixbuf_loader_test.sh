#!/usr/bin/env bash
# The GdkPixbuf loader for real: registered in a loader cache of its own
# (GDK_PIXBUF_MODULE_FILE) with the MIME type in a private shared-mime-info
# database, it must let gdk_pixbuf_new_from_file and gdk-pixbuf-thumbnailer
# turn ZORB files into the pixels that zorb decode gives, and turn bad
# files into a GError with a clear message; fed in pieces through a
# GdkPixbufLoader it must give the same pixels, scale to a size asked for
# while decoding, and keep files that declare huge sizes cheap.
# usage: pixbuf_loader_test.sh ZORB LOADER QUERY_LOADERS PIXBUF_TO_PBM SOURCE_DIR PIXBUF_FEED
set -euo pipefail
zorb=$1 loader=$2 query_loaders=$3 to_pbm=$4 source=$5 feed=$6

# The tools this test drives come from Debian packages; bring them in when missing.
if ! command -v gdk-pixbuf-thumbnailer >/dev/null || ! command -v update-mime-database >/dev/null; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "needs gdk-pixbuf-thumbnailer and update-mime-database (libgdk-pixbuf2.0-bin, shared-mime-info)" >&2
    exit 1
  fi
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    libgdk-pixbuf2.0-bin shared-mime-info libglib2.0-bin >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$query_loaders" "$loader" > loaders.cache
grep -q '"image/x-zorb"' loaders.cache || { echo "the loader did not register image/x-zorb:"; cat loaders.cache; exit 1; }
export GDK_PIXBUF_MODULE_FILE=$work/loaders.cache
mkdir -p data/mime/packages
cp "$source/gdk-pixbuf/zorb-mime.xml" data/mime/packages/zorb.xml
update-mime-database data/mime 2>/dev/null
export XDG_DATA_HOME=$work/data XDG_DATA_DIRS=$work/data:/usr/share

fail() { echo "FAIL: $*"; exit 1; }

# The MIME type is found by name and, without a known name, by the magic.
cp "$source/samples/sample.zorb" sample.zorb
cp sample.zorb no-extension
for file in sample.zorb no-extension; do
  type=$(gio info -a standard::content-type "$file" | sed -n 's/.*standard::content-type: //p')
  [[ $type == image/x-zorb ]] || fail "$file has content type '$type'"
done

grep -qx 'MimeType=image/x-zorb;' "$source/gdk-pixbuf/zorb.thumbnailer" || fail "the thumbnailer entry is not for image/x-zorb"

# Fixtures: the shipped sample, and larger images when the encoder is there.
images=(sample.zorb)
if "$zorb" encode --help >/dev/null 2>&1; then
  # 45 x 31 with a border, diagonals and a block, to catch row order,
  # polarity and the padding of an odd width.
  awk 'BEGIN { w = 45; h = 31; print "P1"; print w, h;
    for (y = 0; y < h; y++) { line = "";
      for (x = 0; x < w; x++) {
        b = (x == 0 || y == 0 || x == w - 1 || y == h - 1 || x == y || x == w - 1 - y || (x > 30 && y > 20 && x < 40)) ? 1 : 0;
        line = line b " " }
      print line } }' > pattern.pbm
  # Both ways of writing black: the palette says which bit value is black.
  "$zorb" encode --black-bit 1 pattern.pbm -o pattern.zorb
  "$zorb" encode --black-bit 0 pattern.pbm -o pattern-black0.zorb
  images+=(pattern.zorb pattern-black0.zorb)
fi

for image in "${images[@]}"; do
  base=${image%.zorb}
  "$zorb" decode "$image" -o "$base.expected.pbm"
  # A GTK program opening the file.
  "$to_pbm" "$image" "$base.pixbuf.pbm" 4
  cmp "$base.expected.pbm" "$base.pixbuf.pbm" || fail "$image: gdk_pixbuf_new_from_file gives other pixels"
  # The thumbnailer as our thumbnailer entry runs it, at the image's own
  # size so that no scaling blurs it.
  size=$(sed -n 2p "$base.expected.pbm" | awk '{ print ($1 > $2) ? $1 : $2 }')
  command=$(sed -n 's/^Exec=//p' "$source/gdk-pixbuf/zorb.thumbnailer")
  command=${command//%s/$size}
  command=${command//%u/file://$work/$image}
  command=${command//%o/$base.thumb.png}
  read -ra thumbnailer <<< "$command"
  "${thumbnailer[@]}"
  "$to_pbm" "$base.thumb.png" "$base.thumb.pbm"
  cmp "$base.expected.pbm" "$base.thumb.pbm" || fail "$image: the thumbnail has other pixels"
  # Fed in pieces: a byte at a time, pieces that split the header, and
  # the whole file at once.
  for chunk in 1 7 23 25 4096; do
    "$feed" "$image" $chunk --expect "$base.expected.pbm" >/dev/null || fail "$image in pieces of $chunk bytes"
  done
done

# Sizes asked for in size-prepared, made by the loader itself while the
# rows arrive: every pixel must be the mean of the source area it covers.
# Images whose reductions are plain to see (all black stays black, a left
# half or a band of black keeps its edge, a checkerboard turns grey), the
# pattern and a checkerboard at sizes whose boxes cut pixels, and sizes
# down to one pixel. Larger than the image in a direction, the loader keeps
# the image's size there and gdk-pixbuf scales it up, which for these
# images gives the box filter's answer too.
pbm_image() { # NAME WIDTH HEIGHT AWK-CONDITION-FOR-BLACK
  awk -v w="$2" -v h="$3" "BEGIN { print \"P1\"; print w, h;
    for (y = 0; y < h; y++) { line = \"\"; for (x = 0; x < w; x++) line = line ((($4)) ? 1 : 0) \" \"; print line } }" \
    > "$1.p1.pbm"
  "$zorb" encode "$1.p1.pbm" -o "$1.zorb"
  "$zorb" decode "$1.zorb" -o "$1.expected.pbm"
}
if "$zorb" encode --help >/dev/null 2>&1; then
  pbm_image black 45 31 '1'
  pbm_image left 64 48 'x < 32'
  pbm_image band 40 60 'y >= 15 && y < 45'
  pbm_image checker 64 64 '(x + y) % 2'
  pbm_image page 300 420 '(x * 7 + y * 3) % 11 < 4 || (y > 200 && y < 260)'
  while read -r image size; do
    "$feed" "$image.zorb" 5 --size "$size" --expect "$image.expected.pbm" || fail "$image.zorb at $size"
  done <<'EOF_CASES'
black 7x5
black 1x1
left 16x12
left 8x48
band 10x4
band 40x20
checker 16x16
checker 25x25
checker 63x63
checker 64x1
pattern 20x14
pattern 44x30
pattern 1x31
page 183x256
page 37x52
pattern-black0 20x14
left 16x96
black 90x62
EOF_CASES
fi

# Files that declare 65535 x 65535 pixels. Thumbnails at 256 pixels under
# a 256 MiB address space limit: a valid white image (223 bytes) gives a
# white thumbnail; a 28-byte file whose data is damaged gets as far as the
# decode, which reports the damage, and no memory error comes first.
cp "$source/tests/gdk-pixbuf/white-65535x65535.zorb" white.zorb
{ printf 'ZORB'; head -c 12 /dev/zero; printf '\377\377\377\377\001\000\000\000'; head -c 4 /dev/zero; } > bomb.zorb
capped() { prlimit --as=$((256 << 20)) "$@"; }
capped gdk-pixbuf-thumbnailer -s 256 "file://$work/white.zorb" white.thumb.png 2> thumb-error.txt ||
  fail "no thumbnail of white.zorb under the memory limit: $(cat thumb-error.txt)"
"$to_pbm" white.thumb.png white.thumb.pbm
{ printf 'P4\n256 256\n'; head -c $((32 * 256)) /dev/zero; } > white256.pbm
cmp white256.pbm white.thumb.pbm || fail "the thumbnail of white.zorb is not 256 x 256 white"
# At 1 and 3 pixels a single output pixel sums the whole image's 4 Gi
# pixels or a ninth of them; the fuzz harness leaves scaled loads of huge
# images to this test, as they decode every row.
for size in 1 3; do
  capped gdk-pixbuf-thumbnailer -s $size "file://$work/white.zorb" white.thumb.png 2> thumb-error.txt ||
    fail "no $size-pixel thumbnail of white.zorb: $(cat thumb-error.txt)"
  "$to_pbm" white.thumb.png white.thumb.pbm
  { printf 'P4\n%d %d\n' $size $size; head -c $(( (size + 7) / 8 * size )) /dev/zero; } > white-small.pbm
  cmp white-small.pbm white.thumb.pbm || fail "the $size-pixel thumbnail of white.zorb is not white"
done
status=0
capped gdk-pixbuf-thumbnailer -s 256 "file://$work/bomb.zorb" bomb.thumb.png 2> thumb-error.txt || status=$?
[[ $status -ne 0 ]] && grep -q "the image data is corrupt" thumb-error.txt ||
  fail "bomb.zorb thumbnail: exit $status, '$(cat thumb-error.txt)'"
status=0
capped "$feed" bomb.zorb 4096 --size 256x256 2> feed-error.txt || status=$?
[[ $status -eq 1 ]] && grep -q "the image data is corrupt" feed-error.txt ||
  fail "bomb.zorb at 256x256: exit $status, '$(cat feed-error.txt)'"

# Bad files: a GError with a clear message, exit 1, no crash.
head -c 20 sample.zorb > short.zorb
{ head -c 24 sample.zorb; printf '\377\377\377\377\377\377\377\377'; } > corrupt.zorb
{ printf 'ZORB'; head -c 12 /dev/zero; printf '\000\000\002\000\001\000\000\000'; } > empty.zorb
check_error() {
  local file=$1 expected=$2 status=0
  "$to_pbm" "$file" out.pbm 2> error.txt || status=$?
  [[ $status -eq 1 ]] || fail "$file: exit $status, expected 1 ($(cat error.txt))"
  grep -q "$expected" error.txt || fail "$file: message '$(cat error.txt)' lacks '$expected'"
}
{ head -c 20 sample.zorb; printf '\002'; tail -c +22 sample.zorb; } > kind2.zorb
check_error short.zorb "Not a ZORB image"
check_error kind2.zorb "Not a ZORB image"
check_error corrupt.zorb "Cannot decode the ZORB image: the image data is corrupt"
check_error empty.zorb "has no pixels"
# At full size a file declaring more than 1 Gi pixels is refused before
# anything is allocated.
check_error bomb.zorb "ZORB image of 65535x65535 pixels is too large to load at full size"
check_error white.zorb "ZORB image of 65535x65535 pixels is too large to load at full size"
# The same errors when the bytes come in pieces, some before the header
# is complete.
check_feed_error() {
  local file=$1 chunk=$2 expected=$3 status=0
  "$feed" "$file" "$chunk" 2> error.txt || status=$?
  [[ $status -eq 1 ]] || fail "$file in pieces of $chunk: exit $status, expected 1 ($(cat error.txt))"
  grep -q "$expected" error.txt || fail "$file in pieces of $chunk: message '$(cat error.txt)' lacks '$expected'"
}
check_feed_error short.zorb 1 "Not a ZORB image"
check_feed_error kind2.zorb 3 "Not a ZORB image"
check_feed_error corrupt.zorb 2 "Cannot decode the ZORB image: the image data is corrupt"
check_feed_error bomb.zorb 1 "too large to load at full size"
echo "GdkPixbuf loader: ${#images[@]} images match zorb decode whole and in pieces, sizes asked for are made while decoding, bad and huge files give errors"
