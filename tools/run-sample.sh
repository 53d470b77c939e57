#!/usr/bin/env bash
# Opens the viewer on a sample model. Without a display the viewer runs inside Xvfb until its window
# has drawn and a screenshot is left in <build>/sample.png; then it is ended. Fails (status 1, and
# no screenshot) when the viewer cannot be started, ends early (a missing or unreadable model) or
# shows no window.
#   run-sample.sh [<build folder> [<model>]]
set -euo pipefail
build=${1:-build}
sample=${2:-samples/sample.txfc}
viewer="$build/src/Gui/arborview"
shot="$build/sample.png"

if [ ! -x "$viewer" ]; then
  echo "run-sample: $viewer has not been built" >&2
  exit 1
fi

if [ -n "${DISPLAY:-}" ]; then
  exec "$viewer" "$sample"
fi

# A screenshot of an earlier run must not pass for this one.
rm -f "$shot"
xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX -noreset" bash -c '
  viewer=$1 sample=$2 shot=$3
  LIBGL_ALWAYS_SOFTWARE=1 "$viewer" "$sample" & pid=$!
  # The title names the product once the first second of frames has been counted; only that
  # window is captured, not the whole screen.
  window=""
  for _ in $(seq 1 240); do
    window=$(xwininfo -root -tree 2>/dev/null | awk "/\"Greenwarden/ {print \$1; exit}")
    [ -n "$window" ] && break
    if ! kill -0 $pid 2>/dev/null; then
      status=0; wait $pid || status=$?
      echo "run-sample: the viewer ended with status $status before showing its window" >&2
      exit 1
    fi
    sleep 0.25
  done
  if [ -z "$window" ]; then
    echo "run-sample: the viewer window did not appear within 60 s" >&2
    kill $pid 2>/dev/null; wait $pid 2>/dev/null
    exit 1
  fi
  sleep 1
  status=0
  import -window "$window" "$shot" || status=1
  if ! kill $pid 2>/dev/null; then
    echo "run-sample: the viewer ended while its window was captured" >&2
    rm -f "$shot"
    exit 1
  fi
  wait $pid 2>/dev/null || true
  exit $status
' _ "$viewer" "$sample" "$shot"
echo "run-sample: the viewer ran under Xvfb; screenshot in $shot"
