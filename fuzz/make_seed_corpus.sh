#!/usr/bin/env bash
# Regenerates the fuzz seed corpus (fuzz/corpus/) with our own encoder.
# Builds make_seed_corpus in build/ if needed; replaces the corpus files it
# writes and leaves the hand-made ones (end_to_end*) in place.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target make_seed_corpus >/dev/null
build/bin/make_seed_corpus fuzz/corpus
du -sh fuzz/corpus
