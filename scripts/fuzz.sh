#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs them.
# usage: scripts/fuzz.sh [-j N] [--short | SECONDS]
#   --short      the bounded runs CI makes (ctest entries)
#   SECONDS      every target for SECONDS (default 300) each, over a scratch
#                copy of its seed corpus
#   -j N         build with N jobs and run N targets at once (default:
#                $VESTRIK_JOBS, else every core)
# The tree is build-fuzz/ (VESTRIK_FUZZ_BUILD=DIR for another).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage() { sed -n '3,10s/^# \{0,1\}//p' "$0"; }
case "${1:-}" in -h | --help) usage; exit 0 ;; esac
source "$root/scripts/jobs.sh"
parse_jobs "$@"
mode=${rest[0]:-300}
if [ ${#rest[@]} -gt 1 ] || ! [[ $mode == --short || $mode =~ ^[1-9][0-9]*$ ]]; then
  echo "fuzz.sh: expected --short or a number of seconds, got: ${rest[*]}" >&2
  usage >&2
  exit 2
fi
build="${VESTRIK_FUZZ_BUILD:-$root/build-fuzz}"
"$root/scripts/install-deps.sh" clang libclang-rt-dev
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_TESTING=OFF -DVESTRIK_BUILD_TOOLS=OFF -DVESTRIK_BUILD_BENCH=OFF \
  -DVESTRIK_BUILD_FUZZ=ON >/dev/null
cmake --build "$build" -j "$jobs"
if [ "$mode" = --short ]; then
  cd "$build"
  ctest --output-on-failure -j "$jobs" --timeout 900
  exit
fi
seconds=$mode
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# One target: its scratch corpus, its run, the tail of its report in its log.
fuzz_one() {
  local target=$1 name seeds scratch status=0
  name=$(basename "$target")
  seeds=$(find "$root/fuzz" -type d -path "*/corpus/${name#fuzz_}" -o -type d -name "corpus_${name#fuzz_}" | head -n 1)
  scratch=$(mktemp -d)
  [ -n "$seeds" ] && cp -r "$seeds"/. "$scratch"/
  {
    echo "== $name for ${seconds}s =="
    "$target" -max_total_time="$seconds" -print_final_stats=1 "$scratch" 2>&1 | tail -n 12
  } >"$logs/$name.log" || status=1
  rm -rf "$scratch"
  return $status
}
targets=()
for target in "$build"/bin/fuzz_*; do
  [ -x "$target" ] && targets+=("$target")
done
status=0
running=0
for target in ${targets[@]+"${targets[@]}"}; do
  if [ $running -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  fuzz_one "$target" &
  running=$((running + 1))
done
while [ $running -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
for target in ${targets[@]+"${targets[@]}"}; do
  cat "$logs/$(basename "$target").log"
done
exit $status
