#!/usr/bin/env bash
# The README's roads typed as a user would: "A new camera" from frames to a
# monitored lot, and the end of "From your own frames to a trained lot".
# Each command is first found in the README as it stands there (white
# space aside), then run in a fresh folder. The camera is one the other
# lot's model never saw (the demo's third view: a lot of 40 spaces), its
# stream a real RTSP server on 127.0.0.1; only its address is put for
# rtsp://cam/stream, and the map and the labels are clicked and keyed in the
# real windows.
#   readme_roads.sh MONITOR TRAIN GENERATOR SCORE
monitor="$1" trainer="$2" generator="$3"
source "$(dirname "$0")/lib.sh"

P=$(cd "$(dirname "$monitor")/.." && pwd)
# The README and the manual it links to, as one text.
readme=$(cat "$root/README.md" "$root"/docs/*.md | tr '\n' ' ' | tr -s ' ')
said() { grep -qF -- "$(printf '%s' "$1" | tr '\n' ' ' | tr -s ' ')" <<<"$readme"; }
# road COMMAND: the README's command, run as it is written; its output
# added to road.txt.
road() {
  check "the README says: $1" said "$1" || return 1
  eval "$1" >>road.txt 2>&1
}
# checkout_road COMMAND: the same for a README command that names the
# checkout as /path/to/the/checkout, run with this checkout's path.
checkout_road() {
  check "the README says: $1" said "$1" || return 1
  eval "${1//\/path\/to\/the\/checkout/$root}" >>road.txt 2>&1
}
runtime=$(mktemp -d)
export XDG_RUNTIME_DIR="$runtime"

mkdir -p "$scratch/my_lot"
# The new camera: 62 frames of another view of a lot of another size, as a
# recording and a stream.
"$generator" "$scratch/camera" --view 3 --seed 5 --train-frames 1 --test-frames 62 >/dev/null
spaces=$(head -n 1 "$scratch/camera/parking_map.txt")
check "the camera's lot is not of 56 spaces" [ "$spaces" -eq 40 ]
cd "$scratch/camera"
ffmpeg -v error -framerate 2 -i frames/test_%03d.png -c:v libx264 -pix_fmt yuv420p -g 4 camera.mp4
secret="Road-$RANDOM$RANDOM"
cam_port=$(free_port)
/usr/bin/python3 "$root/tests/e2e/rtsp_server.py" "$cam_port" camera.mp4 viewer "$secret" \
  >camera.log 2>&1 &
server=$!
trap 'kill $server 2>/dev/null' EXIT
check "the camera serves" wait_for 20 grep -q ready camera.log
stream="rtsp://127.0.0.1:$cam_port/cam"
cd "$scratch/my_lot"
printf 'viewer\n%s\n' "$secret" >camera.txt
chmod 600 camera.txt

# 1. Frames. The README takes one every ten minutes; a test cannot wait
# that long, so three frames are taken from the stream as it says, and the
# day's frames come from the recording.
check "the README says: the frames command" said 'ffmpeg -i rtsp://cam/stream -vf fps=1/600 frames/%04d.jpg'
mkdir -p frames
ffmpeg -v error -rtsp_transport tcp -i "rtsp://viewer:$secret@127.0.0.1:$cam_port/cam" -frames:v 3 \
  -vf fps=2 stream_%04d.jpg
check "frames can be taken from the stream" [ -s stream_0003.jpg ]
for n in $(seq 62); do
  convert "$scratch/camera/frames/test_$(printf %03d $n).png" "frames/$(printf %04d $n).jpg"
done

# 2. Map, in the browser: the monitor started with its map page and no map,
# then the page's save made as the page makes it (setup_page.sh drives the
# page itself in Chromium).
setup_command='$P/src/parking_monitor --http 8080 --keep-frames kept --events events.jsonl --source-credentials camera.txt rtsp://cam/stream'
check "the README says: the map page command" said "$setup_command"
page_port=$(free_port)
page="http://127.0.0.1:$page_port"
setup_command=${setup_command/rtsp:\/\/cam\/stream/$stream}
eval "exec ${setup_command/--http 8080/--http $page_port}" 2>setup_err.txt &
setup_pid=$!
check "2. with no map yet, the monitor shows the camera's picture on the map page" \
  wait_for 60 bash -c '[ "$(curl -s -o /dev/null -w "%{http_code}" "$1/api/setup/frame?name=live")" = 200 ]' _ "$page"
frame_name=$(curl -s -D - -o /dev/null "$page/api/setup/frame?name=live" | tr -d '\r' |
  sed -n 's/^X-Frame-Name: //p')
tail -n +2 "$scratch/camera/parking_map.txt" | sed 's/^4->//; s/;$//' |
  jq -R -s --arg frame "$frame_name" '{version: 1, frame: $frame, spaces: [split("\n")[] |
    select(length > 0) | {corners: [split(";")[] | split(",") | map(tonumber)]}]}' >drawn.json
check "2. the page's save is taken" bash -c '[ "$(curl -s -o /dev/null -w "%{http_code}" \
  -H "Content-Type: application/json" --data-binary @drawn.json "$1/api/setup/map")" = 200 ]' _ "$page"
check "2. the map is the camera's, with its reference frame" bash -c '
  diff -q parking_map.txt "$1/camera/parking_map.txt" && [ -s parking_map.reference.png ]' _ "$scratch"
check "2. the monitor watches the new map's spaces without a restart" wait_for 30 bash -c '
  [ "$(curl -s "$1/api/state" | jq "[.spaces[] | select(.state != null)] | length")" = "$2" ]' \
  _ "$page" "$spaces"
kill -TERM "$setup_pid"
wait "$setup_pid"
check "2. the monitor stops with status 0" [ $? -eq 0 ]
# The road goes on as written: the map drawn again on the desktop, the
# monitor of step 7 with events of its own.
rm parking_map.txt parking_map.reference.png events.jsonl

# 2, on a desktop: the camera's spaces clicked in the editor, saved.
clicks=()
while read -r corners; do
  for k in 1 3 5 7; do
    clicks+=("click $(echo "$corners" | cut -d' ' -f$k) $(echo "$corners" | cut -d' ' -f$((k + 1)))")
  done
done < <(tail -n +2 "$scratch/camera/parking_map.txt" | sed 's/^4->//; s/[,;]/ /g')
in_window() {  # in_window TITLE COMMAND ACTIONS...: the command in a window, driven
  local title="$1" command="$2" pid
  shift 2
  eval "$command" 2>>windows_err.txt &
  pid=$!
  drive_window "$title" "$pid" "$@"
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  true
}
editor='$P/tools/parking_map_editor frames/0001.jpg'
check "the README says: $editor" said "$editor"
action_pause=0.05 with_display in_window "parking map editor" "$editor" "${clicks[@]}" "key s" "key q"
check "2. the map is the camera's, with its reference frame" bash -c '
  diff -q parking_map.txt "$1/camera/parking_map.txt" && [ -s parking_map.reference.png ]' _ "$scratch"

# 3. Before any label: the shipped model trained further on what the
# shipped guessers that agree most make of every space of the frames.
road 'ls frames/*.jpg >all_frames.txt'
road '$P/tools/cut_crops . patches --list all_frames.txt --unlabelled'
road "find patches -name '*.png' >patches.txt"
check "3. every space of every frame cut" [ "$(wc -l <patches.txt)" -eq $((62 * spaces)) ]
checkout_road '$P/tools/guess_crops /path/to/the/checkout/models/guessers/*.dat patches.txt guessed --keep 1 --agreeing 4 >guessed.txt'
road '$P/tools/augment_crops guessed.txt guessed_varied --copies 2 >guessed_varied.txt'
road 'cat guessed.txt guessed_varied.txt | shuf >train_images_dlib.txt'
check "3. every space guessed and two variations of each" bash -c '
  n=$(wc -l <guessed.txt); [ "$n" -eq $((62 * $1)) ] &&
  [ -n "$(grep /full/ guessed.txt)" ] && [ -n "$(grep /empty/ guessed.txt)" ] &&
  [ "$(wc -l <train_images_dlib.txt)" -eq $((3 * n)) ]' _ "$spaces"
checkout_road '$P/src/parking_train --start-from /path/to/the/checkout/models/general.dat --epochs 2'
check "3. the shipped model trained further on its guesses" bash -c '[ -s LeNetTest.dat ] && ! cmp -s LeNetTest.dat "$1/models/general.dat"' _ "$root"

# 4. Six frames labelled with the model's help: its guesses taken as they
# are.
label='$P/tools/parking_label --list labelled_frames.txt --truth labelled_truth.txt \
    frames/0001.jpg frames/0013.jpg frames/0025.jpg frames/0037.jpg frames/0049.jpg frames/0061.jpg'
check "the README says: the label command" said "$label"
action_sync=screen with_display in_window "parking label" "$label" \
  "key n" "key n" "key n" "key n" "key n" "key s" "key q"
check "4. six frames labelled" bash -c '
  [ "$(wc -l <labelled_frames.txt)" -eq 6 ] && [ "$(wc -l <labelled_truth.txt)" -eq $((6 * $1)) ]' _ "$spaces"

# 5. Cut and list.
road '$P/tools/cut_crops . crops --list labelled_frames.txt --labels labelled_truth.txt'
check "5. crops of both labels" bash -c '[ -n "$(ls crops/full)" ] && [ -n "$(ls crops/empty)" ]'
road '$P/tools/make_train_list --out new.txt crops'
road '$P/tools/augment_crops new.txt varied --copies 9 >varied.txt'
road 'cat new.txt varied.txt | shuf >train_images_dlib.txt'
check "5. every crop and nine variations of each, there to read" bash -c '
  [ "$(wc -l <train_images_dlib.txt)" -eq $((10 * $(wc -l <new.txt))) ] &&
  while read -r f; do [ -f "$f" ] || { echo "missing $f"; exit 1; }; done <train_images_dlib.txt'

# 6. Train.
checkout_road '$P/src/parking_train --start-from /path/to/the/checkout/models/general.dat --epochs 4'
check "6. the shipped model trained further" bash -c '[ -s LeNetTest.dat ] && ! cmp -s LeNetTest.dat "$1/models/general.dat"' _ "$root"

# 7. Check and monitor: four more frames with their truth, the adapted
# model scored on them as it is, then the stream.
for n in 2 3 4 5; do echo "frames/000$n.jpg"; done >check_frames.txt
sed -n "$((spaces + 1)),$((5 * spaces))p" "$scratch/camera/groundtruth.txt" >check_truth.txt
adapted=$(md5sum <LeNetTest.dat)
road '$P/tools/cut_crops . check --list check_frames.txt --labels check_truth.txt'
road "find check -name '*.png' >check.txt"
road '$P/tools/score_crops LeNetTest.dat check.txt'
check "7. the adapted model scored on every space of the four frames, and kept" bash -c '
  grep -q "^accuracy [0-9.]* of $2 crops" road.txt && [ "$(md5sum <LeNetTest.dat)" = "$1" ]' \
  _ "$adapted" $((4 * spaces))
headless="$root/scripts/run_headless.sh \$P/src/parking_occupancy"
monitor_command='$P/src/parking_monitor --events events.jsonl --source-credentials camera.txt rtsp://cam/stream'
check "the README says: the monitor command" said "$monitor_command"
eval "exec ${monitor_command/rtsp:\/\/cam\/stream/$stream}" 2>monitor_err.txt &
watcher=$!
check "7. the monitor reads the stream and reports the spaces" \
  wait_for 60 bash -c '[ "$(jq -s "map(select(.event == \"change\")) | length" events.jsonl 2>/dev/null || echo 0)" -ge "$1" ]' _ "$spaces"
kill -TERM $watcher
wait $watcher
status=$?
check "7. the monitor stops with status 0" [ $status -eq 0 ]
[ $status -eq 0 ] || { echo "status $status"; ls -la monitor_err.txt; tail -n 5 monitor_err.txt; }

# From your own frames: the balanced list and the report, on a lot of the
# 56 spaces the program takes (the demo's second view), its crops as cut.
"$generator" "$scratch/own_lot" --view 2 --seed 6 --train-frames 3 --test-frames 2 >/dev/null
cd "$scratch/own_lot"
mv train crops
rm -f train_images_dlib.txt
road '$P/tools/make_train_list --balance crops'
check "own frames: a balanced list" [ -s train_images_dlib.txt ]
eval "$headless" >report.txt 2>&1
check "own frames: trained and reported" bash -c '[ -s LeNetTest.dat ] && grep -q "^Accuracy" report.txt'
finish
