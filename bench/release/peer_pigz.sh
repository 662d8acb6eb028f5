#!/usr/bin/env bash
# pigz doing a publish's packing: `pigz -8 -p JOBS` once per file into TEST/TITLE.gz, then
# `cp` into PRODUCT; TITLE is the name up to its last dot. Files go one after another, each
# on every thread.
#
# usage: peer_pigz.sh --jobs N LIST TEST PRODUCT
#
# LIST holds the source paths, NUL-separated, largest first.
set -euo pipefail

if [ $# -ne 5 ] || [ "$1" != --jobs ]; then
  echo "usage: $0 --jobs N LIST TEST PRODUCT" >&2
  exit 2
fi
jobs=$2 list=$3 test=$4 product=$5
while IFS= read -r -d '' f; do
  n=${f##*/}
  t=${n%.*}
  pigz -8 -p "$jobs" -c "$f" > "$test/$t.gz"
  cp "$test/$t.gz" "$product/$t.gz"
done < "$list"
