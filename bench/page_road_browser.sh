#!/usr/bin/env bash
# The map page's teaching road on a real camera, through the browser, as a
# user meets it: PKLot's camera, which the model in force and the guessers
# never saw (bench/page_road.sh's starts, the varied lots then CNRPark:
# lots_then_cnr_S as the shipped model, lots_then_cnr_1..8 as the shipped
# guessers, laid out as the package lays them). The camera's 62 frames of
# 13 days, minutes to days apart, are in the kept folder under their own
# times; the monitor runs on the camera's map. On the page (headless
# Chromium through Selenium, bench/map_page.py --map-given): the Label task,
# "Pick 6 for me", each picked frame's wrong guesses clicked by the truth,
# Train, the check, and Use the new model when the check advises it. Then
# the model in force before and after is scored on the spaces of the 56
# frames not labelled. RUNS runs (default 3), starts S = 9 to 8 + RUNS.
#   bench/page_road_browser.sh [RUNS]
# Needs ../shared and page_road.sh's starts (build/shipped_model); a few
# minutes; not run by CI.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs="${1:-3}"
build="${BUILD_DIR:-$root/build}"
pklot="$root/../shared/data/pklot-pucpr/eval"
starts="$build/shipped_model"
[ -d "$pklot" ] || { echo "skipped: no PKLot frames in $pklot"; exit 0; }
for s in $(seq 1 $((8 + runs))); do
  [ -s "$starts/lots_then_cnr_$s.dat" ] ||
    { echo "no $starts/lots_then_cnr_$s.dat: run bench/page_road.sh $runs first" >&2; exit 1; }
done
"$root/scripts/install_packages.sh" chromium python3-selenium chromium-driver >/dev/null

work=$(mktemp -d)
pids=()
trap '[ ${#pids[@]} -eq 0 ] || kill "${pids[@]}" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# The package's layout: the programs in bin, the models beside them.
mkdir -p prefix/bin prefix/share/parking_occupancy/models/guessers
cp "$build/src/parking_monitor" "$build/tools/parking_adapt" prefix/bin/
cp "$build"/src/parking_opencv_module.so prefix/bin/ 2>/dev/null || true
for s in $(seq 1 8); do cp "$starts/lots_then_cnr_$s.dat" prefix/share/parking_occupancy/models/guessers/; done

# score MODEL: the share right of the crops of the frames not labelled, and
# of their occupied and free spaces.
score() {
  "$build/tools/score_crops" --margins "$1" eval.txt | paste - eval.txt | awk '
    { full = $2 ~ /full/; right = ($1 > 0) == full; n++; r += right; f[full]++; fr[full] += right }
    END { printf "%.4f (occupied %.4f, free %.4f)", r / n, fr[1] / f[1], fr[0] / f[0] }'
}

frames=($(cd "$pklot/frames" && ls))
for r in $(seq 1 "$runs"); do
  start="$starts/lots_then_cnr_$((8 + r)).dat"
  cp "$start" prefix/share/parking_occupancy/models/general.dat
  rm -rf "lot_$r" && mkdir -p "lot_$r/kept"
  cd "$work/lot_$r"
  {
    cp "$pklot/parking_map.txt" .
    # Kept as the monitor names what it keeps: the frame's own time.
    # The first frame is the live picture, which the monitor keeps itself
    # (map_page.py takes the first frame's truth for a frame not listed).
    n=0
    for f in "${frames[@]}"; do
      name=$(echo "$f" | sed 's/^\(....-..-..\)_\(..\)_\(..\)_\(..\)\.jpg$/\1T\2-\3-\4Z.jpg/')
      [ "$n" -eq 0 ] || cp "$pklot/frames/$f" "kept/$name"
      echo "$name $(sed -n "$((n * 56 + 1)),$(((n + 1) * 56))p" "$pklot/groundtruth.txt" | tr '\n' ' ')"
      n=$((n + 1))
    done >kept_truth.txt
    # The live picture: the day's first frame, kept once, no more in a year.
    ffmpeg -v error -loop 1 -i "$pklot/frames/${frames[0]}" -t 30 -r 5 -pix_fmt yuv420p lot.mp4
    stream=$(port) http=$(port)
    ffmpeg -v error -re -stream_loop -1 -i lot.mp4 -c:v mpeg4 -q:v 3 -f mpegts \
      -listen 1 "http://127.0.0.1:$stream/lot.ts" >/dev/null 2>&1 &
    pids=($!)
    sleep 1
    ../prefix/bin/parking_monitor --http "127.0.0.1:$http" --events /dev/null \
      --keep-frames kept --keep-every 525600 "http://127.0.0.1:$stream/lot.ts" 2>monitor.txt &
    pids+=($!)
    for _ in $(seq 100); do grep -q "status page" monitor.txt && break; sleep 0.1; done
    WINDOW=1700,1100 /usr/bin/python3 "$root/bench/map_page.py" --map-given "http://127.0.0.1:$http" parking_map.txt \
      kept_truth.txt >road.txt || { cat road.txt monitor.txt >&2; exit 1; }
    kill "${pids[@]}" 2>/dev/null || true
    pids=()
    # The frames not labelled, cut as crops to score on.
    sed 's/\.jpg$//' labelled_frames.txt | sed 's#.*/##' >labelled_names.txt
    # The live picture kept under the time it was taken is the first frame.
    live_labelled=no
    while read -r name; do grep -q "^$name.jpg " kept_truth.txt || live_labelled=yes; done <labelled_names.txt
    : >eval_frames.txt && : >eval_truth.txt
    n=0
    while read -r name labels; do
      n=$((n + 1))
      if [ "$n" -eq 1 ]; then
        [ "$live_labelled" = yes ] && continue
        echo "$pklot/frames/${frames[0]}" >>eval_frames.txt
      else
        grep -qx "${name%.jpg}" labelled_names.txt && continue
        echo "kept/$name" >>eval_frames.txt
      fi
      echo "$labels" | tr ' ' '\n' | sed '/^$/d' >>eval_truth.txt
    done <kept_truth.txt
    "$build/tools/cut_crops" . eval --list eval_frames.txt --labels eval_truth.txt >/dev/null
    find "$PWD/eval" -name '*.png' | sort >eval.txt
    in_force=general
    [ -s LeNetTest.dat ] && in_force=LeNetTest.dat
    printf 'run %d (start lots_then_cnr_%d): before %s, after %s (%s)\n' "$r" $((8 + r)) \
      "$(score "$start")" "$(score "$([ -s LeNetTest.dat ] && echo LeNetTest.dat || echo "$start")")" \
      "$in_force"
    sed 's/^/  /' road.txt
  }
  cd "$work"
done
