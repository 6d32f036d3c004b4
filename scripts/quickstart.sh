#!/usr/bin/env bash
# The main job: build, then show a configuration file through the library.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target vestrik-config-example >/dev/null
sample="$build/quickstart.conf"
printf '# sample configuration\n[plugins]\ndefault=vdrive  # the virtual drive\n\n[vdrive]\nimage=sample.d64\ndevice=8\n' >"$sample"
"$build/bin/vestrik-config-example" "$sample"
