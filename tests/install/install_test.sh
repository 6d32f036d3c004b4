#!/usr/bin/env bash
# usage: install_test.sh BUILD_DIR CLIENT_SOURCE TOOL_TEST C_COMPILER CMAKE SANITIZE
set -euo pipefail
build=$1 client=$2 tool_test=$3 cc=$4 cmake=$5 sanitize=${6:-OFF}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vestrik-install-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# DESTDIR keeps every file under the scratch directory, also files that an
# install rule places by absolute path (the default configuration).
prefix="$scratch/prefix"
DESTDIR="$scratch/stage" "$cmake" --install "$build" --prefix "$prefix" >/dev/null
root="$scratch/stage$prefix"
for installed in bin/vestrik include/vestrik.h include/vestrik_disk.h include/vestrik_plugin.h; do
  [ -e "$root/$installed" ] || { echo "not installed: $installed" >&2; exit 1; }
done
libdir=$(dirname "$(find "$root" -name 'libvestrik.so' | head -n 1)")
plugin=$(find "$root" -name 'libvestrik-vdrive.so' | head -n 1)
[ -n "$plugin" ] || { echo "not installed: the vdrive plugin" >&2; exit 1; }
[ -f "$libdir/pkgconfig/vestrik.pc" ] || { echo "not installed: vestrik.pc" >&2; exit 1; }
[ -f "$libdir/cmake/vestrik/vestrikConfig.cmake" ] || { echo "not installed: the CMake package" >&2; exit 1; }

flags=()
[ "$sanitize" = ON ] && flags=(-fsanitize=address,undefined)

# A home for the client: the installed plugin on a disk the client formats.
home="$scratch/home"
mkdir -p "$home/etc"
printf '[plugins]\ndefault=vdrive\n\n[vdrive]\nlocation=%s\nimage=%s\ndevice=8\n' \
  "$plugin" "$home/disk.d64" >"$home/etc/vestrik.conf"

# Through the CMake package.
"$cmake" -S "$client" -B "$scratch/client-cmake" -DCMAKE_PREFIX_PATH="$root" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_C_FLAGS="${flags[*]}" -DCMAKE_EXE_LINKER_FLAGS="${flags[*]}" >/dev/null
"$cmake" --build "$scratch/client-cmake" >/dev/null
VESTRIK_HOME="$home" "$scratch/client-cmake/vestrik-client"
# Installed, the client still finds the library: the package gives it an
# RPATH to the library's directory.
"$cmake" --install "$scratch/client-cmake" --prefix "$scratch/client-prefix" >/dev/null
env -u LD_LIBRARY_PATH VESTRIK_HOME="$home" "$scratch/client-prefix/bin/vestrik-client"

# The installed tool uses the etc/vestrik.conf of its own prefix when
# VESTRIK_HOME is not set, and finds its library through its RPATH.
cp "$home/etc/vestrik.conf" "$root/etc/vestrik.conf"
env -u VESTRIK_HOME -u LD_LIBRARY_PATH "$root/bin/vestrik" driver | grep -q "selected by: *the tool's own tree" || {
  echo "the installed tool did not choose $root/etc/vestrik.conf" >&2
  exit 1
}

# Through pkg-config; the prefix the file was made for is replaced by the
# scratch one.
read -r -a pc_flags <<<"$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --define-variable=prefix="$root" \
  --cflags --libs vestrik)"
"$cc" "${flags[@]}" -std=c99 -Wall -Werror "$client/main.c" "${pc_flags[@]}" -Wl,-rpath,"$libdir" \
  -o "$scratch/client-pc"
VESTRIK_HOME="$home" VESTRIK_TRACE="$scratch/trace.log" "$scratch/client-pc"
# The bus trace works for any client: the command went over the bus.
grep -q '] listen(8, 15) = 0 (' "$scratch/trace.log" || { echo "no bus trace from the client" >&2; exit 1; }

# The tool tests, against the installed tool and plugin.
VESTRIK_TOOL="$root/bin/vestrik" VESTRIK_TOOL_PLUGIN="$plugin" "$tool_test" --gtest_brief=1
