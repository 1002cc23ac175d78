#!/usr/bin/env bash
# parking_monitor publishing to a real Mosquitto broker on 127.0.0.1, read
# back with mosquitto_sub: anonymous, with a password file and ACL, and over
# TLS with certificates made here with openssl; the broker stopped and
# started again mid-run; the monitor killed with SIGKILL.
#   mqtt.sh MONITOR TRAIN GENERATOR
monitor="$1" trainer="$2" generator="$3"
source "$(dirname "$0")/lib.sh"

make_video_lot "$scratch/lot"
cd "$scratch/lot"
# A longer run for the tests that act while the monitor works.
ffmpeg -v error -stream_loop 40 -i lot.mp4 -c copy long.mp4


# retained PORT TOPIC [ARGS...]: every retained message under TOPIC as "topic payload".
retained() {
  local port="$1" topic="$2"; shift 2
  mosquitto_sub -h 127.0.0.1 -p "$port" -t "$topic" -v --retained-only -W 2 "$@" 2>/dev/null
}

# --- Anonymous broker: the whole lot, the counts and discovery.
plain=$(free_port)
broker plain "$plain" "allow_anonymous true"
"$monitor" --quiet --mqtt "127.0.0.1:$plain" --lot demo --ha-discovery --events events.jsonl \
  --states states.csv lot.mp4 2>err.txt
check "anonymous: the run ends with status 0" [ $? -eq 0 ]
retained "$plain" 'parking/demo/#' >got.txt
agree() {
  local n state
  for n in $(seq 1 56); do
    state=$(jq -r "select(.space == $n) | .state" events.jsonl | tail -n 1)
    grep -qx "parking/demo/space/$n $state" got.txt || { echo "space $n: want $state"; return 1; }
  done
  local last; last=$(tail -n 1 states.csv)
  grep -qx "parking/demo/free $(echo "$last" | cut -d, -f4)" got.txt &&
    grep -qx "parking/demo/occupied $(echo "$last" | cut -d, -f5)" got.txt &&
    grep -qx "parking/demo/total 56" got.txt
}
check "anonymous: every space's retained state and the counts agree with the monitor's own files" agree
check "anonymous: the state object agrees too" bash -c '
  sed -n "s#^parking/demo/state ##p" got.txt | jq -e --argjson free "$(tail -n 1 states.csv | cut -d, -f4)" \
    "(.free == \$free) and (.total == 56) and (.spaces | length == 56) and (.time | test(\"Z$\"))" >/dev/null'
check "anonymous: status is offline after a clean stop" grep -qx "parking/demo/status offline" got.txt
retained "$plain" 'homeassistant/#' >discovery.txt
check "discovery: one binary_sensor per space and a sensor of the free count" bash -c '
  [ "$(grep -c "^homeassistant/binary_sensor/parking_demo/space_[0-9]*/config " discovery.txt)" -eq 56 ] &&
  grep -q "^homeassistant/sensor/parking_demo/free/config " discovery.txt'
