#!/usr/bin/env bash
# usage: offline_install.sh PYTHON MODULE_SOURCE BUILD_DIR CMAKE
# pip installs the module from its source folder without any package index;
# with the project installed by `cmake --install` (into a scratch prefix),
# `python3 -m vestrik dir 8` then lists the disk exactly as the installed
# tool does, with nothing set but PATH, and with VESTRIK_HOME alone.
set -euo pipefail
python=$1 source=$2 build=$3 cmake=$4
target=$(mktemp -d "${TMPDIR:-/tmp}/vestrik-python-XXXXXX")
trap 'rm -rf "$target"' EXIT
"$python" -m pip install --quiet --no-index --no-cache-dir --target "$target/site" "$source"

# DESTDIR keeps every file under the scratch directory, also the default
# configuration that an install rule places by absolute path.
prefix="$target/prefix"
DESTDIR="$target/stage" "$cmake" --install "$build" --prefix "$prefix" >/dev/null
root="$target/stage$prefix"
plugin=$(find "$root" -name 'libvestrik-vdrive.so' | head -n 1)
mkdir -p "$root/etc"
printf '[plugins]\ndefault=vdrive\n\n[vdrive]\nlocation=%s\nimage=%s\n' "$plugin" "$target/disk.d64" \
  >"$root/etc/vestrik.conf"

cd "$target"
clean=(env -u VESTRIK_HOME -u VESTRIK_LIBRARY -u VESTRIK_TRACE -u LD_LIBRARY_PATH LC_ALL=C.UTF-8)
"${clean[@]}" PATH="$root/bin:/usr/bin:/bin" vestrik format 8 "installed,in" >/dev/null
printf 'hello' >hello.prg
"${clean[@]}" PATH="$root/bin:/usr/bin:/bin" vestrik -q write 8 hello.prg "$(printf "[h\302\243llo]")"
tool=$("${clean[@]}" PATH="$root/bin:/usr/bin:/bin" vestrik dir 8)

check() { # what, then the environment of the run
  local what=$1
  shift
  local listed
  listed=$("${clean[@]}" "$@" PYTHONPATH="$target/site" "$python" -m vestrik dir 8) || {
    echo "python3 -m vestrik dir 8 failed ($what)" >&2
    exit 1
  }
  [ "$listed" = "$tool" ] || {
    printf 'python3 -m vestrik dir 8 (%s) lists\n%s\nwhere the tool lists\n%s\n' "$what" "$listed" "$tool" >&2
    exit 1
  }
}
check "the installed tree on PATH" PATH="$root/bin:/usr/bin:/bin"
check "VESTRIK_HOME alone" PATH=/usr/bin:/bin VESTRIK_HOME="$root"
"${clean[@]}" PYTHONPATH="$target/site" "$python" -c '
import vestrik, sys
assert vestrik.__file__.startswith(sys.argv[1]), vestrik.__file__
' "$target/site"
echo "installed, loaded and listed as the tool lists:"
echo "$tool"
