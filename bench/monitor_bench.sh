#!/usr/bin/env bash
# The monitor's figures, printed as "figure value unit" lines: per-frame
# compute and end-to-end frames per second on a demo time-lapse, resident
# size from frame 1,000 to 10,000 of a long run, the CPU share of one
# camera watched at --rate 2 over a 1920 x 1080, 25 fps stream, and how many
# cameras at --rate 0.5 one core serves and the memory each keeps, as they
# run by default, with --keep-memory, and 16 of them in one process
# (--cameras).
#   monitor_bench.sh BUILD_DIR WORK_DIR MODEL
set -euo pipefail
build="$1" work="$2" model="$3"
monitor="$build/src/parking_monitor"
source "$(dirname "$0")/loopback_cameras.sh"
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

# The map at 1920 x 1080, and the H.264 video the many cameras below serve.
cameras_1080 ../demo.mp4 parking_map.txt

# One camera: a 1920 x 1080, 25 fps stream on 127.0.0.1, watched for 30 s.
port=$(loopback_port 0)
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
cameras_share() {  # cameras_share K NAME [MONITOR OPTIONS...]: mean CPU share of one camera, %
  local k="$1" name="$2" n
  shift 2
  local monitors=() sets=()
  serve_cameras "$k"
  for n in $(seq 1 "$k"); do
    if [ "$name" = one_process ]; then
      # One monitor for all (--cameras); a camera's relative paths are ./cam_N/'s.
      printf 'source %s\nstates ../cam_%d.csv\nevents events.jsonl\n' "${camera_urls[n - 1]}" "$n" \
        >"cam_$n.conf"
      sets+=("cam_$n.conf")
      continue
    fi
    "$monitor" --quiet --rate 0.5 --map map_1080.txt "$@" --states "cam_$n.csv" \
      "${camera_urls[n - 1]}" >/dev/null 2>"cam_$n.err" &
    monitors+=($!)
  done
  if [ "$name" = one_process ]; then
    "$monitor" --quiet --rate 0.5 --map "$PWD/map_1080.txt" "$@" --cameras "${sets[@]}" \
      >/dev/null 2>cameras.err &
    monitors+=($!)
  fi
  states_begun "$k"
  local before after start end pid
  before=$(cpu_ticks "${monitors[@]}") start=$(date +%s.%N)
  sleep 60
  after=$(cpu_ticks "${monitors[@]}") end=$(date +%s.%N)
  # What each camera costs in memory of its own.
  private_kb "${monitors[@]}" >"private_kb_$name"
  for pid in "${monitors[@]}"; do kill -TERM "$pid"; wait "$pid" || true; done
  stop_cameras
  rm -f cam_*.csv
  awk -v c=$((after - before)) -v t="$ticks" -v a="$start" -v b="$end" -v k="$k" \
    'BEGIN { printf "%.3f", 100 * c / t / (b - a) / k }'
}
keyframes=$(cameras_share 8 keyframes)
kept=$(cameras_share 8 kept --keep-memory)
every=$(cameras_share 4 every --decode-every-frame)
one_process=$(cameras_share 16 one_process)
per_camera() {  # per_camera NAME K: MiB of private memory each of K cameras kept
  awk -v kb="$(cat "private_kb_$1")" -v k="$2" 'BEGIN { printf "%.1f", kb / k / 1024 }'
}
echo "camera_cpu_share_keyframes $keyframes %"
echo "camera_cpu_share_keep_memory $kept %"
echo "camera_cpu_share_every_frame $every %"
echo "memory_per_camera $(per_camera keyframes 8) MiB"
echo "memory_per_camera_keep_memory $(per_camera kept 8) MiB"
echo "camera_cpu_share_one_process $one_process %"
echo "memory_per_camera_one_process $(per_camera one_process 16) MiB"
echo "cameras_per_core $(awk -v s="$keyframes" 'BEGIN { printf "%.0f", 100 / s }') cameras"
echo "cameras_per_core_keep_memory $(awk -v s="$kept" 'BEGIN { printf "%.0f", 100 / s }') cameras"
echo "cameras_per_core_every_frame $(awk -v s="$every" 'BEGIN { printf "%.0f", 100 / s }') cameras"
echo "cameras_per_core_one_process $(awk -v s="$one_process" 'BEGIN { printf "%.0f", 100 / s }') cameras"
