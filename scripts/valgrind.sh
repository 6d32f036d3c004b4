#!/usr/bin/env bash
# Runs the whole test suite under valgrind memcheck: any invalid access or
# leak fails the test that caused it. Child processes are traced too.
# usage: scripts/valgrind.sh [ctest arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VESTRIK_VALGRIND_BUILD:-$root/build-valgrind}"
"$root/scripts/install-deps.sh" valgrind
emulator="valgrind;--quiet;--error-exitcode=97;--leak-check=full;--errors-for-leak-kinds=definite,indirect;--show-leak-kinds=definite,indirect;--trace-children=yes;--track-fds=no"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESTRIK_BUILD_BENCH=OFF \
  "-DCMAKE_CROSSCOMPILING_EMULATOR=$emulator" >/dev/null
cmake --build "$build" -j "$(nproc)"
cd "$build"
VESTRIK_UNDER_VALGRIND=1 ctest --output-on-failure -j "$(nproc)" --timeout 1800 "$@"
