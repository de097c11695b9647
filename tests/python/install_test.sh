#!/usr/bin/env bash
# Installs the build into a fresh prefix and imports the zorb package from
# there with nothing of the build tree in sight: the installed extension
# must load the installed module and kernel, also after the prefix moved.
# usage: install_test.sh BUILD_DIR SOURCE_DIR PYTHON PYTHON_DIR
#   PYTHON_DIR: the package's folder below the prefix (ZORB_PYTHON_INSTALL_DIR)
set -euo pipefail
build=$1 source=$2 python=$3 python_dir=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
package=$work/prefix/$python_dir/zorb
[[ -f $package/__init__.py && -f $package/pillow_plugin.py ]] || fail "the package is not installed in $package"
extension=$(ls "$package"/_zorb*.so) || fail "the extension is not installed in $package"
runpath=$(readelf -d "$extension" | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]/\2/p')
[[ $runpath == '$ORIGIN/'* ]] || fail "the extension's run path is '$runpath', not relative to itself"
[[ $runpath != *"$build"* ]] || fail "the extension keeps a run path into the build tree: $runpath"

"$work/prefix/bin/zorb" decode "$source/samples/sample.zorb" -o "$work/expected.pbm"
mv "$work/prefix" "$work/moved"  # an installed copy is relocatable
libdir=$(dirname "$(find "$work/moved" -name libzorbflt.so)")

cat > "$work/check.py" <<'PY'
import os, sys
import numpy as np
from PIL import Image
import zorb

prefix, libdir, sample, expected = sys.argv[1:]
assert zorb.__file__.startswith(prefix + os.sep), f"zorb imported from {zorb.__file__}"
assert os.path.realpath(zorb.module_path) == os.path.realpath(os.path.join(libdir, "libzorbflt.so")), zorb.module_path
data = open(expected, "rb").read()
header, raster = data.split(b"\n", 2)[:2], data.split(b"\n", 2)[2]
width, height = map(int, header[1].split())
want = np.unpackbits(np.frombuffer(raster, np.uint8).reshape(height, -1), axis=1, count=width).astype(bool)
got = zorb.decode(sample)
assert np.array_equal(got, want), "the installed package decodes other pixels than the installed zorb"
with Image.open(sample) as image:
    assert (image.mode, image.size) == ("1", (width, height))
    assert np.array_equal(np.asarray(image.convert("L")) == 0, want)
zorb.encode(got, "copy.zorb")
assert np.array_equal(zorb.decode("copy.zorb"), want)
print(f"installed package works: {zorb.__file__} with {zorb.module_path}")
PY
cd "$work"
env -i PATH=/usr/bin:/bin HOME="$work" PYTHONPATH="$work/moved/$python_dir" PYTHONDONTWRITEBYTECODE=1 \
  "$python" check.py "$work/moved" "$libdir" "$source/samples/sample.zorb" "$work/expected.pbm" ||
  fail "the installed package does not work"
