#!/usr/bin/env bash
# Several cameras in one parking_monitor (--cameras): each labels as a
# monitor of its own would, its files in its own folder and its lines named
# after it, none lost while another reads a picture; a live stream among
# them is decoded a keyframe at a time; one camera's error stops them all
# and is the process's.
#   camera_group.sh MONITOR TRAIN GENERATOR SCORE
monitor="$1" trainer="$2" generator="$3"
source "$(dirname "$0")/lib.sh"

make_video_lot "$scratch/lot"
cd "$scratch/lot"
mkdir -p frames && ffmpeg -v error -i lot.mp4 -frames:v 40 frames/f%03d.png

# Each source watched alone, as the group's cameras will be.
"$monitor" --quiet --hold 3 --events alone_video.jsonl --states alone_video.csv lot.mp4 2>/dev/null
"$monitor" --quiet --hold 3 --events alone_frames.jsonl --states alone_frames.csv frames 2>/dev/null

# --- Three cameras: the video and the frames, and a live stream.
port=$(free_port)
serve_stream lot.mp4 "$port"
mkdir -p site/options && cd site
printf 'source %s\nevents events.jsonl\nstates states.csv\n' "$scratch/lot/lot.mp4" >options/video.conf
# A relative source, like every relative path of a camera, is its folder's.
printf 'source ../../frames\nevents events.jsonl\nstates states.csv\n' >options/pictures.conf
printf 'source http://127.0.0.1:%s/lot.ts\nrate 0.5\nevents events.jsonl\nstates states.csv\n' \
  "$port" >options/stream.conf
printf 'cameras options/video.conf options/pictures.conf options/stream.conf\nhold 3\n' >all.group
"$monitor" --options all.group --map "$scratch/lot/parking_map.txt" \
  --model "$scratch/lot/LeNetTest.dat" >out.txt 2>err.txt &
group=$!
check "each camera's files are in its own folder" \
  wait_for 60 bash -c '[ -s video/states.csv ] && [ -s pictures/states.csv ] && [ -s stream/states.csv ]'
check "the recorded cameras end on their own, each with its summary, named" \
  wait_for 60 bash -c 'grep -q "^video: parking_monitor: 150 frames read, 150 classified" err.txt &&
    grep -q "^pictures: parking_monitor: 40 frames read, 40 classified" err.txt'
check "... while the stream's camera goes on" kill -0 $group
check "video: labelled as alone, state for state and event for event (but for the clock)" bash -c '
  [ -s video/events.jsonl ] && [ -s ../alone_video.jsonl ] && cmp <(cut -d, -f1,3- video/states.csv) <(cut -d, -f1,3- ../alone_video.csv) &&
  cmp <(jq -c "del(.time, .since, .previous_since)" video/events.jsonl) \
      <(jq -c "del(.time, .since, .previous_since)" ../alone_video.jsonl)'
check "pictures: labelled as alone" bash -c '
  [ -s pictures/events.jsonl ] && [ -s ../alone_frames.jsonl ] && cmp <(cut -d, -f1,3- pictures/states.csv) <(cut -d, -f1,3- ../alone_frames.csv) &&
  cmp <(jq -c "del(.time, .since, .previous_since)" pictures/events.jsonl) \
      <(jq -c "del(.time, .since, .previous_since)" ../alone_frames.jsonl)'
# Frames of a stream that is still starting may be lost, or a loaded machine
# late: waited for, not counted on.
check "stream: every space is labelled, frame after frame" wait_for 60 \
  awk -F, 'NR > 1 && $4 + $5 == 56 { known++ } END { exit !(known >= 2) }' stream/states.csv
check "stream: decoded a keyframe at a time, and its lines say whose they are" wait_for 30 \
  grep -q "^stream: parking_monitor: source \"http://127.0.0.1:$port/lot.ts\" sends a keyframe every .* only keyframes are decoded" err.txt
check "nothing on standard output, every line of stderr named" \
  bash -c '[ ! -s out.txt ] && ! grep -qvE "^(video|pictures|stream): " err.txt' || cat err.txt
kill -TERM $group
wait $group
check "a stop request ends the group, status 0, with the stream's summary" \
  bash -c '[ "$1" -eq 0 ] && grep -q "^stream: parking_monitor: .* frames read" err.txt' _ $?

# --- One camera's error stops the others, and is the group's.
printf '3\nnot a map\n' >broken_map.txt
printf 'source http://127.0.0.1:%s/lot.ts\nmap %s\nevents events.jsonl\n' "$port" \
  "$scratch/lot/parking_map.txt" >options/live.conf
printf 'source ../../frames\nmap ../broken_map.txt\nevents events.jsonl\n' >options/broken.conf
# No model named: the live camera says it labels with the shipped one.
timeout 60 "$monitor" --cameras options/live.conf --hold 3 --cameras options/broken.conf \
  2>err_broken.txt
status=$?
cat err_broken.txt
check "a camera's error: status 1, its error named, the others stopped" bash -c '
  [ "$1" -eq 1 ] && grep -q "^broken: error: .*broken_map.txt" err_broken.txt &&
  tail -1 err_broken.txt | grep -qx "error: 1 of 2 cameras failed (broken), which stopped the others"' _ $status
check "... and every line before the group's own error is a camera's, whole" bash -c '
  grep -q "^live: parking_monitor: no \"live/LeNetTest.dat\" here: labelling with the shipped model" err_broken.txt &&
  ! head -n -1 err_broken.txt | grep -qvE "^(live|broken): "'

"$monitor" --cameras options/video.conf options/video.conf 2>err_twice.txt
check "a camera named twice: status 2, the mistake said" bash -c '
  [ "$1" -eq 2 ] && grep -q "are both camera video" err_twice.txt' _ $?
# --- Two cameras reading TIFF pictures at once, through OpenCV's decoders,
# whose own lines are held back while they read: no line of the cameras'
# is lost meanwhile (three runs: the reads overlap at random).
mkdir -p ../../tiff && ffmpeg -v error -i ../lot.mp4 -frames:v 30 ../../tiff/f%03d.tiff
for name in east west; do
  printf 'source ../../../tiff\nevents events.jsonl\n' >"options/$name.conf"
done
lost=0
for run in 1 2 3; do
  rm -rf east west
  "$monitor" --cameras options/east.conf options/west.conf --map "$scratch/lot/parking_map.txt" \
    --model "$scratch/lot/LeNetTest.dat" 2>err_tiff.txt
  for name in east west; do
    grep -q "^$name: parking_monitor: 30 frames read, 30 classified" err_tiff.txt || lost=1
  done
  [ "$(grep -c '^east: ' err_tiff.txt)" -eq "$(grep -c '^west: ' err_tiff.txt)" ] || lost=1
done
cat err_tiff.txt
check "two cameras reading TIFF pictures at once: each says all its lines" [ $lost -eq 0 ]

kill $server 2>/dev/null
wait $server 2>/dev/null
finish
