#!/usr/bin/env bash
# What each space is, from the map's side file, through a real monitor: the
# names and categories in the events, time limits as overstays (and
# --overstay over them), attributes and per-category counts on a real
# broker with Home Assistant discovery, the status API and the page in a
# real browser, and each space placed in the city data models (validated
# against the schemas when they are here).
#   space_details.sh MONITOR TRAIN GENERATOR
monitor="$1" trainer="$2" generator="$3"
schemas="$(dirname "$0")/../../../shared/schemas/fiware"
source "$(dirname "$0")/lib.sh"

make_video_lot "$scratch/lot"
cd "$scratch/lot"
# Spaces 1 to 10 may stay three seconds; 1 is for disabled drivers, 2 and 3
# charge electric cars, 1 and 2 have a place on the Earth.
{
  echo "space,name,categories,limit_min,latitude,longitude"
  echo '1,"A1, by the door",disabled,0.05,43.4629,-3.8035'
  echo "2,A2,electric,0.05,43.4631,-3.8031"
  echo "3,A3,electric;short_stay,0.05,,"
  for n in 4 5 6 7 8 9 10; do echo "$n,,,0.05,,"; done
} >parking_map.spaces.csv

# --- A run to its end: events, overstays, the broker.
port=$(free_port)
broker plain "$port" "allow_anonymous true"
"$monitor" --quiet --mqtt "127.0.0.1:$port" --lot demo --ha-discovery --events events.jsonl \
  lot.mp4 2>err.txt
check "the run ends with status 0 and says what the details file holds" bash -c '
  [ "$1" -eq 0 ] && grep -q "space details from parking_map.spaces.csv: 3 named, 2 placed, 10 with a time limit, 1 disabled, 2 electric, 1 short_stay" err.txt' _ $?
