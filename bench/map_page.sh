#!/usr/bin/env bash
# A new camera's map drawn on the map page, as a user who knows the page
# would: the demo's third view (40 spaces in three rows, never seen by the
# shipped model) streamed live to a monitor started with no map; per row the
# first and last space clicked and the row filled; then every space held
# against the true map, the clicks and keys counted, the map saved. Headless
# Chromium through Selenium; about a minute; not run by CI.
#   bench/map_page.sh [SCREENSHOT.png]
set -euo pipefail
shot=${1:+$(realpath -m "$1")}
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" >/dev/null
"$root/scripts/install_packages.sh" chromium python3-selenium chromium-driver >/dev/null
build="${BUILD_DIR:-$root/build}"

work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
"$build/tools/make_demo_lot" camera --view 3 --seed 11 --train-frames 1 --test-frames 1 >/dev/null
ffmpeg -v error -loop 1 -i camera/frames/test_001.png -t 30 -r 5 -pix_fmt yuv420p lot.mp4
port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
stream=$(port) http=$(port)
ffmpeg -v error -re -stream_loop -1 -i lot.mp4 -c:v mpeg4 -q:v 3 -f mpegts \
  -listen 1 "http://127.0.0.1:$stream/lot.ts" >/dev/null 2>&1 &
pids+=($!)
sleep 1
"$build/src/parking_monitor" --http "127.0.0.1:$http" --events /dev/null \
  "http://127.0.0.1:$stream/lot.ts" 2>monitor.txt &
pids+=($!)
for _ in $(seq 100); do grep -q "status page" monitor.txt && break; sleep 0.1; done
/usr/bin/python3 "$root/bench/map_page.py" "http://127.0.0.1:$http" camera/parking_map.txt ${shot:+"$shot"}
