#!/usr/bin/env bash
# Installs the build into a fresh prefix and uses the installed copy as a
# newcomer would: the tool (which must find the installed module beside
# it), the man page, and the host example built both through CMake's
# find_package and through pkg-config, each decoding a file to the pixels
# that zorb decode gives.
# usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name libzorbflt.so)")
echo "installed into $prefix, libraries in ${libdir#$prefix/}"
for file in bin/zorb include/zorbflt.h include/zorbkern.h share/man/man1/zorb.1; do
  [[ -f $prefix/$file ]] || fail "$file is not installed"
done
for file in libzorbflt.so libzorbkern.so cmake/zorb/zorbConfig.cmake cmake/zorb/zorbConfigVersion.cmake \
            cmake/zorb/zorbTargets.cmake pkgconfig/zorb.pc; do
  [[ -f $libdir/$file ]] || fail "$file is not installed in $libdir"
done

# The kernel is a versioned library (SONAME with the major version, the
# development link beside it); the module is an unversioned plug-in.
soname() { readelf -d "$1" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p'; }
kernel_soname=$(soname "$libdir/libzorbkern.so")
[[ $kernel_soname =~ ^libzorbkern\.so\.[0-9]+$ && -f $libdir/$kernel_soname && -L $libdir/libzorbkern.so ]] ||
  fail "libzorbkern.so: SONAME '$kernel_soname', files: $(ls "$libdir" | grep zorbkern | tr '\n' ' ')"
readelf -d "$libdir/libzorbflt.so" | grep -q "(NEEDED).*\[$kernel_soname\]" || fail "libzorbflt.so does not need $kernel_soname"
[[ ! -L $libdir/libzorbflt.so && -z $(find "$libdir" -name 'libzorbflt.so.*') ]] || fail "the module is versioned"

# Nothing installed may point back into the build tree.
for binary in "$prefix/bin/zorb" "$libdir/libzorbflt.so"; do
  if readelf -d "$binary" | grep -E 'R(UN)?PATH' | grep -q "$build"; then
    fail "$binary keeps a run path into the build tree"
  fi
done

# The installed GdkPixbuf loader, when built, finds the installed module.
loader=$(find "$prefix" -name libpixbufloader-zorb.so)
if [[ -n $loader ]]; then
  found=$(ldd "$loader" | sed -n 's/.*libzorbflt.so => \(.*\) (0x.*/\1/p')
  [[ -n $found && $(realpath "$found") == $(realpath "$libdir/libzorbflt.so") ]] ||
    fail "$loader does not find $libdir/libzorbflt.so (it finds '$found')"
  [[ -f $prefix/share/mime/packages/zorb.xml ]] || fail "the MIME type is not installed"
fi

cd "$work"
cp "$source/samples/sample.zorb" sample.zorb
images=(sample.zorb)
if "$prefix/bin/zorb" encode --help >/dev/null 2>&1; then
  printf 'P1\n11 7\n' > wide.pbm
  for row in 11111111111 10000000001 10111011101 10101010101 10111011101 10000000001 11111111111; do
    echo "$row" | sed 's/./& /g' >> wide.pbm
  done
  "$prefix/bin/zorb" encode wide.pbm -o wide.zorb
  images+=(wide.zorb)
fi

# The installed tool loads the installed module.
LD_DEBUG=files "$prefix/bin/zorb" info sample.zorb 2> loads.txt > info.txt || true
grep -q "file=$libdir/libzorbflt.so" loads.txt || fail "the installed zorb did not load $libdir/libzorbflt.so"
grep -q '^format: ZORB Proprietary$' info.txt || fail "zorb info: $(cat info.txt)"

# find_package, with the version file turning down a version we are not.
cmake -S "$source/tests/install/consumer" -B by-cmake -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DHOST_EXAMPLE="$source/examples/host_example.c" >/dev/null
cmake --build by-cmake >/dev/null
if cmake -S "$source/tests/install/consumer" -B too-new -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
     -DHOST_EXAMPLE="$source/examples/host_example.c" -DZORB_VERSION_WANTED=99.0 >/dev/null 2>&1; then
  fail "find_package(zorb 99.0) succeeded"
fi

# The README shows the example as it is in examples/.
sed -n '/^```c$/,/^```$/p' "$source/README.md" | sed '1d;$d' > readme_example.c
cmp -s readme_example.c "$source/examples/host_example.c" || fail "README.md's C example differs from examples/host_example.c"

# pkg-config.
export PKG_CONFIG_PATH=$libdir/pkgconfig
[[ -f $(pkg-config --variable=module zorb) ]] || fail "pkg-config's module variable names no file"
cc -Wall -Werror -Wno-unused-parameter -o by-pkg-config "$source/examples/host_example.c" \
  $(pkg-config --cflags --libs zorb) -Wl,-rpath,"$(pkg-config --variable=libdir zorb)"

for image in "${images[@]}"; do
  "$prefix/bin/zorb" decode "$image" -o expected.pbm
  for host in by-cmake/host_example ./by-pkg-config; do
    "$host" "$image" > got.pbm || fail "$host $image failed"
    cmp expected.pbm got.pbm || fail "$host $image gives other pixels than zorb decode"
  done
done

# The man page renders without warnings where a formatter is there.
if command -v groff >/dev/null; then
  warnings=$(groff -man -Tutf8 -ww -z "$prefix/share/man/man1/zorb.1" 2>&1)
  [[ -z $warnings ]] || fail "zorb.1: $warnings"
fi
echo "installed copy works: tool, module, headers, man page, find_package and pkg-config (${#images[@]} images)"
