# Shared by the end-to-end tests: a scratch folder, a small generated lot, and
# the program run as a person runs it (on a virtual X server when it shows
# windows). Each test sources this file after setting program and generator.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
scratch=$(mktemp -d)
chmod 755 "$scratch"
failures=0
checks=0

check() {  # check DESCRIPTION COMMAND...
  local what="$1"
  shift
  checks=$((checks + 1))
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}

# make_lot DIR TRAIN_FRAMES TEST_FRAMES: a generated working folder.
make_lot() {
  "$generator" "$1" --seed 7 --train-frames "$2" --test-frames "$3" >/dev/null
}

# make_video_lot DIR: a lot with a trained model and a 150-frame time-lapse
# of it, lot.mp4, with its truth lot_truth.csv (needs $generator, $trainer).
# Generating and training take most of a minute, and several tests need the
# same lot: it is made once per pair of binaries (their checksum is the key)
# and copied from there.
make_video_lot() {
  local key cache
  key=$(cat "$generator" "$trainer" | md5sum | cut -c1-16)
  cache="${TMPDIR:-/tmp}/parking_video_lot_$(id -u)_$key"
  (
    flock 9
    if [ ! -f "$cache/done" ]; then
      rm -rf "$cache"
      "$generator" "$cache" --seed 3 --train-frames 10 --test-frames 0 \
        --video "$cache/lot.mp4" --minutes 0.25 >/dev/null &&
        (cd "$cache" && "$trainer" >train.txt 2>&1) && touch "$cache/done"
    fi
  ) 9>"$cache.lock"
  [ -f "$cache/done" ] && mkdir -p "$1" && cp -r "$cache/." "$1/" && rm -f "$1/done"
}

# Runs the program in the current folder on a virtual X server, answering
# every frame; stdout to out.txt, stderr to err.txt; returns its status.
run_with_windows() {
  "$root/scripts/run_headless.sh" "$program" "${1:-}" >out.txt 2>err.txt
}

# Runs COMMAND as an unprivileged user, so file permissions apply as they do
# for a user (root reads and writes past them). That user may not reach the
# checkout, so the program and scripts it runs are copied to the scratch folder.
user_copies() {
  mkdir -p "$scratch/bin"
  cp "$program" "$root/scripts/run_headless.sh" "$root/scripts/answer_frames.sh" "$scratch/bin/"
  chmod -R a+rX "$scratch/bin"
}
as_user() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env -- env PATH="$PATH" "$@"
  else
    "$@"
  fi
}

finish() {
  echo "$((checks - failures)) passed, $failures failed"
  [ "$failures" -eq 0 ]
}

# A TCP port on 127.0.0.1 that nothing listens on, below the kernel's range
# for outgoing connections: a port some connection holds as its own end looks
# free to the probe, yet a server cannot bind it.
free_port() {
  local port low
  read -r low _ </proc/sys/net/ipv4/ip_local_port_range
  [ "$low" -gt 12000 ] || low=32768
  while :; do
    port=$((10000 + RANDOM % (low - 10000)))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
}

# with_display COMMAND...: COMMAND on a virtual X server of its own, started
# and stopped here (xvfb-run's clean-up can fail and leave servers behind).
# -noreset: a server resets when its last client leaves and refuses clients
# meanwhile, and the tests' own short-lived clients (xdotool, import) must
# not do that to a program that is just starting. x_resets=yes starts a
# server that resets, as xvfb-run's does.
with_display() {
  local fd_file status reset=-noreset
  [ "${x_resets:-}" = yes ] && reset=""
  fd_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp $reset 3>"$fd_file" 2>/dev/null &
  local server=$!
  for _ in $(seq 100); do [ -s "$fd_file" ] && break; sleep 0.1; done
  [ -s "$fd_file" ] || echo "with_display: Xvfb gave no display" >&2
  DISPLAY=":$(head -n 1 "$fd_file")" "$@"
  status=$?
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -f "$fd_file"
  return "$status"
}

# drive_window TITLE PID ACTIONS...: waits until process PID's window TITLE
# shows its frame (clicks count only then), then performs the actions in it:
# "click X Y", "move X Y", "key K", with $action_pause seconds (default
# 0.3) after each. Run it under with_display, beside the program.
# HighGUI keeps one key until the program asks for it, so a key sent while
# the program is busy can replace the one before. With action_sync=screen
# each action waits (up to 10 s) until the screen shows its effect; use it
# where every action changes what is shown.
drive_window() {
  local title="$1" pid="$2" win="" width action before
  shift 2
  for _ in $(seq 200); do
    win=$(xdotool search --name "^$title\$" 2>/dev/null | head -n 1)
    [ -n "$win" ] && break
    kill -0 "$pid" 2>/dev/null || { echo "drive_window: the program ended before \"$title\" showed" >&2; return 1; }
    sleep 0.1
  done
  [ -n "$win" ] || { echo "drive_window: no window \"$title\" in 20 s" >&2; return 1; }
  for _ in $(seq 100); do
    width=$(xdotool getwindowgeometry --shell "$win" 2>/dev/null | sed -n "s/^WIDTH=//p")
    [ "${width:-0}" -gt 300 ] && break
    sleep 0.1
  done
  sleep 0.5
  # With no window focused (the server's focus on its root), xdotool's key
  # --window can loop for ever looking for the focused window ("XGetInputFocus
  # returned the focused window of 1"): the window is focused first, and no
  # call may hang the test.
  timeout 10 xdotool windowfocus "$win" 2>/dev/null || true
  for action in "$@"; do
    set -- $action
    [ "${action_sync:-}" = screen ] && before=$(screen_sum)
    case "$1" in
      click) timeout 10 xdotool mousemove --window "$win" "$2" "$3"; sleep 0.1; timeout 10 xdotool click 1 ;;
      move) timeout 10 xdotool mousemove --window "$win" "$2" "$3" ;;
      key) timeout 10 xdotool key --window "$win" "$2" ;;
    esac
    if [ "${action_sync:-}" = screen ]; then
      for _ in $(seq 100); do [ "$(screen_sum)" != "$before" ] && break; sleep 0.1; done
    fi
    sleep "${action_pause:-0.3}"
  done
}
screen_sum() {
  import -window root -depth 8 rgb:- 2>/dev/null | md5sum
}

