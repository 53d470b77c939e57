#!/usr/bin/env bash
# Starts arborview on the sample model in the current X display (the test run's Xvfb), reads the
# window title with xprop and the picture with ImageMagick's import; then starts it without a
# path with the open dialog cancelled by script.
#   end-to-end.sh <arborview> <source dir> <scratch dir>
set -uo pipefail
viewer=$1 source=$2 scratch=$3
mkdir -p "$scratch"
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || fail "no display (run ctest under xvfb-run)"
export LIBGL_ALWAYS_SOFTWARE=1

sample="$source/samples/sample.txfc"
[ -f "$sample" ] || sample="$source/samples/sample.lipf"
expect_plant=1
if [ ! -f "$sample" ]; then
  # No sample yet: a model without levels, which the viewer shows as an empty ground.
  sample="$scratch/empty.3ds"
  printf 'MM\0\0' > "$sample"
  expect_plant=0
fi

"$viewer" "$sample" >"$scratch/out.txt" 2>"$scratch/err.txt" &
pid=$!
trap 'kill $pid 2>/dev/null' EXIT
window=""
for _ in $(seq 1 120); do
  sleep 0.25
  window=$(xwininfo -root -tree 2>/dev/null | awk '/"Greenwarden/ {print $1; exit}')
  [ -n "$window" ] && break
  kill -0 $pid 2>/dev/null || fail "viewer ended: $(cat "$scratch/err.txt")"
done
[ -n "$window" ] || fail "no window titled with the frame rate within 30 s"
title=$(xprop -id "$window" WM_NAME)
echo "$title"
case "$title" in
  *"Greenwarden 2266"*"[1 instance(s)]"*" fps]"*) ;;
  *) fail "unexpected title: $title" ;;
esac

pixel() { convert "$scratch/shot.png" -format "%[fx:int(255*p{$1,$2}.r)],%[fx:int(255*p{$1,$2}.g)],%[fx:int(255*p{$1,$2}.b)]" info:; }
clear="153,178,204"
# Corners show the clear colour, and (with a plant) something else lies above the centre.
check_picture() {
  import -window "$window" "$scratch/shot.png" || { problem="no screenshot"; return 1; }
  read -r width height < <(identify -format "%w %h" "$scratch/shot.png")
  for corner in "2 2" "$((width - 3)) 2"; do
    got=$(pixel $corner)
    [ "$got" = "$clear" ] || { problem="corner $corner is $got, not the clear colour $clear"; return 1; }
  done
  [ $expect_plant = 1 ] || return 0
  # The plant stands on the origin, which the camera looks at: its trunk crosses the centre
  # column give or take its own width.
  for dy in 20 60 100 140; do
    for dx in -40 -20 0 20 40; do
      got=$(pixel $((width / 2 + dx)) $((height / 2 - dy)))
      [ "$got" != "$clear" ] && return 0
    done
  done
  problem="no plant pixels above the centre"
  return 1
}
problem=""
for attempt in 1 2 3; do
  check_picture && break
  [ $attempt = 3 ] && fail "$problem"
  sleep 1
done
kill $pid; wait $pid 2>/dev/null
trap - EXIT

# Console lines reach a file as they are written: a viewer killed by a signal leaves the
# reader's line behind (block buffering would lose it).
rhino="$source/tests/fixtures/3dm/leaf.3dm"
"$viewer" "$rhino" >"$scratch/out3.txt" 2>"$scratch/err3.txt" &
pid=$!
trap 'kill -9 $pid 2>/dev/null' EXIT
for _ in $(seq 1 120); do
  sleep 0.25
  xwininfo -root -tree 2>/dev/null | grep -q '"Greenwarden' && break
  kill -0 $pid 2>/dev/null || fail "viewer ended on $rhino: $(cat "$scratch/err3.txt")"
done
kill -9 $pid; wait $pid 2>/dev/null
trap - EXIT
grep -q '^3dm: #v=[0-9]*, #i=[0-9]*$' "$scratch/out3.txt" ||
  fail "the 3dm line did not reach the file before the kill: '$(cat "$scratch/out3.txt")'"

# Without a path the open dialog asks; cancelled, the program fails with the dialog's message.
echo cancel > "$scratch/cancel.txt"
ARBORVIEW_DIALOG_SCRIPT="$scratch/cancel.txt" timeout 30 "$viewer" >"$scratch/out2.txt" 2>"$scratch/err2.txt"
status=$?
[ $status = 1 ] || fail "status $status after a cancelled dialog"
printf "Fatal error:cannot open file ''\n" | cmp -s - "$scratch/err2.txt" || fail "standard error: $(cat "$scratch/err2.txt")"
echo "end to end: ok"
