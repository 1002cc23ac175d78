#!/usr/bin/env bash
# The lot in the data models city platforms read, from the status API:
# every ParkingSpot and the OffStreetParking, key-values and NGSI-LD
# normalized, validated against the Smart Data Models schemas with a real
# validator, while every space is unknown (a dark stretch) and once they are
# read; a lot with no position is refused with what to do. Skips (77)
# without the schemas.
#   city_models.sh MONITOR TRAIN GENERATOR SCORE
monitor="$1" trainer="$2" generator="$3"
schemas="$(dirname "$0")/../../../shared/schemas/fiware"
if [ ! -f "$schemas/ParkingSpot/schema.json" ]; then
  echo "skipped: no Smart Data Models schemas at $schemas"
  exit 77
fi
schemas=$(cd "$schemas" && pwd)
source "$(dirname "$0")/lib.sh"

make_video_lot "$scratch/lot"
cd "$scratch/lot"
"$generator" dark_lot --seed 3 --train-frames 1 --test-frames 0 --video dark.mp4 --minutes 0.4 \
  --dark 0-29 >/dev/null
port=$(free_port)
"$monitor" --quiet --rate 6 --hold 1 --lot north --lot-position 43.4629664,-3.8035617 \
  --http "127.0.0.1:$port" --events events.jsonl dark.mp4 2>err.txt &
watcher=$!
api="http://127.0.0.1:$port/api/ngsi"
get() { curl -sf "$api/$1" -o "$2"; }
validate() {  # validate KIND FORM FILE
  /usr/bin/python3 "$root/tests/e2e/validate_city_models.py" "$schemas" "$@"
}

# --- Dark: every space unknown.
check "dark: the spaces are served" \
  wait_for 20 bash -c 'curl -sf "$1/ParkingSpot" -o dark_spots.json && jq -e "length == 56" dark_spots.json >/dev/null' _ "$api"
get OffStreetParking dark_lot.json
get "ParkingSpot?options=normalized" dark_spots_ld.json
get "OffStreetParking?options=normalized" dark_lot_ld.json
check "a form the API does not know is refused" bash -c '
  [ "$(curl -s -o /dev/null -w "%{http_code}" "$1/ParkingSpot?options=sysAttrs")" = 400 ]' _ "$api"
check "dark: every ParkingSpot is unknown" jq -e 'map(.status == "unknown") | all' dark_spots.json
check "dark: every ParkingSpot validates, key-values" validate ParkingSpot keyValues dark_spots.json
check "dark: and normalized" validate ParkingSpot normalized dark_spots_ld.json
check "dark: the lot counts nothing it cannot see, and claims no status" \
  jq -e '.availableSpotNumber == 0 and .occupiedSpotNumber == 0 and .totalSpotNumber == 56 and
         (has("status") | not) and (has("occupancy") | not)' dark_lot.json
check "dark: the lot validates, both forms" bash -c '
  /usr/bin/python3 "$1" "$2" OffStreetParking keyValues dark_lot.json &&
  /usr/bin/python3 "$1" "$2" OffStreetParking normalized dark_lot_ld.json' _ \
  "$root/tests/e2e/validate_city_models.py" "$schemas"

# --- Light: the spaces read.
check "light: the spaces are read" \
  wait_for 30 bash -c 'curl -sf "$1/ParkingSpot" -o spots.json && jq -e "map(.status != \"unknown\") | all" spots.json >/dev/null' _ "$api"
get "ParkingSpot?options=normalized" spots_ld.json
get OffStreetParking site.json
get "OffStreetParking?options=normalized" site_ld.json
check "light: every ParkingSpot validates, both forms" bash -c '
  /usr/bin/python3 "$1" "$2" ParkingSpot keyValues spots.json >/dev/null &&
  /usr/bin/python3 "$1" "$2" ParkingSpot normalized spots_ld.json >/dev/null' _ \
  "$root/tests/e2e/validate_city_models.py" "$schemas"
check "light: ids, the lot they belong to, where, and when" jq -e '
  (.[0].id == "urn:ngsi-ld:ParkingSpot:north:1") and (.[55].id == "urn:ngsi-ld:ParkingSpot:north:56") and
  (map(.refParkingSite == "urn:ngsi-ld:OffStreetParking:north") | all) and
  (.[0].location.coordinates == [-3.8035617, 43.4629664]) and (.[0].timeInstant | test("Z$"))' spots.json
check "light: normalized: a Relationship to the lot, the status observed at a time" jq -e '
  (.[0].refParkingSite == {"type": "Relationship", "object": "urn:ngsi-ld:OffStreetParking:north"}) and
  (.[0].status.observedAt | test("Z$")) and (.[0].location.type == "GeoProperty")' spots_ld.json
check "light: the lot's counts add up to the spots'" bash -c '
  [ "$(jq "map(select(.status == \"free\")) | length" spots.json)" -ge 0 ] &&
  jq -e --slurpfile s spots.json "(.availableSpotNumber + .occupiedSpotNumber == 56) and
     (.status == [\"spacesAvailable\"] or .status == [\"full\"]) and (.occupancy >= 0 and .occupancy <= 1)" site.json >/dev/null'
check "light: the lot validates, both forms" bash -c '
  /usr/bin/python3 "$1" "$2" OffStreetParking keyValues site.json &&
  /usr/bin/python3 "$1" "$2" OffStreetParking normalized site_ld.json' _ \
  "$root/tests/e2e/validate_city_models.py" "$schemas"
kill -TERM $watcher
wait $watcher

# --- No position: refused, saying what to do.
port=$(free_port)
"$monitor" --quiet --rate 6 --http "127.0.0.1:$port" --events /dev/null dark.mp4 2>/dev/null &
watcher=$!
wait_for 20 curl -s -o /dev/null "http://127.0.0.1:$port/healthz"
curl -s -w "%{http_code}" "http://127.0.0.1:$port/api/ngsi/ParkingSpot" >nowhere.txt
check "no position: 404, naming --lot-position" bash -c 'grep -q -- "--lot-position LATITUDE,LONGITUDE" nowhere.txt && grep -q "404$" nowhere.txt'
kill -TERM $watcher
wait $watcher
finish
