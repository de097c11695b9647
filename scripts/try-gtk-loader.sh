#!/usr/bin/env bash
# Runs a GTK program with the GdkPixbuf loader of a build tree, without
# installing anything:
#   scripts/try-gtk-loader.sh [--build DIR] PROGRAM [ARGUMENTS...]
# e.g.  scripts/try-gtk-loader.sh gdk-pixbuf-thumbnailer -s 256 scan.zorb scan-thumbnail.png
#       scripts/try-gtk-loader.sh eog scan.zorb
# gdk-pixbuf picks a loader by the file's MIME type, so two things are set
# up in a temporary directory, removed when PROGRAM ends: a loader cache
# with the system's loaders and ours (GDK_PIXBUF_MODULE_FILE), and a
# shared-mime-info database that knows image/x-zorb (ahead of the
# system's in XDG_DATA_DIRS). DIR defaults to build/ of this checkout and
# is built first when it has no loader yet. Exits with PROGRAM's status.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$source_dir/build
if [[ ${1:-} == --build ]]; then
  build=${2:?usage: try-gtk-loader.sh [--build DIR] PROGRAM [ARGUMENTS...]}
  shift 2
fi
if [[ $# -eq 0 ]]; then
  echo "usage: try-gtk-loader.sh [--build DIR] PROGRAM [ARGUMENTS...]" >&2
  exit 2
fi

find_loader() { compgen -G "$build/lib/gdk-pixbuf-2.0/*/loaders/libpixbufloader-zorb.so" | head -n 1 || true; }
loader=$(find_loader)
if [[ -z $loader ]]; then
  echo "try-gtk-loader: no loader in $build yet; building it" >&2
  cmake -S "$source_dir" -B "$build" >/dev/null
  cmake --build "$build" --target pixbufloader-zorb >/dev/null
  loader=$(find_loader)
  [[ -n $loader ]] || { echo "try-gtk-loader: the loader was not built (is libgdk-pixbuf-2.0-dev installed?)" >&2; exit 1; }
fi

query=$(pkg-config --variable=gdk_pixbuf_query_loaders gdk-pixbuf-2.0 2>/dev/null || true)
[[ -x $query ]] || query=$(command -v gdk-pixbuf-query-loaders || compgen -G "/usr/lib/*/gdk-pixbuf-2.0/gdk-pixbuf-query-loaders" | head -n 1 || true)
if [[ ! -x $query ]] || ! command -v update-mime-database >/dev/null; then
  echo "try-gtk-loader: needs gdk-pixbuf-query-loaders and update-mime-database" \
    "(Debian: libgdk-pixbuf2.0-bin, shared-mime-info; scripts/install-deps.sh installs them)" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zorb-gtk.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The system's loaders (no argument: its own loader folder), then ours.
{ "$query"; "$query" "$loader"; } > "$work/loaders.cache"
mkdir -p "$work/mime/packages"
cp "$source_dir/gdk-pixbuf/zorb-mime.xml" "$work/mime/packages/zorb.xml"
update-mime-database "$work/mime" 2>/dev/null

status=0
GDK_PIXBUF_MODULE_FILE=$work/loaders.cache \
  XDG_DATA_DIRS=$work:${XDG_DATA_DIRS:-/usr/local/share:/usr/share} \
  "$@" || status=$?
exit "$status"
