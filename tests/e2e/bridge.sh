#!/usr/bin/env bash
# Many sites, one picture: a monitor publishes to its site's Mosquitto,
# which forwards to a central Mosquitto over TLS with a client certificate,
# configured by deploy/mosquitto/bridge.conf as shipped (only the marked
# lines changed). Both brokers are real, on 127.0.0.1. The central broker
# gets the retained states, counts, status and the bridge's own state; a
# central broker restarted mid-run gets the whole state again; a site whose
# link was down catches up when it returns, the monitor untouched
# meanwhile; a monitor that dies leaves its last will on the central broker.
#   bridge.sh MONITOR TRAIN GENERATOR SCORE
monitor="$1" trainer="$2" generator="$3"
source "$(dirname "$0")/lib.sh"

make_video_lot "$scratch/lot"
cd "$scratch/lot"

# A CA, the central broker's certificate (for 127.0.0.1), the site's and a
# dashboard's client certificates.
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 -subj /CN=city-ca \
  2>/dev/null
certificate() {  # certificate NAME CN [EXTENSIONS]
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$2" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA ca.crt -CAkey ca.key -CAcreateserial -out "$1.crt" -days 2 \
    ${3:+-extfile <(printf '%s\n' "$3")} 2>/dev/null
}
certificate central 127.0.0.1 "subjectAltName=IP:127.0.0.1"
certificate site site-east
certificate dash dashboard

central_port=$(free_port)
site_port=$(free_port)
central() {
  broker central "$central_port" "cafile $PWD/ca.crt" "certfile $PWD/central.crt" \
    "keyfile $PWD/central.key" "require_certificate true" "use_identity_as_username true"
}
bridge=$(sed -e "s|^address .*|address 127.0.0.1:$central_port|" -e "s|SITE|east|g" \
  -e "s|/etc/mosquitto/certs/central-ca.crt|$PWD/ca.crt|" \
  -e "s|/etc/mosquitto/certs/site.crt|$PWD/site.crt|" \
  -e "s|/etc/mosquitto/certs/site.key|$PWD/site.key|" "$root/deploy/mosquitto/bridge.conf")
check "only the marked lines were changed" bash -c '
  [ "$(diff <(echo "$1") "$2" | grep -c "^>")" -eq 6 ]' _ "$bridge" "$root/deploy/mosquitto/bridge.conf"
central
check "the central broker runs" [ $? -eq 0 ]
broker site "$site_port" "allow_anonymous true" "$bridge"
check "the site broker runs, with the bridge" [ $? -eq 0 ]

# Every retained topic and payload on a broker, sorted.
at_central() {
  mosquitto_sub -h 127.0.0.1 -p "$central_port" --cafile ca.crt --cert dash.crt --key dash.key \
    -t 'parking/#' -t 'parking-bridge/#' -v --retained-only -W 2 2>/dev/null | sort
}
at_site() {
  mosquitto_sub -h 127.0.0.1 -p "$site_port" -t 'parking/#' -t 'parking-bridge/#' -v \
    --retained-only -W 2 2>/dev/null | sort
}
spaces_at_central() { [ "$(at_central | grep -c '^parking/north/space/')" -eq 56 ]; }
export central_port site_port
export -f at_central at_site spaces_at_central

"$monitor" --quiet --rate 5 --hold 1 --lot north --mqtt "127.0.0.1:$site_port" \
  --events events.jsonl lot.mp4 2>monitor_err.txt &
watcher=$!
check "the central broker gets every space, the counts and the monitor's status" \
  wait_for 30 bash -c 'spaces_at_central && at_central | grep -q "^parking/north/status online" &&
    at_central | grep -q "^parking/north/free [0-9]"'
check "the central broker refuses a client without a certificate" bash -c '
  ! mosquitto_sub -h 127.0.0.1 -p "$central_port" --cafile ca.crt -t "parking/#" -C 1 -W 3 2>/dev/null'
check "and the bridge's own state, connected" \
  wait_for 10 bash -c 'at_central | grep -q "^parking-bridge/east/state 1"'

# The central broker restarted (it keeps nothing): the state comes again.
kill "$central_pid"
wait "$central_pid" 2>/dev/null
central
check "a restarted central broker gets the whole state again" wait_for 40 spaces_at_central

# The site's link down for a while: the monitor goes on, the site broker
# keeps its state; when the link returns the central broker catches up.
kill "$central_pid"
wait "$central_pid" 2>/dev/null
check "link down: the site broker says its bridge is down" \
  wait_for 20 bash -c 'at_site | grep -q "^parking-bridge/east/state 0"'
sleep 3
check "link down: the monitor goes on, unaware" bash -c '
  kill -0 "$1" && ! grep -qi "broker" monitor_err.txt' _ "$watcher"
wait "$watcher"
check "the monitor ends with status 0" [ $? -eq 0 ]
central
check "link back: the central broker has exactly the site's state" \
  wait_for 60 bash -c 'diff <(at_site | grep "^parking/") <(at_central | grep "^parking/") >/dev/null'
check "link back: the bridge's state says so" \
  wait_for 10 bash -c 'at_central | grep -q "^parking-bridge/east/state 1"'

# A monitor that dies: its last will reaches the central broker.
"$monitor" --quiet --rate 5 --lot north --mqtt "127.0.0.1:$site_port" --events /dev/null lot.mp4 \
  2>/dev/null &
watcher=$!
check "a new monitor is online at the centre" \
  wait_for 30 bash -c 'at_central | grep -q "^parking/north/status online"'
kill -KILL "$watcher"
wait "$watcher" 2>/dev/null
check "killed: its last will, offline, at the centre" \
  wait_for 30 bash -c 'at_central | grep -q "^parking/north/status offline"'
finish
