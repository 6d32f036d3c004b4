#!/usr/bin/env bash
# Builds the benchmarks in release mode, runs them all and prints one table:
# each figure, its baseline from the same run, the ratio, the target and
# whether it is met. Exits 1 when a figure misses its target by more than
# the noise margin (10%).
# usage: scripts/bench.sh [--repetitions N] [--json FILE]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-release"
"$root/scripts/install-deps.sh" libinih-dev libsimpleini-dev python3
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DVESTRIK_BUILD_BENCH=ON >/dev/null
if ! cmake --build "$build" -j "$(nproc)" >"$build/build.log" 2>&1; then
  tail -n 40 "$build/build.log" >&2
  exit 2
fi
cd "$root/bench"
VESTRIK_HOME="$build" python3 report.py "$build/bin" "$@"
