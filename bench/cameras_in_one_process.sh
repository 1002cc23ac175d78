#!/usr/bin/env bash
# What a camera costs when many share one process, against one process
# each (the service per camera): for each COUNT, that many loopback
# streams of a 1920 x 1080, 25 fps H.264 video with a keyframe every 2 s
# (bench/loopback_cameras.sh, as monitor_bench.sh serves them), watched at
# --rate 0.5 by one parking_monitor --cameras (every camera on its own
# thread of one process), then by as many parking_monitor processes. CPU time per
# camera over 40 s, private memory per camera, and for one process what
# each camera added to it beyond the first COUNT's.
#   bench/cameras_in_one_process.sh [COUNT...]     (default 8 16 32; KEEP_WORK=1 keeps its folder)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build}"
source "$root/bench/loopback_cameras.sh"
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(8 16 32)
work=$(mktemp -d)
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
cd "$work"
"$build/tools/make_demo_lot" lot --seed 5 --train-frames 1 --test-frames 0 --video demo.mp4 \
  --minutes 1 >/dev/null
cameras_1080 demo.mp4 lot/parking_map.txt
ticks=$(getconf CLK_TCK)

# watch K HOW: K streams watched in one process (HOW "one") or K (HOW
# "each"); prints "CPU% PRIVATE_KB" for all of them together.
watch() {
  local k="$1" how="$2" n pid
  local pids=() sets=()
  serve_cameras "$k"
  for n in $(seq 1 "$k"); do
    if [ "$how" = each ]; then
      "$build/src/parking_monitor" --quiet --rate 0.5 --map map_1080.txt \
        --model "$root/models/general.dat" --states "cam_$n.csv" "${camera_urls[n - 1]}" \
        >/dev/null 2>"cam_$n.err" &
      pids+=($!)
    else
      # A camera's relative paths are its folder's: ./cam_N/.
      printf 'source %s\nstates ../cam_%d.csv\nevents events.jsonl\n' "${camera_urls[n - 1]}" "$n" \
        >"cam_$n.conf"
      sets+=("cam_$n.conf")
    fi
  done
  if [ "$how" = one ]; then
    "$build/src/parking_monitor" --quiet --rate 0.5 --map "$PWD/map_1080.txt" \
      --model "$root/models/general.dat" --cameras "${sets[@]}" >/dev/null 2>cameras.err &
    pids+=($!)
  fi
  states_begun "$k"
  local c0 c1 t0 t1 private
  c0=$(cpu_ticks "${pids[@]}") t0=$(date +%s.%N)
  sleep 40
  c1=$(cpu_ticks "${pids[@]}") t1=$(date +%s.%N)
  for pid in "${pids[@]}"; do
    kill -0 "$pid" 2>/dev/null && continue
    echo "a monitor stopped during the count: $(tail -qn1 cam_*.err cameras.err 2>/dev/null | sort -u)" >&2
    exit 1
  done
  private=$(private_kb "${pids[@]}")
  for pid in "${pids[@]}"; do kill -TERM "$pid"; wait "$pid" || true; done
  stop_cameras
  rm -f cam_*.csv
  awk -v c=$((c1 - c0)) -v t="$ticks" -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", 100 * c / t / (b - a) }'
  echo " $private"
}

echo "| cameras | processes | CPU per camera | private memory per camera | each camera beyond the first count's |"
echo "|---|---|---|---|---|"
first_k="" first_kb=""
for k in "${counts[@]}"; do
  for how in one each; do
    read -r cpu kb < <(watch "$k" "$how")
    added="-"
    if [ "$how" = one ]; then
      if [ -z "$first_k" ]; then
        first_k=$k first_kb=$kb
      else
        added="$(awk -v a="$first_kb" -v b="$kb" -v m="$first_k" -v n="$k" 'BEGIN { printf "%.1f MiB", (b - a) / (n - m) / 1024 }')"
      fi
    fi
    processes=1; [ "$how" = each ] && processes=$k
    echo "| $k | $processes | $(awk -v c="$cpu" -v k="$k" 'BEGIN { printf "%.2f%%", c / k }') |" \
      "$(awk -v kb="$kb" -v k="$k" 'BEGIN { printf "%.1f MiB", kb / k / 1024 }') | $added |"
  done
done
