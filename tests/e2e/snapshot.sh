#!/usr/bin/env bash
# parking_monitor on a camera's still-image URL, polled: a real HTTP server
# on 127.0.0.1 answers a new JPEG at every request. Polled every 1/--rate
# seconds; basic and digest sign-in from a file, a wrong one refused at
# start; a camera that stalls mid-answer, one that answers an error page,
# one that is busy for a while: each a source_lost with its reason, retried,
# and back; a stop within a second even mid-stall.
#   snapshot.sh MONITOR TRAIN GENERATOR SCORE
monitor="$1" trainer="$2" generator="$3"
source "$(dirname "$0")/lib.sh"

make_video_lot "$scratch/lot"
cd "$scratch/lot"
mkdir -p frames
ffmpeg -v error -i lot.mp4 -vf "select=not(mod(n\,5))" -vsync vfr -q:v 3 frames/%04d.jpg

secret="Pic-$RANDOM$RANDOM-ture"
printf 'viewer\n%s\n' "$secret" >camera.txt
printf 'viewer:wrong-%s\n' "$RANDOM" >wrong.txt
chmod 600 camera.txt wrong.txt

port=$(free_port)
/usr/bin/python3 "$root/tests/e2e/snapshot_server.py" "$port" frames viewer "$secret" \
  >camera.log 2>camera_err.log &
camera=$!
trap 'kill $camera 2>/dev/null' EXIT
check "the camera serves" wait_for 20 grep -q ready camera.log
base="http://127.0.0.1:$port"

# watch NAME SECONDS URL [OPTION...]: the monitor for SECONDS, then stopped.
watch() {
  local name="$1" seconds="$2" url="$3"
  shift 3
  "$monitor" --quiet --hold 1 --events "$name.jsonl" --states "$name.csv" "$@" "$url" \
    2>"$name.err" &
  local pid=$!
  # SECONDS of watching, not of a loaded machine starting the program.
  wait_for 30 takes_stop_requests $pid
  sleep "$seconds"
  kill -TERM $pid
  wait $pid
}
requests() { grep -c " $1 " camera.log; }

# --- Polled at the rate, each answer a new frame.
before=$(requests /snapshot.jpg)
watch polled 6 "$base/snapshot.jpg" --rate 4
check "polled: exit 0 on a stop" [ $? -eq 0 ]
asked=$(($(requests /snapshot.jpg) - before))
check "polled: about every quarter second at --rate 4 ($asked in 6 s)" \
  bash -c '[ "$1" -ge 14 ] && [ "$1" -le 30 ]' _ "$asked"
check "polled: a row for each picture, and the spaces change as the pictures do" bash -c '
  [ "$(($(wc -l <polled.csv) - 1))" -ge 12 ] && jq -e -s "any(.previous != null)" polled.jsonl >/dev/null'
check "polled: no loss" bash -c '! grep -q source_lost polled.jsonl && ! grep -q warning polled.err'

# --- Sign-in, basic and digest, from the file; a wrong one refused at once.
"$monitor" --quiet --hold 1 --states basic.csv --source-credentials camera.txt \
  "$base/basic/snapshot.jpg" >basic.jsonl 2>basic.err &
pid=$!
check "basic: pictures behind a basic sign-in" \
  wait_for 20 bash -c '[ "$(($(wc -l <basic.csv) - 1))" -ge 3 ]'
tr "\0" " " <"/proc/$pid/cmdline" >cmdline.txt
check "basic: the password is not in the process list" bash -c '
  grep -q basic/snapshot.jpg cmdline.txt && ! grep -qF "$1" cmdline.txt' _ "$secret"
kill -TERM $pid
wait $pid
watch digest 3 "$base/digest/image.cgi" --poll --source-credentials camera.txt
check "digest: pictures behind a digest sign-in (--poll for a URL without a picture's ending)" \
  bash -c '[ "$(($(wc -l <digest.csv) - 1))" -ge 3 ] && grep -q "image.cgi 200" camera.log'
"$monitor" --quiet --source-credentials wrong.txt --events refused.jsonl \
  "$base/basic/snapshot.jpg" 2>refused.err
status=$?
check "a wrong password: status 1, the camera refused the sign-in" bash -c '
  [ "$1" -eq 1 ] && grep -q "^error: cannot open source \"$2\": the camera refused the sign-in (401)" refused.err' \
  _ "$status" "$base/basic/snapshot.jpg"
