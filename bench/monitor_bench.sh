#!/usr/bin/env bash
# The monitor's figures, printed as "figure value unit" lines: per-frame
# compute and end-to-end frames per second on a demo time-lapse, resident
# size from frame 1,000 to 10,000 of a long run, the CPU share of one
# camera watched at --rate 2 over a 1920 x 1080, 25 fps stream, and how many
# cameras at --rate 0.5 one core serves.
#   monitor_bench.sh BUILD_DIR WORK_DIR MODEL
set -euo pipefail
build="$1" work="$2" model="$3"
monitor="$build/src/parking_monitor"
cd "$work"
"$build/tools/make_demo_lot" lot --seed 5 --train-frames 1 --test-frames 0 \
  --video "$work/demo.mp4" --minutes 1 >/dev/null
cp "$model" lot/LeNetTest.dat
cd lot

summary() {  # summary FIELD_PATTERN: a number from the monitor's summary line
  sed -n "s|^parking_monitor: .*$1.*|\1|p" err.txt
}
for pass in gated all; do
  extra=()
  [ "$pass" = all ] && extra=(--all-spaces)
  best_fps=0
  for run in 1 2 3; do
    "$monitor" --quiet "${extra[@]}" --states states.csv ../demo.mp4 >/dev/null 2>err.txt
    fps=$(summary ' s, \([0-9.]*\) frames/s')
    mean=$(summary 'compute per frame \([0-9.]*\) ms mean')
    worst=$(summary ', \([0-9.]*\) ms worst')
    if awk -v a="$fps" -v b="$best_fps" 'BEGIN { exit !(a > b) }'; then
      best_fps=$fps best_mean=$mean best_worst=$worst
    fi
  done
  score=$("$build/tools/score_monitor" ../demo_truth.csv states.csv | sed -n 's/^held accuracy \([0-9.]*\).*/\1/p')
  if [ "$pass" = gated ]; then
    echo "monitor_frame_mean $best_mean ms"
    echo "monitor_frame_worst $best_worst ms"
    echo "monitor_fps_end_to_end $best_fps frames/s"
    echo "monitor_held_accuracy $score share"
  else
    echo "monitor_frame_mean_all_spaces $best_mean ms"
    echo "monitor_held_accuracy_all_spaces $score share"
  fi
done

# A long run: the time-lapse looped to 10,200 frames; resident size when the
# states file passes frame 1,000 and frame 10,000.
ffmpeg -v error -y -stream_loop 16 -i ../demo.mp4 -c copy long.mp4
"$monitor" --quiet --states long.csv long.mp4 >/dev/null 2>long_err.txt &
pid=$!
rss_at() {
  while [ "$( ([ -f long.csv ] && wc -l <long.csv) || echo 0)" -lt "$1" ]; do sleep 0.05; done
  awk '/^VmRSS/ { print $2 }' "/proc/$pid/status"
}
early=$(rss_at 1001)
late=$(rss_at 10001)
wait "$pid"
echo "monitor_rss_growth_1000_10000 $(awk -v a="$early" -v b="$late" 'BEGIN { printf "%.3f", (b - a) / 1024 }') MiB"

# One camera: a 1920 x 1080, 25 fps stream on 127.0.0.1, watched for 30 s.
awk -F'[;,>]' 'NR == 1 { print; next } { printf "4->"; for (i = 2; i <= 9; i += 2) printf "%d,%d;", $i * 2, $(i + 1) * 2; print "" }' \
  parking_map.txt >map_1080.txt
port=$((20000 + RANDOM % 20000))
ffmpeg -v error -re -stream_loop -1 -i ../demo.mp4 -vf scale=1920:1080 -r 25 -c:v mpeg4 -q:v 4 \
  -f mpegts -listen 1 "http://127.0.0.1:$port/cam.ts" >/dev/null 2>&1 &
server=$!
sleep 1
"$monitor" --quiet --rate 2 --map map_1080.txt --states cam.csv "http://127.0.0.1:$port/cam.ts" \
  >/dev/null 2>cam_err.txt &
