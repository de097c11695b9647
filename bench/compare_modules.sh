#!/usr/bin/env bash
# Checks that two builds of the filter module behave the same: every file is
# decoded with `zorb decode --trace` (every delivered row with its flags,
# then the result code) through each module, under several BitmapDesc
# geometries, and the traces and exit codes must match. Used to guard
# optimisations of the decoder against a build of the code before them.
#
#   bench/compare_modules.sh [--build DIR] BASE_MODULE.so FILE...
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
if [[ ${1:-} == --build ]]; then build=$2; shift 2; fi
[[ $# -ge 2 ]] || { echo "usage: bench/compare_modules.sh [--build DIR] BASE_MODULE.so FILE..." >&2; exit 2; }
base=$1; shift
tool=$build/bin/zorb
mine=$build/lib/libzorbflt.so
[[ -x $tool && -f $mine && -f $base ]] || { echo "compare_modules.sh: need $tool, $mine and $base" >&2; exit 1; }

geometries=("" "--width 13 --bytes-per-line 1" "--height 3" "--bytes-per-line 0" "--width 100000 --bytes-per-line 7")
compared=0
differ=0
trace() { # module file geometry...
  local module=$1 file=$2; shift 2
  local rc=0
  timeout 20 "$tool" decode --trace "$@" --module "$module" "$file" 2>&1 | md5sum || true
  timeout 20 "$tool" decode --trace "$@" --module "$module" "$file" >/dev/null 2>&1 || rc=$?
  echo "exit $rc"
}
for file in "$@"; do
  for geometry in "${geometries[@]}"; do
    # shellcheck disable=SC2086
    if [[ $(trace "$base" "$file" $geometry) != $(trace "$mine" "$file" $geometry) ]]; then
      echo "differs: $file $geometry"
      differ=$((differ + 1))
    fi
    compared=$((compared + 1))
  done
done
echo "$compared traces compared, $differ differ"
[[ $differ -eq 0 ]]
