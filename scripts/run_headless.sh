#!/usr/bin/env bash
# Runs parking_occupancy in the current folder on a virtual X server, answering
# each annotated frame with a key press as a person would, and saving a
# screenshot of every "draw_frame" window into SCREENSHOT_DIR when given.
#   run_headless.sh PROGRAM [SCREENSHOT_DIR]
# The program's output and exit status pass through unchanged.
set -u
here=$(cd "$(dirname "$0")" && pwd)
program="$1"
shots="${2:-}"
[ -n "$shots" ] && mkdir -p "$shots"
runtime=$(mktemp -d)
export XDG_RUNTIME_DIR="$runtime"

# Xvfb picks a free display itself and says which; it is started and stopped
# here rather than by xvfb-run, whose clean-up can fail after a program that
# ends at once and would then speak for the program. -noreset: a server
# resets when its last client leaves and refuses clients meanwhile, and the
# key presser's short connections must not do that to a starting program.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$runtime/display" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$runtime"' EXIT
for _ in $(seq 100); do
  [ -s "$runtime/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || { echo "run_headless.sh: Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$runtime/display" ] || { echo "run_headless.sh: Xvfb gave no display" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$runtime/display")"

"$program" &
pid=$!
"$here/answer_frames.sh" "$pid" "$PWD" "$shots" >/dev/null
wait "$pid"
