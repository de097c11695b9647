#!/usr/bin/env bash
# Builds zorb and runs the whole test suite: a normal build and an
# AddressSanitizer + UndefinedBehaviorSanitizer build, both with warnings
# as errors (a user's own build keeps them as warnings); then builds it as
# packagers do, and with clang, to keep those builds free of warnings too.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORB_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"
# Every option combination of `zorb encode` over the corpus, checked strictly
# (the corpus is made first when it is missing).
scripts/strict_corpus_check.sh --build build --jobs "$jobs"

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZORB_SANITIZE=ON -DZORB_WERROR=ON >/dev/null
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure --no-tests=error -j "$jobs"

# The builds a packager or a user makes, with warnings as errors here so
# that none of theirs slips in: the flags Debian gives a package (-O2,
# fortified), for a newer x86-64 level where the machine is x86-64 (only
# compiled, not run), and clang's Release build. Built, not tested again.
packager_flags="-g -O2 -fstack-protector-strong -Wformat -Werror=format-security -D_FORTIFY_SOURCE=2"
[[ $(uname -m) == x86_64 ]] && packager_flags+=" -march=x86-64-v3"
cmake -S . -B build-packager -G Ninja -DCMAKE_BUILD_TYPE=None -DZORB_WERROR=ON \
  -DCMAKE_C_FLAGS="$packager_flags" -DCMAKE_CXX_FLAGS="$packager_flags" >/dev/null
cmake --build build-packager -j "$jobs"
CC=clang CXX=clang++ cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORB_WERROR=ON >/dev/null
cmake --build build-clang -j "$jobs"

# Fuzzing: the harnesses built with clang and libFuzzer replay the seed
# corpus and every saved regression, then fuzz for a bounded time, all
# harnesses in parallel. Any finding fails the run.
scripts/fuzz.sh replay
scripts/fuzz.sh run "${ZORB_FUZZ_SECONDS:-60}"
