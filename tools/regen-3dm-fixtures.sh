#!/usr/bin/env bash
# Writes the 3dm test fixtures anew with the rhino3dm package when node is present; otherwise
# (or when the package cannot be installed) the committed fixtures stay as they are.
# Usage: regen-3dm-fixtures.sh STAMP_FILE
set -u
dir="$(cd "$(dirname "$0")/../tests/fixtures/3dm" && pwd)"
stamp="$1"
if ! command -v node >/dev/null 2>&1; then
  echo "3dm fixtures: node not found, keeping the committed files"
  touch "$stamp"; exit 0
fi
if [ ! -d "$dir/node_modules/rhino3dm" ]; then
  if ! (command -v npm >/dev/null 2>&1 && cd "$dir" && npm ci --no-audit --no-fund >/dev/null 2>&1); then
    echo "3dm fixtures: rhino3dm package not installable, keeping the committed files"
    touch "$stamp"; exit 0
  fi
fi
(cd "$dir" && node gen.js >/dev/null) || { echo "3dm fixtures: gen.js failed" >&2; exit 1; }
touch "$stamp"
