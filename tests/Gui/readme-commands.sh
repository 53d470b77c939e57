#!/usr/bin/env bash
# Runs the commands that README.md documents, as written, on the shipped samples: every viewer
# invocation (in the current X display, the test run's Xvfb), every `make run` (through the script
# the Makefile runs, in an Xvfb of its own) and every arborpack-list call must work; the documented
# fuzz command must find its folders, and the folder it writes into must be made by the command
# and lie outside the checkout or be ignored by git. Then the failures the README promises.
#   readme-commands.sh <source dir> <build dir> <scratch dir>
set -uo pipefail
source=$1 build=$2 scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch"
cd "$source" || exit 1
export LIBGL_ALWAYS_SOFTWARE=1
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
[ -n "${DISPLAY:-}" ] || { echo "FAIL: no display (run ctest under xvfb-run)" >&2; exit 1; }

# Commands of the README: the lines of its sh blocks (comments dropped) and its inline code spans.
commands=$(awk '
  /^```/ { in_sh = ($0 ~ /^```sh/) && !in_sh; next }
  in_sh { sub(/[ \t]+#.*$/, ""); if ($0 != "") print; next }
  {
    line = $0
    while (match(line, /`[^`]+`/)) { print substr(line, RSTART + 1, RLENGTH - 2); line = substr(line, RSTART + RLENGTH) }
  }' README.md | awk '!seen[$0]++')
# The build folder the README names is this test's build.
in_build() { echo "$build/${1#build/}"; }

# ---- the viewer: its window comes up titled with one instance, and the viewer keeps running ----
# A dialog, when one asks, is answered with the LIPF sample.
echo "samples/sample.lipf" > "$scratch/dialog.txt"
run_viewer() {
  local log="$scratch/viewer.err" window="" pid
  ARBORVIEW_DIALOG_SCRIPT="$scratch/dialog.txt" "$@" >/dev/null 2>"$log" &
  pid=$!
  for _ in $(seq 1 240); do
    window=$(xwininfo -root -tree 2>/dev/null | awk '/"Greenwarden.*\[1 instance\(s\)\]/ {print $1; exit}')
    [ -n "$window" ] && break
    kill -0 $pid 2>/dev/null || { wait $pid; echo "ended with status $?: $(cat "$log")"; return 1; }
    sleep 0.25
  done
  kill $pid 2>/dev/null; wait $pid 2>/dev/null
  # The next viewer's window must not be mistaken for this one.
  for _ in $(seq 1 40); do
    xwininfo -root -tree 2>/dev/null | grep -q '"Greenwarden' || break
    sleep 0.25
  done
  [ -n "$window" ] || { echo "no window titled with one instance within 60 s"; return 1; }
}

# ---- make run: the Makefile's recipe on a build folder of our own, so that the screenshot
# lands in the scratch folder ----
mkdir -p "$scratch/run/src/Gui"
ln -s "$build/src/Gui/arborview" "$scratch/run/src/Gui/arborview"
grep -q '^	@bash tools/run-sample.sh $(BUILD) $(SAMPLE)$' Makefile || fail "make run no longer runs tools/run-sample.sh"
default_sample=$(sed -n 's/^SAMPLE *?= *//p' Makefile)
make_run() {
  env -u DISPLAY bash tools/run-sample.sh "$scratch/run" "$1" >"$scratch/run.log" 2>&1
}

viewers=0 runs=0 lists=0
while IFS= read -r command; do
  read -r -a words <<<"$command"
  case $command in
    build/src/Gui/arborview*)
      viewers=$((viewers + 1))
      why=$(run_viewer "$(in_build "${words[0]}")" "${words[@]:1}") || fail "'$command': $why"
      ;;
    "make run"*)
      sample=$default_sample
      for word in "${words[@]:2}"; do
        case $word in SAMPLE=*) sample=${word#SAMPLE=} ;; *) fail "'$command': unknown argument $word" ;; esac
      done
      runs=$((runs + 1))
      rm -f "$scratch/run/sample.png"
      if ! make_run "$sample"; then
        fail "'$command': $(cat "$scratch/run.log")"
      elif [ ! -s "$scratch/run/sample.png" ]; then
        fail "'$command': no screenshot"
      fi
      ;;
    build/tools/arborpack-list*)
      lists=$((lists + 1))
      "$(in_build "${words[0]}")" "${words[@]:1}" >"$scratch/list.out" 2>"$scratch/list.err" ||
        fail "'$command': $(cat "$scratch/list.err")"
      [ -s "$scratch/list.out" ] || fail "'$command' printed nothing"
      ;;
  esac
done <<<"$commands"
[ $viewers -ge 3 ] || fail "only $viewers viewer invocations found in README.md"
[ $runs -ge 3 ] || fail "only $runs make run commands found in README.md"
[ $lists -ge 1 ] || fail "no arborpack-list command found in README.md"

# ---- the fuzz commands: the block that runs a fuzz target ----
fuzz_block=$(awk '
  /^```sh/ { block = ""; in_sh = 1; next }
  /^```/ && in_sh { in_sh = 0; if (block ~ /build-fuzz\/fuzz\/fuzz_/) { printf "%s", block; exit } next }
  in_sh { block = block $0 "\n" }' README.md)
made=()
built=()
fuzz_runs=0
while IFS= read -r line; do
  read -r -a words <<<"$line"
  [ ${#words[@]} -gt 0 ] || continue
  case $line in
    "mkdir -p "*) made+=("${words[@]:2}") ;;
    "cmake --build build-fuzz"*)
      if [ "${words[3]:-}" = --target ]; then built+=("${words[@]:4}"); else built+=(all); fi ;;
    build-fuzz/fuzz/*)
      fuzz_runs=$((fuzz_runs + 1))
      target=$(basename "${words[0]}")
      grep -qs "add_executable($target " fuzz/*.cmake fuzz/*/CMakeLists.txt || fail "no fuzz target $target"
      [[ " ${built[*]} " == *" $target "* || " ${built[*]} " == *" all "* ]] || fail "$target is run before it is built"
      folders=()
      for word in "${words[@]:1}"; do
        case $word in
          -dict=*) [ -f "${word#-dict=}" ] || fail "no dictionary ${word#-dict=}" ;;
          -*) ;;
          *) folders+=("$word") ;;
        esac
      done
      [ ${#folders[@]} -ge 2 ] || { fail "'$line': a corpus folder and seed folders expected"; continue; }
      # libFuzzer writes into the first folder and needs it to exist.
      corpus=${folders[0]}
      [[ " ${made[*]} " == *" $corpus "* ]] || fail "'$line': nothing makes the folder $corpus"
      case $corpus in
        /*) [[ $corpus != "$source"* ]] || fail "$corpus lies in the checkout" ;;
        *)
          if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
            git check-ignore -q --no-index "$corpus" || fail "$corpus would be left untracked in the checkout"
          fi ;;
      esac
      for seeds in "${folders[@]:1}"; do
        [ -d "$seeds" ] && [ -n "$(ls -A "$seeds")" ] || fail "no seed folder $seeds"
      done
      ;;
  esac
done <<<"$fuzz_block"
[ $fuzz_runs -ge 1 ] || fail "no fuzz run found in README.md"

# ---- failures the README promises ----
echo stale > "$scratch/run/sample.png"
if make_run samples/nope.txfc; then
  fail "make run SAMPLE=samples/nope.txfc succeeded"
fi
[ ! -e "$scratch/run/sample.png" ] || fail "make run on a missing sample left a screenshot"
grep -q "Fatal error:Cannot open file" "$scratch/run.log" || fail "make run did not show the viewer's message: $(cat "$scratch/run.log")"
if "$build/tools/arborpack-list" samples/sample.txfc >"$scratch/list.out" 2>"$scratch/list.err"; then
  fail "arborpack-list accepted a file that is not a package"
fi
grep -q "is not a 7z package" "$scratch/list.err" || fail "arborpack-list did not say why: $(cat "$scratch/list.err")"
[ ! -s "$scratch/list.out" ] || fail "arborpack-list printed the bytes of a file that is not a package"

echo "README commands: $viewers viewer invocations, $runs make run, $lists arborpack-list, $fuzz_runs fuzz runs; $failures failures"
[ $failures -eq 0 ]
