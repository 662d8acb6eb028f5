#!/usr/bin/env bash
# Info-ZIP doing a publish's packing: `zip -8 -j -X -q` once per file into TEST/TITLE.zip,
# then `cp` into PRODUCT; TITLE is the name up to its last dot.
#
# usage: peer_infozip.sh [--jobs N] [--chunk N] LIST TEST PRODUCT
#
# LIST holds the source paths, NUL-separated, largest first. With --jobs above 1, xargs -P
# runs that many workers, each given CHUNK files at a time.
set -euo pipefail

pack() {
  local test=$1 product=$2
  shift 2
  local f n t
  for f; do
    n=${f##*/}
    t=${n%.*}
    zip -8 -j -X -q "$test/$t.zip" "$f"
    cp "$test/$t.zip" "$product/$t.zip"
  done
}

if [ "${1:-}" = --worker ]; then
  shift
  pack "$@"
  exit 0
fi

jobs=1
chunk=1
while [ $# -gt 3 ]; do
  case $1 in
    --jobs) jobs=$2; shift 2 ;;
    --chunk) chunk=$2; shift 2 ;;
    *) echo "usage: $0 [--jobs N] [--chunk N] LIST TEST PRODUCT" >&2; exit 2 ;;
  esac
done
list=$1 test=$2 product=$3

if [ "$jobs" -le 1 ]; then
  while IFS= read -r -d '' f; do
    pack "$test" "$product" "$f"
  done < "$list"
else
  xargs -0 -P "$jobs" -n "$chunk" bash "$0" --worker "$test" "$product" < "$list"
fi
