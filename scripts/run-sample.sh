#!/usr/bin/env bash
# Builds zorb, shows what the filter module reports for the shipped sample
# and decodes it to an image.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
sample=samples/sample.zorb
build/bin/zorb info "$sample"
build/bin/zorb decode "$sample" -o build/sample.pbm
build/bin/zorb decode "$sample" -o build/sample.png
echo "decoded $sample to build/sample.pbm and build/sample.png"
