#!/usr/bin/env bash
# parking_monitor's status page and HTTP API, on a live stream of a generated
# time-lapse served by ffmpeg on 127.0.0.1: the API read with curl and held
# against the monitor's own files, the page loaded in headless Chromium, the
# token, a stalled client, a stopped stream.
#   http.sh MONITOR TRAIN GENERATOR
monitor="$1" trainer="$2" generator="$3"
source "$(dirname "$0")/lib.sh"

make_video_lot "$scratch/lot"
cd "$scratch/lot"
stream_port=$(free_port)
serve() { serve_stream lot.mp4 "$stream_port"; }
rows() { echo $(($(wc -l <"$1") - 1)); }
status_of() { curl -s -o /dev/null -w "%{http_code}" "$@"; }

# --- Without a token, on loopback.
serve
port=$(free_port)
api="http://127.0.0.1:$port"
"$monitor" --rate 5 --http "127.0.0.1:$port" --events live.jsonl --states live.csv \
  "http://127.0.0.1:$stream_port/lot.ts" 2>err.txt &
watcher=$!
check "the address is said at start" wait_for 20 grep -q "status page at $api/" err.txt
check "/healthz is 200 while frames arrive" wait_for 30 bash -c '[ "$(curl -s -o /dev/null -w "%{http_code}" "$1/healthz")" = 200 ]' _ "$api"
wait_for 30 bash -c '[ "$(wc -l <live.csv)" -gt 20 ]'

