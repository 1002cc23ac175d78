#!/usr/bin/env bash
# A new camera's map drawn on the map page, as a user who knows the page
# would: the demo's third view (40 spaces in three rows, never seen by the
# shipped model) streamed live to a monitor started with no map; per row the
# first and last space clicked and the row filled; then every space held
# against the true map, the clicks and keys counted, the map saved. Then the
# Label task on the day's kept frames (62 of them, laid in the kept folder
# before the start, as a monitor keeps them): "Pick 6 for me", each picked
# frame's wrong guesses clicked by the truth, the clicks counted; then Train,
# timed, the check of both models on the labelled frames held out in turn,
# and the new model put in force, confirmed. Headless Chromium through Selenium; a few minutes; not run by CI.
#   bench/map_page.sh [MAP_SCREENSHOT.png [LABEL_SCREENSHOT.png]]
set -euo pipefail
shot=${1:+$(realpath -m "$1")}
label_shot=${2:+$(realpath -m "$2")}
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" >/dev/null
"$root/scripts/install_packages.sh" chromium python3-selenium chromium-driver >/dev/null
build="${BUILD_DIR:-$root/build}"

work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
"$build/tools/make_demo_lot" camera --view 3 --seed 11 --train-frames 1 --test-frames 62 >/dev/null
ffmpeg -v error -loop 1 -i camera/frames/test_001.png -t 30 -r 5 -pix_fmt yuv420p lot.mp4
# The day's frames, a quarter of an hour apart from 06:15, named as the
# monitor names what it keeps; each name and its truth in kept_truth.txt.
mkdir -p kept
for n in $(seq 62); do
  name=$(printf '2026-05-01T%02d-%02d-00Z.jpg' $((6 + n / 4)) $((n % 4 * 15)))
  convert "camera/frames/test_$(printf %03d "$n").png" "kept/$name"
  echo "$name $(sed -n "$(((n - 1) * 40 + 1)),$((n * 40))p" camera/groundtruth.txt | tr '\n' ' ')"
done >kept_truth.txt
port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
stream=$(port) http=$(port)
ffmpeg -v error -re -stream_loop -1 -i lot.mp4 -c:v mpeg4 -q:v 3 -f mpegts \
  -listen 1 "http://127.0.0.1:$stream/lot.ts" >/dev/null 2>&1 &
pids+=($!)
sleep 1
# The monitor keeps the live picture once (the stream shows the day's first
# frame, so its truth is that frame's), and no more within a year.
"$build/src/parking_monitor" --http "127.0.0.1:$http" --events /dev/null \
  --keep-frames kept --keep-every 525600 \
  "http://127.0.0.1:$stream/lot.ts" 2>monitor.txt &
pids+=($!)
for _ in $(seq 100); do grep -q "status page" monitor.txt && break; sleep 0.1; done
/usr/bin/python3 "$root/bench/map_page.py" "http://127.0.0.1:$http" camera/parking_map.txt kept_truth.txt \
  "${shot:-}" "${label_shot:-}"
