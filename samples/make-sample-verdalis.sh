#!/usr/bin/env bash
# Makes samples/sample.verdalis: a small 7z package with two text files, shown by
# `make run` until the viewer exists. Run from anywhere; needs 7zz.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

mkdir -p "$stage/models"
cat > "$stage/readme.txt" <<'TEXT'
Sample package for arborview.
The models folder holds the plant description.
TEXT
cat > "$stage/models/fern.txt" <<'TEXT'
name: fern
leaves: 24
height: 0.6
TEXT
# Fixed times so that the package is the same bytes on every run.
touch -d '2024-01-01 00:00:00 UTC' "$stage/readme.txt" "$stage/models/fern.txt" "$stage/models"

rm -f "$here/sample.verdalis"
(cd "$stage" && 7zz a -bd -bso0 -m0=LZMA2 -mtc=off -mta=off "$here/sample.verdalis" readme.txt models)
echo "wrote $here/sample.verdalis"
