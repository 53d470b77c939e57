#!/usr/bin/env bash
# Regenerates the sample plant: samples/sample.txfc with its PNG textures, and the same files
# packed into samples/sample.verdalis (the model entry named sample.txfc2, as packages name
# txfc models). Usage: samples/make-sample-verdalis.sh [build folder, default build]; needs 7zz.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build}
cmake --build "$build" --target sample-plant >/dev/null
"$build/tools/sample-plant" "$here" sample.txfc

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$here/sample.txfc" "$stage/sample.txfc2"
cp "$here"/txfc-bark.png "$here"/txfc-leaf.png "$here"/txfc-cloud.png "$stage/"
# Fixed times so that the package is the same bytes on every run.
touch -d '2024-01-01 00:00:00 UTC' "$stage"/*

rm -f "$here/sample.verdalis"
(cd "$stage" && 7zz a -bd -bso0 -m0=LZMA2 -mtc=off -mta=off "$here/sample.verdalis" sample.txfc2 \
  txfc-bark.png txfc-leaf.png txfc-cloud.png)
echo "wrote $here/sample.txfc and $here/sample.verdalis"
