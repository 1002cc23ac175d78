# Sourced by the benches that watch many 1080p cameras on this machine:
# loopback streams served by ffmpeg (their CPU not counted), and what the
# watching processes cost. Needs ffmpeg.

# cameras_1080 DEMO_VIDEO MAP: in the working folder, map_1080.txt (MAP
# scaled to 1920 x 1080) and cam_h264.mp4 (the video twice over, 1920 x
# 1080 at 25 fps in H.264 with a keyframe every 2 s).
cameras_1080() {
  awk -F'[;,>]' 'NR == 1 { print; next } { printf "4->"; for (i = 2; i <= 9; i += 2) printf "%d,%d;", $i * 2, $(i + 1) * 2; print "" }' \
    "$2" >map_1080.txt
  ffmpeg -v error -y -stream_loop 1 -i "$1" -vf scale=1920:1080 -r 25 -c:v libx264 \
    -preset veryfast -g 50 -keyint_min 50 -sc_threshold 0 -pix_fmt yuv420p cam_h264.mp4
}

# loopback_port K: a port with K more after it, all below the kernel's range
# for the local ends of outgoing connections, where a port may already be
# some connection's and a server cannot take it.
loopback_port() {
  local low
  read -r low _ </proc/sys/net/ipv4/ip_local_port_range
  [ "$low" -gt 12000 ] || low=32768
  echo $((10000 + RANDOM % (low - 10000 - $1)))
}

# serve_cameras K: K servers of cam_h264.mp4, looped without re-encoding,
# on consecutive loopback ports; their URLs in camera_urls, their processes
# in camera_servers.
serve_cameras() {
  local n first
  first=$(loopback_port "$1")
  camera_urls=() camera_servers=()
  for n in $(seq 1 "$1"); do
    ffmpeg -v error -re -stream_loop -1 -i cam_h264.mp4 -c copy -f mpegts -listen 1 \
      "http://127.0.0.1:$((first + n))/cam.ts" >/dev/null 2>&1 &
    camera_servers+=($!)
    camera_urls+=("http://127.0.0.1:$((first + n))/cam.ts")
    sleep 0.3
  done
}

# stop_cameras: the servers gone (each ends on its own once its one client
# goes, at times first).
stop_cameras() {
  local pid
  for pid in "${camera_servers[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
}

# cpu_ticks PID...: their user and system time together, in clock ticks.
cpu_ticks() {
  local t=0 pid
  for pid in "$@"; do t=$((t + $(awk '{ print $14 + $15 }' "/proc/$pid/stat"))); done
  echo "$t"
}

# private_kb PID...: their private pages together (shared libraries not
# counted: the kernel keeps one copy for all of them), in KiB.
private_kb() {
  local kb=0 pid
  for pid in "$@"; do
    kb=$((kb + $(awk '/^Private_(Clean|Dirty):/ { kb += $2 } END { print kb }' "/proc/$pid/smaps_rollup")))
  done
  echo "$kb"
}

# states_begun N: until cam_1.csv ... cam_N.csv hold three lines or more.
states_begun() {
  local n
  for n in $(seq 1 "$1"); do
    while [ ! -s "cam_$n.csv" ] || [ "$(wc -l <"cam_$n.csv")" -lt 3 ]; do sleep 0.2; done
  done
}
