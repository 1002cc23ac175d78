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
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR="$runtime"
exec xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
  "$1" & pid=$!
  "$2/answer_frames.sh" "$pid" "$PWD" "$3" >/dev/null
  wait "$pid"' _ "$program" "$here" "$shots"
