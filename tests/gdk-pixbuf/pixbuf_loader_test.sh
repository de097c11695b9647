#!/usr/bin/env bash
# The GdkPixbuf loader for real: registered in a loader cache of its own
# (GDK_PIXBUF_MODULE_FILE) with the MIME type in a private shared-mime-info
# database, it must let gdk_pixbuf_new_from_file and gdk-pixbuf-thumbnailer
# turn ZORB files into the pixels that zorb decode gives, and turn bad
# files into a GError with a clear message.
# usage: pixbuf_loader_test.sh ZORB LOADER QUERY_LOADERS PIXBUF_TO_PBM SOURCE_DIR
set -euo pipefail
zorb=$1 loader=$2 query_loaders=$3 to_pbm=$4 source=$5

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
  "$zorb" encode pattern.pbm -o pattern.zorb
  images+=(pattern.zorb)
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
done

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
check_error short.zorb "Not a ZORB image"
check_error corrupt.zorb "Cannot decode the ZORB image: the image data is corrupt"
check_error empty.zorb "has no pixels"
echo "GdkPixbuf loader: ${#images[@]} images match zorb decode, bad files give errors"
