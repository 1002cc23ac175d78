#!/usr/bin/env bash
# A stop request ends the monitor within a second, status 0, its outputs
# whole, whatever it is waiting on: a source still being opened, a stream
# lost and being retried, a broker that never answers, an HTTP client that
# stalls. Service managers kill a process that takes longer, and a killed
# monitor leaves its last will instead of a clean "offline".
#   stopping.sh MONITOR TRAIN GENERATOR SCORE
monitor="$1" trainer="$2" generator="$3"
source "$(dirname "$0")/lib.sh"

make_video_lot "$scratch/lot"
cd "$scratch/lot"

# stops_in_time WHAT PID [SIGNAL]: SIGTERM (or SIGNAL) to PID; it must end
# within a second, status 0.
stops_in_time() {
  local what="$1" pid="$2" signal="${3:-TERM}" began ended status
  began=$(date +%s%N)
  kill -"$signal" "$pid"
  wait "$pid"
  status=$?
  ended=$(date +%s%N)
  local ms=$(((ended - began) / 1000000))
  echo "$what: ended $ms ms after SIG$signal, status $status"
  check "$what: ends within a second of SIG$signal, status 0" [ "$ms" -le 1000 -a "$status" -eq 0 ]
}

whole_json_lines() { [ ! -s "$1" ] || jq -e . "$1" >/dev/null; }

# --- A source still being opened: the stream's server takes the connection
# and never answers.
port=$(free_port)
silent_listener "$port"
"$monitor" --quiet --events opening.jsonl "http://127.0.0.1:$port/lot.ts" 2>opening_err.txt &
watcher=$!
wait_for 30 takes_stop_requests $watcher
sleep 1.5
stops_in_time "opening" $watcher
kill $silent 2>/dev/null; wait $silent 2>/dev/null

# --- A stream lost and being retried, the retry hanging in its open.
stream_port=$(free_port)
serve_stream lot.mp4 "$stream_port"
"$monitor" --quiet --rate 5 --events lost.jsonl "http://127.0.0.1:$stream_port/lot.ts" \
  2>lost_err.txt &
watcher=$!
check "frames come from the stream" wait_for 30 grep -q '"event": "change"' lost.jsonl
kill $server; wait $server 2>/dev/null
check "the loss is said" wait_for 30 grep -q '"event": "source_lost"' lost.jsonl
silent_listener "$stream_port"
sleep 3
stops_in_time "lost, retrying" $watcher
check "lost, retrying: the events are whole JSON lines" whole_json_lines lost.jsonl
kill $silent 2>/dev/null; wait $silent 2>/dev/null

# --- A hang-up stops it as SIGTERM does: the summary said, the files whole
# (it killed the monitor outright before).
"$monitor" --quiet --rate 5 --events hangup.jsonl --states hangup.csv lot.mp4 2>hangup_err.txt &
watcher=$!
check "frames are read before the hang-up" wait_for 30 grep -q '"event": "change"' hangup.jsonl
stops_in_time "a hang-up" $watcher HUP
check "a hang-up: the summary is said and the files are whole" bash -c '
  grep -q "^parking_monitor: [0-9]* frames read" hangup_err.txt && jq -e . hangup.jsonl >/dev/null &&
  [ "$(tail -c 1 hangup.csv | od -An -c | tr -d " ")" = "\\n" ]'

# --- A broker that takes the connection and never answers.
port=$(free_port)
silent_listener "$port"
"$monitor" --quiet --mqtt "127.0.0.1:$port" --events broker.jsonl lot.mp4 2>broker_err.txt &
watcher=$!
wait_for 30 takes_stop_requests $watcher
sleep 1.5
stops_in_time "a silent broker" $watcher
kill $silent 2>/dev/null; wait $silent 2>/dev/null

# --- An HTTP client that sends half a request and stalls, while frames come.
serve_stream lot.mp4 "$stream_port"
port=$(free_port)
"$monitor" --quiet --rate 5 --http "127.0.0.1:$port" --events http.jsonl \
  "http://127.0.0.1:$stream_port/lot.ts" 2>http_err.txt &
watcher=$!
check "the status page is served" wait_for 30 grep -q "status page at" http_err.txt
python3 -c '
import socket, sys, time
c = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
c.sendall(b"GET /api/state HTTP/1.1\r\nHost: x\r\n")
time.sleep(30)
' "$port" &
stalled=$!
sleep 1
# Browsers keep connections open between requests, and open some ahead.
python3 -c '
import socket, sys, time
idle = [socket.create_connection(("127.0.0.1", int(sys.argv[1]))) for _ in range(3)]
time.sleep(30)
' "$port" &
idle=$!
sleep 0.5
stops_in_time "a stalled HTTP client and idle ones" $watcher
check "a stalled HTTP client: the events are whole JSON lines" whole_json_lines http.jsonl
kill $stalled $idle $server 2>/dev/null; wait $stalled $idle $server 2>/dev/null
finish