check "a named space's changes carry its name and categories; a plain one's do not" bash -c '
  jq -e -s "[.[] | select(.event == \"change\" and .space == 1)] | length > 0 and
            all(.name == \"A1, by the door\" and .categories == [\"disabled\"])" events.jsonl >/dev/null &&
  jq -e -s "[.[] | select(.event == \"change\" and .space == 20)] | length > 0 and
            all(has(\"name\") | not)" events.jsonl >/dev/null'
check "spaces with a time limit overstay it, and only they" jq -e -s '
  [.[] | select(.event == "overstay")] | length > 0 and
  all(.space <= 10 and .allowed_s == 3 and .occupied_s >= 3)' events.jsonl

retained() { mosquitto_sub -h 127.0.0.1 -p "$port" -t "$1" -v --retained-only -W 2 2>/dev/null; }
retained 'parking/demo/#' >got.txt
retained 'homeassistant/#' >ha.txt
check "each category's retained counts agree with its spaces' retained states" bash -c '
  value() { sed -n "s|^$1 ||p" got.txt; }
  free=0; for n in 2 3; do [ "$(value parking/demo/space/$n)" = free ] && free=$((free + 1)); done
  [ "$(value parking/demo/category/electric/total)" = 2 ] &&
  [ "$(value parking/demo/category/electric/free)" = "$free" ] &&
  [ "$(value parking/demo/category/short_stay/total)" = 1 ] &&
  [ "$(value parking/demo/state | jq -c .categories.electric)" = \
    "{\"free\":$free,\"occupied\":$((2 - free)),\"unknown\":0,\"total\":2}" ]'
check "a described space's attributes are retained beside its state" bash -c '
  [ "$(sed -n "s|^parking/demo/space/2/attributes ||p" got.txt | jq -c .)" = \
    "{\"name\":\"A2\",\"categories\":[\"electric\"],\"limit_min\":0.05,\"latitude\":43.4631,\"longitude\":-3.8031}" ] &&
  ! grep -q "^parking/demo/space/20/attributes" got.txt'
check "Home Assistant: the space by its name with its attributes and icon, and free electric spaces" bash -c '
  sed -n "s|^homeassistant/binary_sensor/parking_demo/space_1/config ||p" ha.txt | jq -e "
    .name == \"Space A1, by the door\" and .icon == \"mdi:wheelchair-accessible\" and
    .json_attributes_topic == \"parking/demo/space/1/attributes\"" >/dev/null &&
  sed -n "s|^homeassistant/sensor/parking_demo/free_electric/config ||p" ha.txt | jq -e "
    .name == \"Free electric spaces\" and .state_topic == \"parking/demo/category/electric/free\"" >/dev/null'

"$monitor" --quiet --overstay 100 --events long_limit.jsonl lot.mp4 2>replaced.txt
check "--overstay replaces the file's limits, and says so" bash -c '
  grep -q "overstay replaces the time limits of parking_map.spaces.csv" replaced.txt &&
  ! grep -q "\"overstay\"" long_limit.jsonl'

mkdir bad && cp parking_map.txt bad/
printf 'space,categories\n2,Electric\n' >bad/parking_map.spaces.csv
"$monitor" --quiet --map bad/parking_map.txt lot.mp4 >/dev/null 2>bad.txt
check "a details file it cannot take stops the monitor at start, naming file, line and why" bash -c '
  [ "$1" -ne 0 ] && [ "$(wc -l <bad.txt)" -eq 1 ] &&
  grep -q "bad/parking_map.spaces.csv\", line 2: category \"Electric\" is not a plain word" bad.txt' _ $?

# --- While it runs: the API, the page, the city data models.
ffmpeg -v error -stream_loop 10 -i lot.mp4 -c copy long.mp4
port=$(free_port)
"$monitor" --quiet --rate 4 --lot north --http "127.0.0.1:$port" --events live.jsonl long.mp4 2>/dev/null &
watcher=$!
api="http://127.0.0.1:$port"
check "the API's state carries each space's details and the counts per category" \
  wait_for 30 bash -c 'curl -sf "$1/api/state" | jq -e "
    .categories.electric.total == 2 and .categories.disabled.total == 1 and
    (.spaces[0] | .name == \"A1, by the door\" and .categories == [\"disabled\"] and .limit_min == 0.05
                  and .latitude == 43.4629) and
    (.spaces[19] | has(\"name\") | not) and .spaces[0].state != null" >/dev/null' _ "$api"
# A headless load at times dumps the page before its first answer from the
# API is shown: loaded again, for a bounded time, until its spaces are there.
shows_spaces() {
  timeout 60 chromium --headless --no-sandbox --disable-gpu --disable-dev-shm-usage \
    --virtual-time-budget=4000 --dump-dom "$api/" >dom.html 2>/dev/null &&
    grep -q "<span class=\"mark\">" dom.html
}
chromium_ready
wait_for 60 shows_spaces
check "the page marks the disabled space and gives free electric spaces" bash -c '
  grep -q "data-categories=\"disabled\"[^>]*><span class=\"mark\">♿</span>A1, by the door " dom.html &&
  grep -Eq "data-category=\"electric\"[^>]*>⚡ [0-2] of 2 free<" dom.html'

curl -sf "$api/api/ngsi/ParkingSpot" -o spots.json
curl -sf "$api/api/ngsi/ParkingSpot?options=normalized" -o spots_ld.json
curl -sf "$api/api/ngsi/OffStreetParking" -o site.json
check "with no --lot-position, each placed space is where its details say, the others and the lot in their middle" jq -e '
  (.[0].location.coordinates == [-3.8035, 43.4629]) and (.[1].location.coordinates == [-3.8031, 43.4631]) and
  (.[3].location.coordinates == [-3.8033, 43.463]) and .[0].name == "A1, by the door" and
  .[0].extCategory == ["disabled"] and .[2].extCategory == ["electric", "short_stay"] and
  .[1].maximumParkingDuration == "PT3S" and (.[19] | has("extCategory") or has("maximumParkingDuration") | not)' spots.json
check "... the lot too" jq -e '.location.coordinates == [-3.8033, 43.463]' site.json
if [ -f "$schemas/ParkingSpot/schema.json" ]; then
  check "every ParkingSpot with details validates against the data model, both forms" bash -c '
    /usr/bin/python3 "$1" "$2" ParkingSpot keyValues spots.json >/dev/null &&
    /usr/bin/python3 "$1" "$2" ParkingSpot normalized spots_ld.json >/dev/null &&
    /usr/bin/python3 "$1" "$2" OffStreetParking keyValues site.json >/dev/null' _ \
    "$root/tests/e2e/validate_city_models.py" "$(cd "$schemas" && pwd)"
else
  echo "skipped the schema validation: no Smart Data Models schemas at $schemas"
fi
kill -TERM $watcher
wait $watcher
finish