pid=$!
while [ ! -s cam.csv ] || [ "$(wc -l <cam.csv)" -lt 3 ]; do sleep 0.2; done
ticks=$(getconf CLK_TCK)
cpu() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
start_cpu=$(cpu) start=$(date +%s.%N)
sleep 30
end_cpu=$(cpu) end=$(date +%s.%N)
kill -TERM "$pid"; wait "$pid" || true
# The server ends on its own once its one client goes, at times first.
kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true
echo "camera_cpu_share $(awk -v c=$((end_cpu - start_cpu)) -v t="$ticks" -v a="$start" -v b="$end" \
  'BEGIN { printf "%.1f", 100 * c / t / (b - a) }') %"

# Many cameras on one machine: K monitors at --rate 0.5 on K loopback streams
# of a 1920 x 1080, 25 fps H.264 video with a keyframe every 2 s (served by
# ffmpeg without re-encoding), CPU time per camera over a minute; then the
# same with every frame decoded. The servers' own CPU is not counted.
ffmpeg -v error -y -stream_loop 1 -i ../demo.mp4 -vf scale=1920:1080 -r 25 -c:v libx264 \
  -preset veryfast -g 50 -keyint_min 50 -sc_threshold 0 -pix_fmt yuv420p cam_h264.mp4
cameras_share() {  # cameras_share K [MONITOR OPTIONS...]: mean CPU share of one camera, %
  local k="$1" n
  shift
  local servers=() monitors=() before=() after=()
  for n in $(seq 1 "$k"); do
    local p=$((20000 + RANDOM % 20000))
    ffmpeg -v error -re -stream_loop -1 -i cam_h264.mp4 -c copy -f mpegts -listen 1 \
      "http://127.0.0.1:$p/cam.ts" >/dev/null 2>&1 &
    servers+=($!)
    sleep 0.3
    "$monitor" --quiet --rate 0.5 --map map_1080.txt "$@" --states "many_$n.csv" \
      "http://127.0.0.1:$p/cam.ts" >/dev/null 2>"many_$n.err" &
    monitors+=($!)
  done
  for n in $(seq 1 "$k"); do
    while [ ! -s "many_$n.csv" ] || [ "$(wc -l <"many_$n.csv")" -lt 3 ]; do sleep 0.2; done
  done
  local total_before=0 total_after=0 pid
  for pid in "${monitors[@]}"; do total_before=$((total_before + $(awk '{ print $14 + $15 }' "/proc/$pid/stat"))); done
  local start end
  start=$(date +%s.%N)
  sleep 60
  end=$(date +%s.%N)
  for pid in "${monitors[@]}"; do total_after=$((total_after + $(awk '{ print $14 + $15 }' "/proc/$pid/stat"))); done
  # What each camera costs in memory of its own: private pages, shared
  # libraries not counted (the kernel keeps one copy for every monitor).
  local private=0
  for pid in "${monitors[@]}"; do
    private=$((private + $(awk '/^Private_(Clean|Dirty):/ { kb += $2 } END { print kb }' "/proc/$pid/smaps_rollup")))
  done
  echo "$private" >"private_kb_$k"
  for pid in "${monitors[@]}"; do kill -TERM "$pid"; wait "$pid" || true; done
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  awk -v c=$((total_after - total_before)) -v t="$ticks" -v a="$start" -v b="$end" -v k="$k" \
    'BEGIN { printf "%.3f", 100 * c / t / (b - a) / k }'
}
keyframes=$(cameras_share 8)
every=$(cameras_share 4 --decode-every-frame)
echo "camera_cpu_share_keyframes $keyframes %"
echo "camera_cpu_share_every_frame $every %"
echo "memory_per_camera $(awk -v kb="$(cat private_kb_8)" 'BEGIN { printf "%.1f", kb / 8 / 1024 }') MiB"
echo "cameras_per_core $(awk -v s="$keyframes" 'BEGIN { printf "%.0f", 100 / s }') cameras"
echo "cameras_per_core_every_frame $(awk -v s="$every" 'BEGIN { printf "%.0f", 100 / s }') cameras"
