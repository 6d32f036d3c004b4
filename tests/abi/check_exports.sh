#!/usr/bin/env bash
# usage: check_exports.sh LIBRARY HEADER...
# Compares the functions LIBRARY exports with those the HEADERs declare.
set -euo pipefail
library=$1
shift
headers=("$@")

declared=$(for header in "${headers[@]}"; do grep -v '^#' "$header" | tr '\n' ' '; echo; done | grep -oE 'VESTRIK_API[^;]*;' |
  sed -E 's/\(.*//; s/.*[ *]([A-Za-z_][A-Za-z0-9_]*)$/\1/' | sort -u)
exported=$(nm -D --defined-only "$library" | awk '$2 ~ /^[TtWiDdBb]$/ {print $3}' |
  sed 's/@.*//' | grep -vE '^(VESTRIK_0)$' | sort -u)

status=0
missing=$(comm -23 <(echo "$declared") <(echo "$exported"))
stray=$(comm -13 <(echo "$declared") <(echo "$exported"))
if [ -n "$missing" ]; then
  echo "declared in $(basename -a "${headers[@]}" | tr '\n' ' ')but not exported:"; echo "$missing" | sed 's/^/  /'; status=1
fi
if [ -n "$stray" ]; then
  echo "exported but not declared:"; echo "$stray" | sed 's/^/  /'; status=1
fi
soname=$(objdump -p "$library" | awk '$1 == "SONAME" {print $2}')
if [ "$soname" != "libvestrik.so.0" ]; then
  echo "SONAME is '$soname', expected libvestrik.so.0"; status=1
fi
count=$(echo "$declared" | wc -l)
[ $status -eq 0 ] && echo "all $count declared functions exported, nothing else"
exit $status
