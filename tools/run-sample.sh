#!/usr/bin/env bash
# Opens the viewer on a sample model. Without a display the viewer runs inside Xvfb for a few
# seconds and a screenshot is left in <build>/sample.png.
set -euo pipefail
build=${1:-build}
sample=${2:-samples/sample.txfc}
viewer="$build/src/Gui/arborview"

if [ ! -x "$viewer" ]; then
  echo "run-sample: $viewer has not been built" >&2
  exit 1
fi

if [ -n "${DISPLAY:-}" ]; then
  exec "$viewer" "$sample"
fi

shot="$build/sample.png"
xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX -noreset" bash -c '
  LIBGL_ALWAYS_SOFTWARE=1 "$1" "$2" & pid=$!
  sleep "${ARBOR_RUN_SECONDS:-6}"
  # Only the viewer window (its title starts with the product name), not the whole screen.
  window=$(xwininfo -root -tree 2>/dev/null | awk "/\"Greenwarden/ {print \$1; exit}")
  if [ -n "$window" ]; then
    import -window "$window" "$3" || true
  else
    echo "run-sample: the viewer window did not appear" >&2
  fi
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
' _ "$viewer" "$sample" "$shot"
echo "run-sample: the viewer ran under Xvfb; screenshot in $shot"
