#!/usr/bin/env bash
# The main job: install what is missing, build, then work the sample disk
# (made at build time through the library and the virtual drive) with the
# vestrik tool. Runs the same every time: it works on a fresh copy of the
# sample disk, and leaves the build's etc/vestrik.conf as the user keeps it
# (configuring writes it only when it is missing).
# usage: scripts/quickstart.sh [--build-dir DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
if [ "${1:-}" = --build-dir ] && [ $# -ge 2 ]; then build=$(mkdir -p "$2" && cd "$2" && pwd); shift 2; fi
[ $# -eq 0 ] || { echo "usage: $0 [--build-dir DIR]" >&2; exit 2; }
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESTRIK_BUILD_TOOLS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target vestrik-tool vestrik-vdrive vestrik-iec vestrik-sample-disk >/dev/null

disk="$build/var/quickstart.d64"
mkdir -p "$build/var"
cp "$build/share/vestrik/sample.d64" "$disk"
export VESTRIK_HOME="$build"
vestrik() { "$build/bin/vestrik" --adapter "vdrive:$disk" "$@"; }
step() { printf '\n$ vestrik %s\n' "$*"; }

step identify 8; vestrik identify 8
step status 8;   vestrik status 8
step dir 8;      vestrik dir 8
step read 8 readme - '|' vestrik ascii
vestrik read 8 readme - | "$build/bin/vestrik" ascii
printf '\n(the virtual drive works on %s; `%s help` lists every command)\n' "$disk" "$build/bin/vestrik"
