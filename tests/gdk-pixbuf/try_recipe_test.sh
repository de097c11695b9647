#!/usr/bin/env bash
# The README's recipe for trying the GTK loader without installing it,
# scripts/try-gtk-loader.sh, run as a user runs it: in an environment that
# knows nothing of the loader, it must let gio see image/x-zorb in a file
# without a name that says so, and let gdk-pixbuf-thumbnailer make a
# thumbnail of the size asked for.
# usage: try_recipe_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source=$1 build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
unset GDK_PIXBUF_MODULE_FILE XDG_DATA_HOME XDG_DATA_DIRS
fail() { echo "FAIL: $*"; exit 1; }
try=("$source/scripts/try-gtk-loader.sh" --build "$build")

cp "$source/samples/sample.zorb" no-extension
type=$("${try[@]}" gio info -a standard::content-type no-extension | sed -n 's/.*standard::content-type: //p')
[[ $type == image/x-zorb ]] || fail "content type '$type' under the recipe"

"${try[@]}" gdk-pixbuf-thumbnailer -s 32 "$source/samples/sample.zorb" thumb.png || fail "the thumbnailer failed"
# The PNG's width and height, big-endian at offsets 16 and 20.
read -r w0 w1 w2 w3 h0 h1 h2 h3 < <(od -An -tu1 -j16 -N8 thumb.png)
width=$(((w0 << 24) | (w1 << 16) | (w2 << 8) | w3)) height=$(((h0 << 24) | (h1 << 16) | (h2 << 8) | h3))
[[ $((width > height ? width : height)) -eq 32 ]] || fail "thumbnail of ${width}x${height}, asked for 32"
# The recipe hands back the program's status.
status=0
"${try[@]}" gdk-pixbuf-thumbnailer -s 32 missing.zorb out.png 2>/dev/null || status=$?
[[ $status -ne 0 ]] || fail "a failing program's status was lost"
echo "the try-without-installing recipe works: image/x-zorb known, thumbnail ${width}x${height}"