# notices_to SOCKET LOG: the service manager's side, each message a line "seconds text".
notices_to() {
  python3 -c '
import os, socket, sys, time
path, log = sys.argv[1:3]
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(path)
with open(log, "a", buffering=1) as out:
    while True:
        text = s.recv(4096).decode()
        out.write("%.3f %s\n" % (time.monotonic(), text.replace("\n", " ")))
' "$1" "$2" &
  listener=$!
  wait_for 10 test -S "$1"
}

# wait_for SECONDS COMMAND...: until COMMAND succeeds, at most that long,
# looking ten times a second (a test may need to act on a moment).
wait_for() {
  local until=$((SECONDS + $1)); shift
  while [ $SECONDS -lt $until ]; do "$@" && return 0; sleep 0.1; done
  return 1
}

# takes_stop_requests PID: the process takes SIGTERM itself (blocked for a
# thread that waits for it, or caught by a handler), so a stop sent now is a
# stop request, not the default death. On a loaded machine a program may
# need seconds to get there.
takes_stop_requests() {
  local mask
  for mask in $(awk '/^Sig(Blk|Cgt):/ { print $2 }' "/proc/$1/status" 2>/dev/null); do
    (((0x$mask >> 14) & 1)) && return 0
  done
  return 1
}

# Chromium's first start on a machine sets up its profile and caches, which
# can outlast a page's virtual time budget and leave the page unrendered:
# started once on a blank page before any page is judged.
chromium_ready() {
  timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-dev-shm-usage \
    --dump-dom about:blank >/dev/null 2>&1
}

# The monitor's server drops a client that is more than half a second late
# sending its request or reading the answer (so that a stop always ends
# within a second), and on a loaded machine a test's own curl can be that
# slow. A request that got no answer, or part of one, is sent again; the
# answer is passed on only once whole, so a retry never doubles output.
curl() {
  local out status try
  out=$(mktemp)
  for try in 1 2 3 4 5; do
    command curl "$@" >"$out"
    status=$?
    case $status in 18 | 52 | 56) ;; *) break ;; esac
  done
  cat "$out"
  rm -f "$out"
  return $status
}
export -f curl

# serve_stream FILE PORT: FILE looped in real time as an MPEG-TS stream over
# HTTP on 127.0.0.1:PORT (path /lot.ts), one client at a time; the server's
# pid in $server.
serve_stream() {
  ffmpeg -v error -re -stream_loop -1 -i "$1" -c:v mpeg4 -q:v 5 -f mpegts \
    -listen 1 "http://127.0.0.1:$2/lot.ts" >/dev/null 2>&1 &
  server=$!
}

# silent_listener PORT: accepts connections on 127.0.0.1:PORT and never answers; pid in $silent.
silent_listener() {
  python3 -c '
import socket, sys, time
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen(8)
held = []
while True:
    held.append(s.accept()[0])
' "$1" &
  silent=$!
  wait_for 10 bash -c "exec 3<>/dev/tcp/127.0.0.1/$1" 2>/dev/null
}

# broker NAME PORT [CONFIG LINES...]: a mosquitto of its own on 127.0.0.1,
# its pid in ${NAME}_pid; every broker started is stopped when the test ends.
brokers=()
broker() {
  local name="$1" port="$2"; shift 2
  {
    echo "listener $port 127.0.0.1"
    echo "persistence false"
    [ "$(id -u)" -eq 0 ] && echo "user root"
    printf '%s\n' "$@"
  } >"$name.conf"
  mosquitto -c "$name.conf" >"$name.log" 2>&1 &
  local pid=$! tries=0
  brokers+=("$pid")
  eval "${name}_pid=$pid"
  # Running, not only a port that answers: another server may hold the port.
  until grep -q "mosquitto version .* running" "$name.log" && kill -0 "$pid" 2>/dev/null; do
    sleep 0.1; tries=$((tries + 1))
    if [ $tries -ge 100 ] || ! kill -0 "$pid" 2>/dev/null; then
      echo "FAILED: the broker $name did not start on port $port: $(tr '\n' ' ' <"$name.log")"
      failures=$((failures + 1))
      return 1
    fi
  done
}
stop_brokers() {
  local b
  for b in "${brokers[@]}"; do kill "$b" 2>/dev/null; done
  for b in "${brokers[@]}"; do wait "$b" 2>/dev/null; done
}
trap 'stop_brokers; rm -rf "$scratch"' EXIT
