#!/usr/bin/env bash
# Runs every benchmark program of a build, one after the other, naming each before it starts (some
# run for minutes). The render benchmark needs OpenGL: without a display it runs inside Xvfb with
# Mesa's software renderer, as the tests do. The 3dm benchmark reads a file that node writes with
# the rhino3dm package; when it cannot be made, that benchmark is skipped with a line saying why.
# Ends with status 1 when any benchmark failed, after running the others.
#   run-benchmarks.sh [<build folder>] [<benchmark options>...]
set -uo pipefail
build=${1:-build}
shift || true
source_dir=$(cd "$(dirname "$0")/.." && pwd)
xvfb=(xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX -noreset")

# The 3dm benchmark's input, written the way the 3dm fixtures are (npm installs the package on
# first use); prints why when it cannot be made.
make_3dm_input() {
  local out=$1
  [ -s "$out" ] && return 0
  command -v node >/dev/null 2>&1 || { echo "node is not installed"; return 1; }
  command -v npm >/dev/null 2>&1 || { echo "npm is not installed"; return 1; }
  local log
  log=$(mktemp)
  if ! bash "$source_dir/tools/regen-3dm-fixtures.sh" --big "$out" >"$log" 2>&1 || [ ! -s "$out" ]; then
    echo "the rhino3dm package could not write it: $(tail -n 1 "$log")"
    rm -f "$log" "$out"
    return 1
  fi
  rm -f "$log"
}

programs=()
for program in "$build"/bench/*/bench_*; do
  [ -f "$program" ] && [ -x "$program" ] && programs+=("$program")
done
if [ ${#programs[@]} -eq 0 ]; then
  echo "run-benchmarks: no benchmark programs in $build/bench (configure with -DARBOR_BENCH=ON)" >&2
  exit 1
fi

failed=()
ran=0
for program in "${programs[@]}"; do
  name=$(basename "$program")
  command=("$program" "$@")
  case $name in
    bench_rhino3dm)
      input="$(cd "$(dirname "$program")" && pwd)/million.3dm"
      if ! reason=$(make_3dm_input "$input"); then
        echo "== $name: skipped, no input file $input ($reason)"
        continue
      fi
      ;;
    bench_render)
      if [ -z "${DISPLAY:-}" ]; then
        command=(env LIBGL_ALWAYS_SOFTWARE=1 "${xvfb[@]}" "${command[@]}")
      fi
      ;;
  esac
  echo "== $name"
  ran=$((ran + 1))
  start=$SECONDS
  if "${command[@]}"; then
    echo "== $name: done in $((SECONDS - start)) s"
  else
    echo "== $name: FAILED (status $?) after $((SECONDS - start)) s"
    failed+=("$name")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "run-benchmarks: failed: ${failed[*]}" >&2
  exit 1
fi
echo "run-benchmarks: $ran of ${#programs[@]} benchmark programs ran, none failed"