check "discovery: every config is JSON with the fields Home Assistant requires" bash -c '
  cut -d" " -f2- discovery.txt | jq -e -s "
    (map(select(.device_class == \"occupancy\")) | length == 56) and
    all(.[]; (.state_topic | type == \"string\") and (.unique_id | test(\"^parking_demo_\")) and
        .availability_topic == \"parking/demo/status\" and (.device.identifiers | length > 0) and
        .device.identifiers[0] == \"parking_demo\") and
    all(.[] | select(.device_class == \"occupancy\"); .payload_on == \"occupied\" and .payload_off == \"free\") and
    (map(.unique_id) | unique | length == 57) and
    all(.[]; has(\"object_id\") | not) and
    all(.[] | select(.device_class == \"occupancy\"); .default_entity_id == \"binary_sensor.\" + .unique_id) and
    (map(select(.unique_id == \"parking_demo_free\")) | .[0].default_entity_id == \"sensor.parking_demo_free\")" >/dev/null'

# --- One lot, two cameras: each camera's spaces under its own topics, a
# device each in the lot's area; a dashboard sums the cameras' counts.
for camera in east west; do
  "$monitor" --quiet --mqtt "127.0.0.1:$plain" --lot two --camera "$camera" --ha-discovery \
    --events /dev/null lot.mp4 2>/dev/null
done
mosquitto_sub -h 127.0.0.1 -p "$plain" -t 'parking/two/#' -t 'homeassistant/#' -v \
  --retained-only -W 2 >two.txt 2>/dev/null
check "cameras: each camera's 56 spaces under parking/<lot>/camera/<camera>/" bash -c '
  [ "$(grep -c "^parking/two/camera/east/space/" two.txt)" -eq 56 ] &&
  [ "$(grep -c "^parking/two/camera/west/space/" two.txt)" -eq 56 ] && ! grep -q "^parking/two/space/" two.txt'
check "cameras: the lot's free count is the sum over parking/two/camera/+/free" bash -c '
  [ "$(grep -c "^parking/two/camera/[a-z]*/free [0-9]*$" two.txt)" -eq 2 ]'
check "cameras: a Home Assistant device per camera, both in the lot's area" bash -c '
  grep "^homeassistant/binary_sensor/parking_two_.*/space_1/config " two.txt | cut -d" " -f2- |
    jq -s -e "(map(.device.identifiers[0]) | sort == [\"parking_two_east\", \"parking_two_west\"]) and
              (map(.device.suggested_area) | unique == [\"Parking lot two\"]) and
              (map(.unique_id) | sort == [\"parking_two_east_space_1\", \"parking_two_west_space_1\"]) and
              (map(.state_topic) | sort == [\"parking/two/camera/east/space/1\", \"parking/two/camera/west/space/1\"])" >/dev/null'

# --- A monitor that fails at start (an output it cannot write) has said
# nothing: no "online", no discovery, no state, retained or not.
mosquitto_sub -h 127.0.0.1 -p "$plain" -t 'parking/early/#' -t 'early/#' -v >early.txt 2>/dev/null &
early_watch=$!
sleep 0.5
"$monitor" --quiet --mqtt "127.0.0.1:$plain" --lot early --ha-prefix early --ha-discovery \
  --events gone/events.jsonl lot.mp4 2>early_err.txt
status=$?
sleep 1
kill $early_watch; wait $early_watch 2>/dev/null
check "fails at start: status 1, the output named" bash -c '[ "$1" -eq 1 ] && grep -q "gone/events.jsonl" early_err.txt' _ "$status"
check "... and it published no online, no discovery and no state" bash -c '! grep -v "parking/early/status offline" early.txt | grep -q .'

# --- The monitor killed with SIGKILL: the broker sends its last will.
"$monitor" --quiet --mqtt "127.0.0.1:$plain" --lot will --events /dev/null long.mp4 2>/dev/null &
victim=$!
check "last will: online while it runs" wait_for 20 bash -c "mosquitto_sub -h 127.0.0.1 -p $plain -t parking/will/status -C 1 -W 2 2>/dev/null | grep -qx online"
kill -9 $victim; wait $victim 2>/dev/null
check "last will: offline after SIGKILL" wait_for 10 bash -c "mosquitto_sub -h 127.0.0.1 -p $plain -t parking/will/status -C 1 -W 2 2>/dev/null | grep -qx offline"

# --- The broker stopped and started again mid-run: the full state again.
moving=$(free_port)
broker moving "$moving" "allow_anonymous true"
"$monitor" --quiet --mqtt "127.0.0.1:$moving" --lot moving --events /dev/null long.mp4 2>moving_err.txt &
runner=$!
check "restart: the state arrives" wait_for 20 bash -c "[ \$(mosquitto_sub -h 127.0.0.1 -p $moving -t 'parking/moving/space/#' --retained-only -W 1 2>/dev/null | wc -l) -eq 56 ]"
kill "$moving_pid"; wait "$moving_pid" 2>/dev/null
check "restart: the loss is said once on stderr" wait_for 10 grep -q "lost the MQTT broker 127.0.0.1:$moving" moving_err.txt
broker moving "$moving" "allow_anonymous true"
check "restart: it says the broker is back" wait_for 40 grep -q "MQTT broker 127.0.0.1:$moving is back" moving_err.txt
check "restart: every space, the counts and online again on the fresh broker" bash -c "
  sleep 1; got=\$(mosquitto_sub -h 127.0.0.1 -p $moving -t 'parking/moving/#' -v --retained-only -W 2 2>/dev/null)
  [ \$(echo \"\$got\" | grep -c '^parking/moving/space/') -eq 56 ] && echo \"\$got\" | grep -q '^parking/moving/free [0-9]' &&
  echo \"\$got\" | grep -qx 'parking/moving/status online'"
check "restart: the monitor classified on while the broker was away" kill -0 $runner
kill -TERM $runner; wait $runner
ended=$?
check "restart: SIGTERM ends it with status 0" [ $ended -eq 0 ]
[ $ended -eq 0 ] || { echo "its status was $ended, its stderr:"; cat moving_err.txt; }
check "restart: the loss was said once" [ "$(grep -c 'lost the MQTT broker' moving_err.txt)" -eq 1 ]

# --- Sign-in and ACL.
signin=$(free_port)
mosquitto_passwd -b -c passwords monitor 's3cret phrase' && mosquitto_passwd -b passwords stranger other
cat >acl <<'ACL'
user monitor
topic readwrite parking/#
topic readwrite homeassistant/#
ACL
chmod 644 passwords acl
broker signin "$signin" "allow_anonymous false" "password_file $scratch/lot/passwords" "acl_file $scratch/lot/acl"
printf 's3cret phrase\n' >pw.txt && chmod 600 pw.txt
printf 'wrong\n' >bad_pw.txt && chmod 600 bad_pw.txt
"$monitor" --quiet --mqtt "127.0.0.1:$signin" --lot acl --mqtt-user monitor --mqtt-password-file bad_pw.txt \
  --events refused.jsonl lot.mp4 2>err.txt
check "sign-in: a wrong password is status 1" [ $? -eq 1 ]
check "sign-in: one line naming the broker and the reason" bash -c "
  [ \$(wc -l <err.txt) -eq 1 ] && grep -q '^error: MQTT broker 127.0.0.1:$signin: refused the sign-in: .*not authori[sz]ed' err.txt" || cat err.txt
check "sign-in: nothing written" [ ! -e refused.jsonl ]
"$monitor" --quiet --mqtt "127.0.0.1:$signin" --lot acl --mqtt-user monitor --mqtt-password-file pw.txt \
  --events /dev/null lot.mp4 2>err.txt
check "sign-in: the right password publishes" bash -c "
  [ \$(mosquitto_sub -h 127.0.0.1 -p $signin -u monitor -P 's3cret phrase' -t 'parking/acl/space/#' --retained-only -W 2 2>/dev/null | wc -l) -eq 56 ]"
check "ACL: a user without rights sees nothing" bash -c "
  [ -z \"\$(mosquitto_sub -h 127.0.0.1 -p $signin -u stranger -P other -t 'parking/#' --retained-only -W 2 2>/dev/null)\" ]"
check "the password never stands on the command line" bash -c '
  "$1" --mqtt 127.0.0.1 --mqtt-password x lot.mp4 2>&1 | grep -q "password-file"' _ "$monitor"

# --- TLS, with a CA and a server certificate made here.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=test CA" -keyout ca.key -out ca.crt 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout server.key -out server.csr 2>/dev/null
printf 'subjectAltName=DNS:localhost\n' >san.ext
openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -extfile san.ext -out server.crt 2>/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=other CA" -keyout other.key -out other.crt 2>/dev/null
chmod 644 server.key
secure=$(free_port)
broker secure "$secure" "allow_anonymous true" "cafile $scratch/lot/ca.crt" \
  "certfile $scratch/lot/server.crt" "keyfile $scratch/lot/server.key"
"$monitor" --quiet --mqtt "localhost:$secure" --lot tls --mqtt-cafile ca.crt --events /dev/null lot.mp4 2>err.txt
check "TLS: a broker whose certificate verifies is published to" bash -c "
  [ \$(mosquitto_sub -h localhost -p $secure --cafile ca.crt -t 'parking/tls/space/#' --retained-only -W 2 2>/dev/null | wc -l) -eq 56 ]" || cat err.txt
"$monitor" --quiet --mqtt "localhost:$secure" --lot tls --mqtt-cafile other.crt --events untrusted.jsonl lot.mp4 2>err.txt
check "TLS: an unknown CA is status 1" [ $? -eq 1 ]
check "TLS: one line naming the broker and that the certificate does not verify" bash -c "
  [ \$(wc -l <err.txt) -eq 1 ] && grep -q '^error: MQTT broker localhost:$secure: TLS failed, the broker.s certificate does not verify' err.txt" || cat err.txt
check "TLS: nothing written" [ ! -e untrusted.jsonl ]
"$monitor" --quiet --mqtt "127.0.0.1:$secure" --lot tls --mqtt-cafile ca.crt --events /dev/null lot.mp4 2>err.txt
status=$?
cat err.txt
check "TLS: a certificate made out to another host name is refused" bash -c "
  [ $status -eq 1 ] && grep -q '^error: MQTT broker 127.0.0.1:$secure: TLS failed' err.txt"

# --- A line of another thread is never lost while a stream is opened: the
# camera's server accepts and never answers, so each open of it waits out
# its 10 s, and the broker goes away meanwhile.
mute_port=$(free_port)
silent_listener "$mute_port"
mute_camera=$silent
quiet_broker=$(free_port)
broker during_open "$quiet_broker" "allow_anonymous true"
"$monitor" --mqtt "127.0.0.1:$quiet_broker" --lot muted --events /dev/null "http://127.0.0.1:$mute_port/x" \
  2>during_open_err.txt &
runner=$!
check "a camera that never answers: said, and retried" \
  wait_for 60 grep -q "cannot open source .*; retrying with a growing pause" during_open_err.txt
sleep 3  # into the next open of it
kill "$during_open_pid"; wait "$during_open_pid" 2>/dev/null
check "the broker's loss is said while the camera is being opened" \
  wait_for 20 grep -q "lost the MQTT broker 127.0.0.1:$quiet_broker" during_open_err.txt
kill -TERM $runner $mute_camera; wait $runner $mute_camera 2>/dev/null

stop_brokers
finish
