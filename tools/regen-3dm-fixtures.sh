#!/usr/bin/env bash
# Writes 3dm test fixtures of tests/fixtures/3dm anew with the rhino3dm package (installed there
# with npm on first use). Run by hand only, never by the build: the package stamps every file with
# fresh object ids and times, so each family written anew changes every byte of its files, and the
# committed fixtures are kept as they are.
# Usage: tools/regen-3dm-fixtures.sh [FAMILY[,FAMILY...]] [--out DIR]
#   FAMILY is a file stem of gen.js (quad, two, grid, brep, ..., appids, seam, classes); none: all.
set -eu
dir="$(cd "$(dirname "$0")/../tests/fixtures/3dm" && pwd)"
command -v node >/dev/null 2>&1 || { echo "regen-3dm-fixtures: node not found" >&2; exit 1; }
if [ ! -d "$dir/node_modules/rhino3dm" ]; then
  (cd "$dir" && npm ci --no-audit --no-fund)
fi
args=()
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  args+=(--only "$1")
  shift
fi
(cd "$dir" && node gen.js "${args[@]}" "$@")
