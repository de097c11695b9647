#!/usr/bin/env bash
# Builds the fuzz harnesses with clang and libFuzzer (build-fuzz/) and
#   scripts/fuzz.sh replay         replays the seed corpus and every saved
#                                  regression through each harness
#   scripts/fuzz.sh run SECONDS    fuzzes the harnesses in parallel for
#                                  SECONDS each, from copies of the seeds
# Any crash, leak, hang (-timeout) or sanitizer report fails with status 1;
# the inputs that caused it are kept and named on stderr. Environment:
# FUZZ_WORKERS (processes per harness, default 1), FUZZ_WORK_DIR (default a
# temporary directory), FUZZ_BUILD_DIR (default build-fuzz), FUZZ_CMAKE_ARGS
# (more options for that build).
set -euo pipefail
cd "$(dirname "$0")/.."
harnesses=(fuzz_info fuzz_load fuzz_roundtrip fuzz_readers)
# The GdkPixbuf loader's harness exists where gdk-pixbuf does.
if pkg-config --exists gdk-pixbuf-2.0 2>/dev/null; then
  harnesses+=(fuzz_pixbuf)
fi
# The image readers must not allocate much for any input: a large
# allocation for a small file is a finding.
declare -A malloc_limit=([fuzz_readers]=512)

build=${FUZZ_BUILD_DIR:-build-fuzz}
# shellcheck disable=SC2086
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORB_FUZZ=ON -DZORB_WERROR=ON \
  ${FUZZ_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${harnesses[@]}" >/dev/null
bin=$(cd "$build/bin" && pwd)

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

case "${1:-}" in
replay)
  for h in "${harnesses[@]}"; do
    # -runs=0 executes every file of the directories once and stops.
    log="$build/replay-$h.log"
    if ! "$bin/$h" -runs=0 -timeout=10 -malloc_limit_mb="${malloc_limit[$h]:-2048}" -rss_limit_mb=2048 \
      -artifact_prefix="$build/" fuzz/corpus/$h fuzz/regressions/$h \
      >"$log" 2>&1; then
      echo "fuzz replay failed: $h (see $log)" >&2
      grep -E "Running: |zorb fuzz:|ERROR:|SUMMARY:" "$log" | tail -n 5 >&2 || true
      exit 1
    fi
    echo "replayed $h: $(grep -o 'Done [0-9]* runs' "$log" || true)"
  done
  ;;
run)
  seconds=${2:?usage: scripts/fuzz.sh run SECONDS}
  workers=${FUZZ_WORKERS:-1}
  work=${FUZZ_WORK_DIR:-$(mktemp -d /tmp/zorb-fuzz.XXXXXX)}
  seeds=$(pwd)/fuzz/corpus
  declare -A pids
  for h in "${harnesses[@]}"; do
    mkdir -p "$work/$h/corpus" "$work/$h/artifacts"
    # New inputs go to the first directory, so the repository's seeds stay as they are.
    (cd "$work/$h" && exec "$bin/$h" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -malloc_limit_mb="${malloc_limit[$h]:-2048}" -max_len=32768 -jobs="$workers" -workers="$workers" \
      -artifact_prefix=artifacts/ corpus "$seeds/$h" >run.log 2>&1) &
    pids[$h]=$!
  done
  failed=0
  for h in "${harnesses[@]}"; do
    status=0
    wait "${pids[$h]}" || status=$?
    # slow-unit-* files only report the slowest input seen; they are no finding.
    found=$(find "$work/$h/artifacts" -type f ! -name 'slow-unit-*' | head -n 20)
    runs=$(cat "$work/$h"/fuzz-*.log 2>/dev/null | awk '$1 == "Done" {n += $2} END {print n + 0}' || true)
    if [[ $status -ne 0 || -n $found ]]; then
      failed=1
      echo "fuzzing found a problem in $h (status $status); logs in $work/$h" >&2
      [[ -n $found ]] && echo "$found" | sed 's/^/  input: /' >&2
      grep -h -m 3 -E "zorb fuzz:|ERROR:|SUMMARY:" "$work/$h"/*.log >&2 || true
    else
      echo "fuzzed $h for ${seconds} s: $runs executions, no finding"
    fi
  done
  if [[ $failed -ne 0 ]]; then
    echo "Fix the bug, then save each input under fuzz/regressions/<harness>/." >&2
    exit 1
  fi
  if [[ -z ${FUZZ_WORK_DIR:-} ]]; then
    rm -rf "$work"
  fi
  ;;
*)
  echo "usage: scripts/fuzz.sh replay | run SECONDS" >&2
  exit 2
  ;;
esac
