#!/usr/bin/env bash
# Sets up and builds the project, generates the demo parking lot and runs the
# program on it.
#   scripts/demo.sh [--folder DIR] [--seed N] [--train-frames N] [--test-frames N]
# Defaults: folder demo/ in the checkout, seed 1, 18 training frames (1008
# crops), 10 test frames. With a display the program waits for a key on each
# frame; without one it runs on a virtual X server, answers each frame itself
# and saves a screenshot of every annotated frame in the folder's screenshots/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folder="$root/demo"
generator_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --folder) folder="$2"; shift 2 ;;
    --seed|--train-frames|--test-frames) generator_args+=("$1" "$2"); shift 2 ;;
    *) echo "demo.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

# Only what the demo runs: the program and the generator, not the tests
# (scripts/test.sh builds those).
echo "demo.sh: setting up, then building parking_occupancy and make_demo_lot (the first time about"
echo "two minutes on two cores), generating the demo lot and running the program on it"
BUILD_TARGET="parking_occupancy make_demo_lot" "$root/scripts/setup.sh"
build="${BUILD_DIR:-$root/build}"

# Only an earlier demo lot is cleared; any other existing folder is left to
# the generator, which refuses it.
if [ -f "$folder/.demo_lot" ]; then rm -rf "$folder"; fi
"$build/tools/make_demo_lot" "$folder" "${generator_args[@]}"
cd "$folder"

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$build/src/parking_occupancy"
fi
echo "no display: running on a virtual X server and answering each frame"
status=0
"$root/scripts/run_headless.sh" "$build/src/parking_occupancy" "$folder/screenshots" || status=$?
echo "annotated frames saved in $folder/screenshots/"
exit "$status"
