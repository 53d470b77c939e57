#!/usr/bin/env bash
# Makes the ground image forest.tiff (256 x 256 RGBA, a mottled forest floor) with ImageMagick.
# The fixed seed makes the image the same on every run.
set -euo pipefail
cd "$(dirname "$0")"
convert -seed 7 -size 256x256 'plasma:#3a5a24-#6a5532' -blur 0x1 \
  -alpha set -channel A -evaluate set 100% +channel \
  -depth 8 -type TrueColorAlpha -compress lzw forest.tiff
