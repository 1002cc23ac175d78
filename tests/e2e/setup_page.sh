#!/usr/bin/env bash
# The map page in a real browser: Chromium driven by Selenium against a
# monitor reading a live stream, publishing to a real broker. A 12-space map
# drawn by clicks and saved, a corner dragged, shapes refused, two browsers
# saving at once, frames labelled, the camera's model trained in the
# background, put in force and rolled back, a training killed; then, with curl, a cross-site post, an oversized body and
# a save that fails half way (a file-size limit) leaving the old map whole.
#   setup_page.sh MONITOR TRAIN GENERATOR
monitor="$1" trainer="$2" generator="$3"
source "$(dirname "$0")/lib.sh"

if ! /usr/bin/python3 -c "import selenium" 2>/dev/null || ! command -v chromedriver >/dev/null; then
  echo "skipped: needs python3-selenium and chromium-driver (scripts/test.sh installs them)"
  exit 77
fi

make_video_lot "$scratch/lot"
cd "$scratch/lot"
# The map the browser will draw again: the lot's first 12 spaces.
{ echo 12; sed -n 2,13p parking_map.txt; } >drawn_map.txt
# The monitor starts from a map of one space, which the browser deletes.
{ echo 1; sed -n 2p parking_map.txt; } >one.txt && mv one.txt parking_map.txt
stream_port=$(free_port)
serve_stream lot.mp4 "$stream_port"
mqtt_port=$(free_port)
broker mqtt "$mqtt_port" "allow_anonymous true"
head -c 24 /dev/urandom | base64 | tr -d "/+=" >token.txt
chmod 600 token.txt
port=$(free_port)
api="http://127.0.0.1:$port"
"$monitor" --rate 5 --http "127.0.0.1:$port" --http-token-file token.txt \
  --mqtt "127.0.0.1:$mqtt_port" --lot drawn --ha-discovery --keep-frames kept --keep-every 0.05 \
  --events live.jsonl --states live.csv "http://127.0.0.1:$stream_port/lot.ts" 2>err.txt &
watcher=$!
check "the monitor says its sign-in link" wait_for 30 grep -q "/login?code=" err.txt
grep -q "/login?code=" err.txt || { cat err.txt; exit 1; }
link=$(grep -o "http://[^ ]*/login?code=[0-9a-f]*" err.txt)
wait_for 30 bash -c '[ "$(wc -l <live.csv)" -gt 5 ]'

check "without the token the page and its API are 401" bash -c '
  for p in /setup /api/setup/map /api/setup/frames "/api/setup/frame?name=live" /api/setup/training; do
    [ "$(curl -s -o /dev/null -w "%{http_code}" "$1$p")" = 401 ] || exit 1
  done
  [ "$(curl -s -o /dev/null -w "%{http_code}" -H "Content-Type: application/json" -d "{}" "$1/api/setup/map")" = 401 ]' _ "$api"

chromium_ready
timeout 600 /usr/bin/python3 "$root/tests/e2e/setup_page.py" "$link" "$(cat token.txt)" "$mqtt_port" \
  drawn_map.txt "$watcher" | tee browser.txt
check "the browser's checks all passed" bash -c '
  grep -q "^ok:" browser.txt && ! grep -q "^FAILED" browser.txt && grep -q "^browser done" browser.txt'

token=$(cat token.txt)
auth=(-H "Authorization: Bearer $token" -H "Content-Type: application/json")
check "a form posted from another site is refused, the map untouched" bash -c '
  cp parking_map.txt before.txt
  [ "$(curl -s -o /dev/null -w "%{http_code}" -H "Authorization: Bearer $2" \
       -H "Origin: http://elsewhere.example" -H "Content-Type: text/plain" -d "{}" "$1/api/setup/map")" = 403 ] &&
  [ "$(curl -s -o /dev/null -w "%{http_code}" -H "Authorization: Bearer $2" \
       -H "Sec-Fetch-Site: cross-site" -H "Content-Type: application/json" -d "{}" "$1/api/setup/map")" = 403 ] &&
  cmp -s before.txt parking_map.txt' _ "$api" "$token"
check "a body beyond the limit is refused with 413" bash -c '
  head -c 5000000 /dev/zero | tr "\0" " " >big.json
  [ "$(curl -s -o /dev/null -w "%{http_code}" -H "Authorization: Bearer $2" \
       -H "Content-Type: application/json" --data-binary @big.json "$1/api/setup/map")" = 413 ]' _ "$api" "$token"
kill -INT "$watcher"
wait "$watcher"
check "the monitor ends cleanly after the edits" [ $? -eq 0 ]

# --- A save that fails half way: the reference frame is beyond the file-size
# limit, after the map and its details would have been written.
cp parking_map.txt whole_map.txt
cp parking_map.spaces.csv whole_details.csv
kill "$server" 2>/dev/null
stream_port=$(free_port)
serve_stream lot.mp4 "$stream_port"
port=$(free_port)
api="http://127.0.0.1:$port"
(ulimit -f 200 && exec "$monitor" --rate 5 --http "127.0.0.1:$port" --events /dev/null \
  "http://127.0.0.1:$stream_port/lot.ts" 2>limited_err.txt) &
limited=$!
wait_for 30 bash -c '[ "$(curl -s -o /dev/null -w "%{http_code}" "$1/api/setup/frame?name=live")" = 200 ]' _ "$api"
name=$(curl -s -D - -o /dev/null "$api/api/setup/frame?name=live" | tr -d '\r' | sed -n 's/^X-Frame-Name: //p')
version=$(curl -s "$api/api/setup/map" | jq .version)
curl -s "$api/api/setup/map" | jq --arg f "$name" '.frame = $f | .spaces[0].name = "renamed"' >resave.json
status=$(curl -s -o answer.json -w "%{http_code}" -H "Content-Type: application/json" \
  --data-binary @resave.json "$api/api/setup/map")
check "a save beyond the file-size limit fails, saying which file" bash -c '
  [ "$1" = 500 ] && jq -e ".error | test(\"reference frame\") and test(\"File too large\")" answer.json >/dev/null' _ "$status"
check "and leaves the old map, its details and no temporary file behind" bash -c '
  cmp -s whole_map.txt parking_map.txt && cmp -s whole_details.csv parking_map.spaces.csv &&
  [ -z "$(ls -A . | grep "^\.parking_map")" ]'
check "the monitor goes on after it" bash -c '
  kill -0 $1 && [ "$(curl -s "$2/api/setup/map" | jq .version)" = "$3" ]' _ "$limited" "$api" "$version"
kill -INT "$limited"
wait "$limited"
kill "$server" 2>/dev/null
stop_brokers
finish
