#!/usr/bin/env bash
# Checks that two builds of the filter module behave the same: every file is
# decoded with `zorb decode --trace` (every delivered row with its flags,
# then the result code) through each module, under several BitmapDesc
# geometries, and the traces and exit codes must match. Used to guard
# optimisations of the decoder against a build of the code before them.
# With --kernel-calls every kernel call of the module (hostRead sizes and
# results, seeks, opens, closes, allocation sizes, frees) is logged into the
# trace too, through build/lib/libkernel_call_log.so preloaded in front of
# the kernel (a build without sanitizers), so the sequence must match as well.
#
#   bench/compare_modules.sh [--build DIR] [--kernel-calls] BASE_MODULE.so FILE...
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
kernel_calls=0
while [[ $# -gt 0 ]]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --kernel-calls) kernel_calls=1; shift ;;
    -*) echo "compare_modules.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
usage="usage: bench/compare_modules.sh [--build DIR] [--kernel-calls] BASE_MODULE.so FILE..."
[[ $# -ge 2 ]] || { echo "$usage" >&2; exit 2; }
base=$1; shift
tool=$build/bin/zorb
mine=$build/lib/libzorbflt.so
[[ -x $tool && -f $mine && -f $base ]] || { echo "compare_modules.sh: need $tool, $mine and $base" >&2; exit 1; }
preload=()
if [[ $kernel_calls -eq 1 ]]; then
  shim=$(realpath "$build/lib/libkernel_call_log.so" 2>/dev/null || true)
  [[ -f $shim ]] || { echo "compare_modules.sh: --kernel-calls needs $build/lib/libkernel_call_log.so" >&2; exit 1; }
  preload=(env "LD_PRELOAD=$shim")
  # The log goes into the trace: a module that makes no logged read at all
  # would mean the shim is not in front of the kernel.
  # (The first file need not decode: a refused one is read too.)
  { "${preload[@]}" "$tool" decode --trace --module "$mine" "$1" 2>&1 || true; } | grep '^K read' >/dev/null ||
    { echo "compare_modules.sh: no kernel call logged through $shim" >&2; exit 1; }
fi

geometries=("" "--width 13 --bytes-per-line 1" "--height 3" "--bytes-per-line 0" "--width 100000 --bytes-per-line 7")
compared=0
differ=0
trace() { # module file geometry...
  local module=$1 file=$2; shift 2
  local rc=0
  "${preload[@]}" timeout 20 "$tool" decode --trace "$@" --module "$module" "$file" 2>&1 | md5sum || true
  "${preload[@]}" timeout 20 "$tool" decode --trace "$@" --module "$module" "$file" >/dev/null 2>&1 || rc=$?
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