curl -s "$api/api/state" >state.json
check "/api/state: every space, and the states the events file gives up to its frame" bash -c '
  frame=$(jq .frame state.json)
  want=$(jq -s -c --argjson f "$frame" "map(select(.event == \"change\" and .frame <= \$f))
           | group_by(.space) | map({space: .[0].space, state: .[-1].state})" live.jsonl)
  got=$(jq -c "[.spaces[] | select(.state != null) | {space, state}]" state.json)
  [ "$(jq ".spaces | length" state.json)" -eq 56 ] && [ "$want" = "$got" ] &&
  [ "$(jq ".free + .occupied + .unknown" state.json)" -le 56 ]'
check "/api/state: how well the camera sees each space read, a share from 0 to 1" bash -c '
  [ -s state.json ] &&
  jq -e "[.spaces[] | select(.state != null) | .unsure_share | type == \"number\" and . >= 0 and . <= 1]
         | length > 0 and all" state.json >/dev/null'
curl -s "$api/api/events?since=0" >events.json
check "/api/events: the events file's lines, in order" bash -c '
  n=$(jq ".events | length" events.json)
  [ "$n" -gt 56 ] && diff <(jq -c ".events[]" events.json) <(head -n "$n" live.jsonl | jq -c .)'
# N is within what events.json holds: events after it may arrive meanwhile.
check "/api/events?since=N and ?since=TIME give what came after" bash -c '
  k=$(($(jq ".events | length" events.json) - 2))
  t=$(jq -r ".events[$k - 1].time" events.json)
  curl -s "$1/api/events?since=$k" >after_number.json
  curl -s "$1/api/events?since=$t" >after_time.json
  [ "$(jq -c ".events[0]" after_number.json)" = "$(jq -c ".events[$k]" events.json)" ] &&
  jq -e --arg t "$t" "[.events[].time > \$t] | all" after_time.json >/dev/null || {
    echo "since=$k and since=$t; kept from $(jq .first_kept events.json), $((k + 2)) then"
    head -c 600 after_number.json; echo; head -c 600 after_time.json; echo; exit 1; }' _ "$api"
curl -s "$api/snapshot.jpg" -o snap1.jpg
sleep 3
curl -s "$api/snapshot.jpg" -o snap2.jpg
check "/snapshot.jpg is a JPEG of the frame's size that changes over time" bash -c '
  [ "$(identify -format "%m %w x %h" snap1.jpg)" = "JPEG 960 x 540" ] && ! cmp -s snap1.jpg snap2.jpg'

# The page in a real browser: the DOM once its scripts ran, and a screenshot.
page() {  # page OUTPUT_OPTION...
  timeout 60 chromium --headless --no-sandbox --disable-gpu --disable-dev-shm-usage \
    --virtual-time-budget=4000 --window-size=1280,900 "$@" "$api/" 2>/dev/null
}
# A headless load at times dumps the page before its first answer from the
# API is shown: loaded again, for a bounded time, until the count is there.
shows_count() { page --dump-dom >"$1" && grep -Eq "<span id=\"free\">[0-9]+</span>" "$1"; }
chromium_ready
wait_for 60 shows_count dom1.html
check "the page shows the count and a cell per space" bash -c '
  grep -Eq "<span id=\"free\">[0-9]+</span>" dom1.html &&
  [ "$(grep -o "class=\"space \(free\|occupied\)[ \"]" dom1.html | wc -l)" -eq 56 ]'
share() {  # share COLOUR: the part of the screenshot in that colour
  convert "$scratch/page.png" -alpha off -fill black +opaque "$1" -fill white -opaque "$1" \
    -format "%[fx:mean]" info:
}
# Taken again, for a bounded time, until there is one that shows the grid:
# a headless load at times writes no screenshot, or takes it before the
# first answer from the API.
shows_grid() {
  rm -f "$scratch/page.png"
  page --screenshot="$scratch/page.png" >/dev/null
  [ -s "$scratch/page.png" ] && awk -v g="$(share "#4cd964")" "BEGIN { exit !(g > 0.02) }"
}
wait_for 60 shows_grid
check "the screenshot shows the frame and the grid's colours" bash -c '
  [ "$(identify -format "%w x %h" "$1")" = "1280 x 900" ] &&
  awk -v g="$2" -v r="$3" "BEGIN { exit !(g > 0.02 && r > 0.02) }" &&
  [ "$(convert "$1" -crop 700x400+20+100 -format "%[fx:standard_deviation > 0.05]" info:)" = 1 ]' \
  _ "$scratch/page.png" "$(share "#4cd964")" "$(share "#ff453a")"
count_on_page() { page --dump-dom | sed -n 's/.*<span id="free">\([0-9]*\)<\/span>.*/\1/p'; }
first_count() { first=$(count_on_page); [ -n "$first" ]; }
wait_for 60 first_count
changed() { now=$(count_on_page); [ -n "$now" ] && [ "$now" != "$first" ]; }
check "the count on the page follows the video's changes" wait_for 60 changed
check "... and each count shown is one the monitor held" bash -c '
  cut -d, -f4 live.csv | grep -qx "$1" && cut -d, -f4 live.csv | grep -qx "$2"' _ "$first" "${now:-x}"

check "a since that is neither a number nor a time, or a parameter no route takes, is a 400 that says why" bash -c '
  code() { curl -s -o /dev/null -w "%{http_code}" "$1"; }
  [ "$(code "$1/api/events?since=abc")" = 400 ] &&
  curl -s "$1/api/events?since=abc" | grep -q "event number" &&
  [ "$(code "$1/api/state?verbose=1")" = 400 ] &&
  [ "$(code "$1/snapshot.jpg?at=1765880000000")" = 200 ] &&
  [ "$(code "$1/api/events?since=2026-01-01T00:00:00Z")" = 200 ]' _ "$api"
kill $server; wait $server 2>/dev/null
check "/healthz turns 503 when the stream stops" wait_for 30 bash -c '[ "$(curl -s -o /dev/null -w "%{http_code}" "$1/healthz")" = 503 ]' _ "$api"
check "the loss is a source_lost event, on the API too" bash -c '
  curl -s "$1/api/events?since=0" | jq -e "[.events[].event] | index(\"source_lost\") != null" >/dev/null &&
  [ "$(curl -s "$1/api/state" | jq -r .condition)" = source_lost ]' _ "$api"
# Loaded again, for a bounded time, until the lost state is shown: a load
# may be dumped before its first answer from the API.
shows_lost() { page --dump-dom >lost.html && grep -q "<span id=\"unknown\">56</span>" lost.html; }
wait_for 60 shows_lost
check "the page then says every space is unknown, and its free count is not green" bash -c '
  grep -q "<span id=\"unknown\">56</span>" lost.html && grep -q "<body class=\"uncertain\">" lost.html &&
  ! grep -q "id=\"unknown-part\" hidden" lost.html'
kill -TERM $watcher; wait $watcher
check "SIGTERM stops the monitor and its server, status 0" [ $? -eq 0 ]

# --- With a token: nothing without it; the one-time link sets a cookie.
head -c 24 /dev/urandom | base64 | tr -d "/+=" >token.txt
chmod 600 token.txt
token=$(cat token.txt)
serve
port=$(free_port)
api="http://127.0.0.1:$port"
mkdir -p reports/week
echo "<p>the week</p>" >reports/week/report.html
echo "not for the web" >secret.txt
"$monitor" --rate 5 --http "127.0.0.1:$port" --http-token-file token.txt --states stall.csv \
  --report-folder reports/week --events stall.jsonl "http://127.0.0.1:$stream_port/lot.ts" 2>err.txt &
watcher=$!
wait_for 30 bash -c '[ -f stall.csv ] && [ "$(wc -l <stall.csv)" -gt 5 ]'
link=$(sed -n 's/.*status page at \(http[^ ]*\) .*/\1/p' err.txt)
check "without the token: 401 everywhere" bash -c '
  for p in / /api/state /api/events /snapshot.jpg /healthz /report/report.html "/login?code=wrong"; do
    [ "$(curl -s -o /dev/null -w "%{http_code}" "$1$p")" = 401 ] || exit 1
  done
  [ "$(curl -s -o /dev/null -w "%{http_code}" -H "Authorization: Bearer not-it" "$1/api/state")" = 401 ]' _ "$api"
check "a browser signs in with the token typed at /login, for 14 days, in this monitor's own cookie" bash -c '
  [ "$(curl -s "$1/login" | grep -c "name=\"token\"")" = 1 ] &&
  [ "$(curl -s -o /dev/null -w "%{http_code}" --data-urlencode "token=not-it" "$1/login")" = 401 ] &&
  curl -s -D headers.txt -o /dev/null --data-urlencode "token=$2" "$1/login" &&
  grep -qi "^Set-Cookie: parking_session_$3=[0-9a-f]*; Max-Age=1209600; HttpOnly" headers.txt &&
  cookie=$(sed -n "s/^[Ss]et-[Cc]ookie: \([^;]*\);.*/\1/p" headers.txt) &&
  [ "$(curl -s -o /dev/null -w "%{http_code}" -H "Cookie: $cookie" "$1/api/state")" = 200 ] &&
  [ "$(curl -s -o /dev/null -w "%{http_code}" -H "Cookie: parking_session_1=${cookie#*=}" "$1/api/state")" = 401 ]' \
  _ "$api" "$token" "$port"
check "with the token in the header: 200" \
  bash -c '[ "$(curl -s -o /dev/null -w "%{http_code}" -H "Authorization: Bearer $2" "$1/api/state")" = 200 ]' _ "$api" "$token"
check "the report folder is served with the token, linked from the state, and nothing beyond it" bash -c '
  auth="Authorization: Bearer $2"
  [ "$(curl -s -H "$auth" "$1/report/report.html")" = "<p>the week</p>" ] &&
  [ "$(curl -s -H "$auth" "$1/api/state" | jq -r .report)" = /report/report.html ] &&
  for p in /report/../../secret.txt /report/%2e%2e/%2e%2e/secret.txt; do
    ! curl -s --path-as-is -H "$auth" "$1$p" | grep -q "not for the web" || exit 1
  done' _ "$api" "$token"
check "each space read for a while has its share of the last day occupied" bash -c '
  curl -s -H "Authorization: Bearer $2" "$1/api/state" |
    jq -e "[.spaces[] | select(.state != null) | .occupied_share_24h | type == \"number\" and . >= 0 and . <= 1]
           | length > 0 and all" >/dev/null' _ "$api" "$token"
# An answer whose cookie never reached the browser (a busy machine) does not
# spend the link: it works until its browser comes back signed in.
check "the printed link signs a browser in once, a lost answer not counted" bash -c '
  [ -n "$1" ] && [ "$(curl -s -o /dev/null -w "%{http_code}" "$1")" = 302 ] &&
  [ "$(curl -s -c jar.txt -o /dev/null -w "%{http_code}" "$1")" = 302 ] &&
  [ "$(curl -s -b jar.txt -o /dev/null -w "%{http_code}" "$2/api/state")" = 200 ] &&
  [ "$(curl -s -o /dev/null -w "%{http_code}" "$1")" = 401 ] &&
  ! grep -q "$3" err.txt' _ "$link" "$api" "$token"

# A stalled client: sockets that ask for snapshot after snapshot and never
# read. Frames taken in equal spans, before and during, must match.
before_rows=$(rows stall.csv); sleep 10; before=$(( $(rows stall.csv) - before_rows ))
stall() {
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  for _ in $(seq 200); do
    printf 'GET /snapshot.jpg HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer %s\r\n\r\n' "$token" >&3 || break
  done
  sleep 30
}
for _ in 1 2 3 4 5 6 7 8 9 10; do stall & done
sleep 2
during_rows=$(rows stall.csv); sleep 10; during=$(( $(rows stall.csv) - during_rows ))
echo "frames taken in 10 s: $before before the stalled clients, $during during"
check "stalled clients do not slow the frames taken" [ "$during" -ge $((before * 8 / 10)) ]
check "... and the API still answers beside them" \
  bash -c '[ "$(curl -s -m 10 -o /dev/null -w "%{http_code}" -H "Authorization: Bearer $2" "$1/healthz")" = 200 ]' _ "$api" "$token"
kill -TERM $watcher; wait $watcher
check "stopped with the stalled clients still there: status 0" [ $? -eq 0 ]
kill $server 2>/dev/null; wait $server 2>/dev/null
jobs -p | xargs -r kill 2>/dev/null

# --- What is refused.
"$monitor" --http 0.0.0.0:8080 lot.mp4 >/dev/null 2>err.txt
check "another address without a token is refused unless insisted on" bash -c '
  [ $1 -eq 2 ] && grep -q "http-token-file" err.txt' _ $?
nc_port=$(free_port)
ffmpeg -v error -re -stream_loop -1 -i lot.mp4 -f mpegts -listen 1 "http://127.0.0.1:$nc_port/x.ts" >/dev/null 2>&1 &
taken=$!
sleep 1
"$monitor" --http "127.0.0.1:$nc_port" --events none.jsonl lot.mp4 >/dev/null 2>err.txt
check "a port already taken: status 1, one line naming it" bash -c '
  [ $1 -eq 1 ] && grep -v "no reference image" err.txt | grep -q "^error: cannot serve HTTP on 127.0.0.1:$2"' _ $? "$nc_port"
kill $taken 2>/dev/null; wait $taken 2>/dev/null

finish
