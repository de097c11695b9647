#!/usr/bin/env bash
# The install test once more on a build whose library folder is Debian's
# multiarch one (lib/x86_64-linux-gnu, as a /usr install gets), where the
# tool, the loader and both packages must still find the module.
# usage: multiarch_install_test.sh SOURCE_DIR
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
multiarch=$(gcc -print-multiarch)
[[ -n $multiarch ]] || multiarch=x86_64-linux-gnu
cmake -S "$source" -B "$work/build" -G Ninja -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_LIBDIR="lib/$multiarch" >/dev/null
cmake --build "$work/build" -j 4 >/dev/null
"$source/tests/install/install_test.sh" "$work/build" "$source"

# The Python package, when built, finds the module in the multiarch folder too.
cache=$work/build/CMakeCache.txt
if grep -q '^ZORB_PYTHON:BOOL=ON' "$cache"; then
  "$source/tests/python/install_test.sh" "$work/build" "$source" \
    "$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' "$cache")" "$(sed -n 's/^ZORB_PYTHON_INSTALL_DIR:[A-Z]*=//p' "$cache")"
fi
