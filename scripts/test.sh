#!/usr/bin/env bash
# Builds everything and runs the whole test suite.
# usage: scripts/test.sh [--sanitize] [--build-dir DIR]   (VESTRIK_JOBS=N limits parallel jobs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
cmake_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitize) build="$root/build-sanitize"; cmake_args+=(-DVESTRIK_SANITIZE=ON -DVESTRIK_BUILD_BENCH=OFF) ;;
    --build-dir) build=$2; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
"$root/scripts/install-deps.sh"
jobs=${VESTRIK_JOBS:-$(nproc)}
[ "${CI:-}" = true ] && cmake_args+=(-DVESTRIK_WERROR=ON)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DVESTRIK_BUILD_TOOLS=ON "${cmake_args[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 600
