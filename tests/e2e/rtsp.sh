#!/usr/bin/env bash
# parking_monitor against a real RTSP camera: GStreamer's RTSP server on
# 127.0.0.1, H.264 with basic sign-in. The sign-in comes from a file; a
# wrong password is refused at start with the reason; the camera stopped
# and started again mid-run, and its password changed, are lost (with the
# reason) and retried; the password is in no output, no stderr line, no
# MQTT payload, no HTTP answer and not in the process list.
#   rtsp.sh MONITOR TRAIN GENERATOR SCORE
monitor="$1" trainer="$2" generator="$3"
source "$(dirname "$0")/lib.sh"

make_video_lot "$scratch/lot"
cd "$scratch/lot"

secret="Pa55-$RANDOM$RANDOM-word"
printf 'viewer\n%s\n' "$secret" >camera.txt
chmod 600 camera.txt
printf 'viewer:wrong-%s\n' "$RANDOM" >wrong.txt
chmod 600 wrong.txt

# camera PASSWORD: the RTSP server on $camera_port, its pid in $camera.
camera_port=$(free_port)
camera() {
  /usr/bin/python3 "$root/tests/e2e/rtsp_server.py" "$camera_port" lot.mp4 viewer "$1" \
    >camera.log 2>&1 &
  camera=$!
  wait_for 20 grep -q ready camera.log
}
url="rtsp://127.0.0.1:$camera_port/cam"

# --- A wrong password: refused at start, with the reason, without the password.
camera "$secret"
check "the camera serves" [ $? -eq 0 ]
"$monitor" --quiet --source-credentials wrong.txt --events refused.jsonl "$url" 2>refused.txt
status=$?
cat refused.txt
check "a wrong password: status 1, one line that says the camera refused the sign-in" bash -c '
  [ "$1" -eq 1 ] && [ "$(wc -l <refused.txt)" -eq 1 ] &&
  grep -q "^error: cannot open source \"$2\": the camera refused the sign-in (401)" refused.txt' \
  _ "$status" "$url"
check "a wrong password: neither password is said" bash -c '
  ! grep -qF -e "$1" -e "$(cut -d: -f2 wrong.txt)" refused.txt' _ "$secret"

# --- The right sign-in from the file, with every output on.
broker site "$(free_port)" "allow_anonymous true"
mqtt_port=$(sed -n 's/^listener \([0-9]*\).*/\1/p' site.conf)
mosquitto_sub -h 127.0.0.1 -p "$mqtt_port" -t '#' -v >mqtt.txt 2>/dev/null &
subscriber=$!
http_port=$(free_port)
"$monitor" --quiet --rate 5 --hold 2 --source-credentials camera.txt --events live.jsonl \
  --states live.csv --utilisation use.csv --snapshot latest.jpg --mqtt "127.0.0.1:$mqtt_port" \
  --ha-discovery --http "127.0.0.1:$http_port" "$url" 2>live_err.txt &
watcher=$!
rows() { [ -f live.csv ] && echo $(($(wc -l <live.csv) - 1)) || echo 0; }
check "frames come from the camera" wait_for 60 bash -c '[ "$(($(wc -l <live.csv) - 1))" -ge 15 ]' ||
  cat live_err.txt
check "the password is not in the process list" bash -c '! tr "\0" " " <"/proc/$1/cmdline" | grep -qF "$2"' \
  _ "$watcher" "$secret"

# The stream starts at the video's start: the held states after the hold
# are those of one of its first frames (the truth changes slowly).
check "the held states are the video's" bash -c '
  best=$(awk -F, "NR == FNR { if (FNR > 1 && FNR <= 40) { for (i = 2; i <= NF; i++) t[FNR, i] = \$i; rows = FNR }; next }
    FNR == 4 { for (r = 2; r <= rows; r++) { s = 0; for (i = 2; i <= 57; i++) s += (t[r, i] == \$(i + 5)); if (s > best) best = s } }
    END { print best }" lot_truth.csv live.csv)
  echo "best agreement $best of 56"; [ "$best" -ge 50 ]'

# The HTTP answers, while it runs.
for path in / /api/state "/api/events?since=0" /api/history; do
  curl -s "http://127.0.0.1:$http_port$path" >>http_answers.txt
done

# --- The camera stopped and started again.
kill $camera; wait $camera 2>/dev/null
check "the camera stopped: a source_lost event" wait_for 30 grep -q '"event": "source_lost"' live.jsonl
camera "$secret"
check "... and back: said, and frames again" bash -c '
  before=$(($(wc -l <live.csv) - 1))
  for _ in $(seq 300); do
    grep -q "is back" live_err.txt && [ "$(($(wc -l <live.csv) - 1))" -ge $((before + 10)) ] && exit 0
    sleep 0.2
  done; exit 1'

# --- The password changed on the camera: lost, with the reason; retried.
kill $camera; wait $camera 2>/dev/null
camera "changed-$RANDOM"
check "a changed password: a source_lost that says the sign-in was refused" wait_for 30 \
  jq -s -e 'map(select(.event == "source_lost" and .reason == "the camera refused the sign-in (401)")) | length >= 1' live.jsonl
check "... said on stderr, and the monitor goes on" bash -c '
  grep -q "refused the sign-in (401); retrying" live_err.txt && kill -0 "$1"' _ "$watcher"
kill $camera; wait $camera 2>/dev/null
camera "$secret"
check "... and back once the password is right again" wait_for 90 bash -c '[ "$(grep -c "is back" live_err.txt)" -ge 2 ]'

kill -TERM $watcher
wait $watcher
check "SIGTERM ends it, status 0" [ $? -eq 0 ]
kill $subscriber 2>/dev/null; wait $subscriber 2>/dev/null
check "MQTT carried the states" grep -q "/space/1 " mqtt.txt

# --- Over UDP when asked (TCP is the default).
"$monitor" --quiet --rate 5 --rtsp-transport udp --source-credentials camera.txt \
  --states udp.csv "$url" 2>udp_err.txt &
watcher=$!
check "over UDP: frames come" wait_for 60 bash -c '[ -f udp.csv ] && [ "$(wc -l <udp.csv)" -ge 10 ]'
kill -TERM $watcher; wait $watcher
check "the password is in no output, stderr line, MQTT payload or HTTP answer" bash -c '
  ! grep -rlaF "$1" live.jsonl live.csv use.csv latest.jpg live_err.txt mqtt.txt http_answers.txt \
    udp.csv udp_err.txt' \
  _ "$secret"

# --- A password in the URL: accepted, warned about, and said nowhere.
"$monitor" --quiet --rate 5 --events url.jsonl --states url.csv \
  "rtsp://viewer:$secret@127.0.0.1:$camera_port/cam" 2>url_err.txt &
watcher=$!
check "a URL with a password: frames come" wait_for 60 bash -c '[ -f url.csv ] && [ "$(wc -l <url.csv)" -ge 5 ]'
kill $camera; wait $camera 2>/dev/null
check "... the loss is said" wait_for 30 grep -q "stopped delivering" url_err.txt
kill -TERM $watcher; wait $watcher
check "... it is warned about" grep -q "the source URL carries a password" url_err.txt
check "... and the password is said nowhere, the source named with ***" bash -c '
  ! grep -rlaF "$1" url.jsonl url.csv url_err.txt && grep -qF "rtsp://viewer:***@127.0.0.1" url_err.txt' \
  _ "$secret"
finish
