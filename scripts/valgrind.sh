#!/usr/bin/env bash
# Runs the whole test suite under valgrind memcheck: any invalid access or
# leak fails the test that caused it. Child processes are traced too; test
# discovery at build time runs under valgrind as well.
# usage: scripts/valgrind.sh [-j N] [ctest arguments...]
#   -j N   build and run N jobs at once (default: $VESTRIK_JOBS, else every core)
# The tree is build-valgrind/ (VESTRIK_VALGRIND_BUILD=DIR for another).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
case "${1:-}" in -h | --help) sed -n '2,7s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
source "$root/scripts/jobs.sh"
parse_jobs "$@"
build="${VESTRIK_VALGRIND_BUILD:-$root/build-valgrind}"
"$root/scripts/install-deps.sh" valgrind
emulator="valgrind;--quiet;--error-exitcode=97;--leak-check=full;--errors-for-leak-kinds=definite,indirect;--show-leak-kinds=definite,indirect;--trace-children=yes;--track-fds=no"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESTRIK_BUILD_BENCH=OFF \
  "-DCMAKE_CROSSCOMPILING_EMULATOR=$emulator" >/dev/null
cmake --build "$build" -j "$jobs"
cd "$build"
VESTRIK_UNDER_VALGRIND=1 ctest --output-on-failure -j "$jobs" --timeout 1800 ${rest[@]+"${rest[@]}"}
