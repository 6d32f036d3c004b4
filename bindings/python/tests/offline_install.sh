#!/usr/bin/env bash
# usage: offline_install.sh PYTHON MODULE_SOURCE LIBRARY
# pip installs the module from its source folder without any package index,
# and the installed copy loads the library and converts a text.
set -euo pipefail
python=$1 source=$2 library=$3
target=$(mktemp -d "${TMPDIR:-/tmp}/vestrik-python-XXXXXX")
trap 'rm -rf "$target"' EXIT
"$python" -m pip install --quiet --no-index --no-cache-dir --target "$target/site" "$source"
cd "$target"
PYTHONPATH="$target/site" VESTRIK_LIBRARY="$library" "$python" -c '
import vestrik, sys
assert vestrik.__file__.startswith(sys.argv[1]), vestrik.__file__
assert vestrik.to_ascii(b"HELLO") == b"hello"
print("installed and loaded:", vestrik.__file__)
' "$target/site"
