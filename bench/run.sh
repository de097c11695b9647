#!/usr/bin/env bash
# The whole benchmark in one command: builds in Release, makes the corpus
# when it is missing, and runs the decode and encode benchmark against
# libtiff G4 and JBIG-KIT, the bulk-decode throughput, the heap probe and
# the callgrind instruction counts. Results go to stdout and to
# build-bench/bench-results.md.
#
#   bench/run.sh [--runs N] [--corpus DIR] [--no-callgrind]
#
# The corpus (bench/make_corpus.sh) defaults to corpus/, or $ZORB_CORPUS.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=21
corpus=${ZORB_CORPUS:-}
callgrind=1
while [[ $# -gt 0 ]]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --corpus) corpus=$2; shift 2 ;;
    --no-callgrind) callgrind=0; shift ;;
    *) echo "usage: bench/run.sh [--runs N] [--corpus DIR] [--no-callgrind]" >&2; exit 2 ;;
  esac
done

scripts/install-deps.sh
# The instruction counts need valgrind and the bulk comparison netpbm;
# make_corpus.sh installs its own tools.
bench_packages=(valgrind netpbm)
missing=()
for package in "${bench_packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$package")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  sudo=(); [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DZORB_WERROR=ON >/dev/null
cmake --build "$build" -j 4 >/dev/null

# The corpus lives outside git, in corpus/ unless told otherwise.
corpus=${corpus:-corpus}
if ! compgen -G "$corpus/*.pbm" >/dev/null; then
  echo "Making the corpus in $corpus" >&2
  bench/make_corpus.sh "$corpus" >&2
fi

results=$build/bench-results.md
{
  echo "## Machine"
  echo
  echo "- CPU: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores online"
  echo "- Compiler: $(c++ --version | head -1); build type Release (-O3 -DNDEBUG)"
  echo "- libtiff $(dpkg-query -W -f='${Version}' libtiff6 2>/dev/null), JBIG-KIT $(dpkg-query -W -f='${Version}' libjbig0 2>/dev/null)"
  echo
  echo "## Benchmark"
  echo
  "$build/bin/zorb_bench" --runs "$runs" --bulk "$corpus"
  echo
  echo "## Heap held by one decode"
  echo
  "$build/bin/zorb_heap_peak" "$corpus"/*.pbm
  echo
  echo "## Bulk conversion against tifftopnm"
  echo
  bench/bulk_vs_tifftopnm.sh --build "$build" --corpus "$corpus"
  if [[ $callgrind -eq 1 ]]; then
    # A dense 300 dpi manual page (profiled), the CCITT letter and the
    # densest CCITT page, and a 200 dpi page of small print.
    bench/callgrind.sh --build "$build" --profile "$corpus" \
      valgrind-300dpi-p088 ccitt1 ccitt4 valgrind-200dpi-p060
  fi
} | tee "$results"
echo >&2
echo "Results written to $results" >&2