check "the password is in no output" bash -c '! grep -rqF "$1" *.jsonl *.csv *.err' _ "$secret"

# --- A camera that stalls in its answer: timed out, retried; stopped at once.
"$monitor" --quiet --hold 1 --events stall.jsonl "$base/stall.jpg" 2>stall.err &
pid=$!
check "stall: lost with the reason, and retried" \
  wait_for 30 grep -q "source \"$base/stall.jpg\".*timed out; retrying" stall.err
check "stall: a source_lost event with the reason" \
  wait_for 10 jq -e -s 'any(.event == "source_lost" and .reason == "timed out")' stall.jsonl
sleep 1
kill -TERM $pid
stopped() { ! kill -0 $pid 2>/dev/null; }
check "stall: a stop mid-stall ends the monitor within a second or two" wait_for 2 stopped
wait $pid
check "stall: exit 0" [ $? -eq 0 ]

# --- Error pages: said as such, retried (or an error at start when asked).
"$monitor" --quiet --exit-if-unavailable --events error.jsonl "$base/error.jpg" 2>error.err
check "an error page (500): status 1 with --exit-if-unavailable, saying so" \
  grep -q "^error: cannot open source \"$base/error.jpg\": the camera answered HTTP 500 instead of a picture$" error.err
"$monitor" --quiet --exit-if-unavailable --events cut.jsonl "$base/cut.jpg" 2>cut.err
check "a JPEG cut short: never read as a picture, said as such" \
  grep -q "^error: cannot open source \"$base/cut.jpg\": the camera's JPEG is cut short ([0-9]* bytes, no end of picture)$" cut.err
# --- Memory after a fault: one answer of 50 MB, rightly refused; what it
# took is given back (the heap kept it, 56 MiB for the rest of a soak run).
private_kib() { awk '/^Private_(Clean|Dirty):/ { s += $2 } END { print s }' "/proc/$1/smaps_rollup"; }
"$monitor" --quiet --hold 1 --rate 4 --events huge.jsonl --states huge.csv "$base/huge-once.jpg" \
  2>huge.err &
pid=$!
wait_for 30 test "$(wc -l <huge.csv 2>/dev/null || echo 0)" -gt 8
before=$(private_kib $pid)
touch huge
check "a 50 MB answer: refused as larger than a picture, and back" bash -c '
  wait_for() { local until=$((SECONDS + $1)); shift; while [ $SECONDS -lt $until ]; do "$@" && return 0; sleep 0.1; done; return 1; }
  wait_for 30 grep -q "huge-once.jpg\" is back" huge.err && grep -q "larger than a picture can be" huge.err'
sleep 2
after=$(private_kib $pid)
kill -TERM $pid
wait $pid
echo "private memory before the 50 MB answer ${before} KiB, after it ${after} KiB"
check "a 50 MB answer: the memory it took is given back (within 16 MiB of before)" \
  [ $((after - before)) -lt 16384 ]
watch mislabelled 3 "$base/mislabelled.jpg" --rate 4
check "a JPEG the camera calls text/plain: read as the picture it is" \
  bash -c '[ "$(($(wc -l <mislabelled.csv) - 1))" -ge 3 ] && ! grep -q "not a picture" mislabelled.err'
watch page 3 "$base/page.jpg"
check "an HTML page answered as 200: not a picture, retried" bash -c '
  grep -q "not a picture (text/html, 40 bytes); retrying with a growing pause" page.err &&
  jq -e -s "any(.event == \"source_lost\")" page.jsonl >/dev/null'

# --- Busy for a while, then back.
"$monitor" --quiet --hold 1 --rate 4 --events busy.jsonl "$base/snapshot.jpg" 2>busy.err &
pid=$!
sleep 2
touch down
check "busy: lost with the camera's answer" \
  wait_for 15 jq -e -s 'any(.event == "source_lost" and (.reason // "" | test("HTTP 503")))' busy.jsonl
rm down
check "busy: back, and recovered" \
  wait_for 20 jq -e -s 'any(.event == "recovered" and .condition == "source_lost")' busy.jsonl
kill -TERM $pid
wait $pid
check "busy: exit 0" [ $? -eq 0 ]
finish
