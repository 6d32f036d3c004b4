#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs them.
#   scripts/fuzz.sh --short      the bounded runs CI makes (ctest entries)
#   scripts/fuzz.sh [SECONDS]    every target for SECONDS (default 300) each,
#                                over a scratch copy of its seed corpus
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VESTRIK_FUZZ_BUILD:-$root/build-fuzz}"
"$root/scripts/install-deps.sh" clang libclang-rt-dev
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_TESTING=OFF -DVESTRIK_BUILD_TOOLS=OFF -DVESTRIK_BUILD_BENCH=OFF \
  -DVESTRIK_BUILD_FUZZ=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
if [ "${1:-}" = "--short" ]; then
  cd "$build"
  ctest --output-on-failure -j "$(nproc)" --timeout 900
  exit
fi
seconds=${1:-300}
status=0
for target in "$build"/bin/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  seeds=$(find "$root/fuzz" -type d -path "*/corpus/${name#fuzz_}" -o -type d -name "corpus_${name#fuzz_}" | head -n 1)
  scratch=$(mktemp -d)
  [ -n "$seeds" ] && cp -r "$seeds"/. "$scratch"/
  echo "== $name for ${seconds}s =="
  "$target" -max_total_time="$seconds" -print_final_stats=1 "$scratch" 2>&1 | tail -n 12 || status=1
  rm -rf "$scratch"
done
exit $status
