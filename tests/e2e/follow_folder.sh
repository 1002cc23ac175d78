#!/usr/bin/env bash
# A folder a camera uploads into, followed (--follow): the pictures there at
# the start, then each new one once its writer has closed it, a slow upload
# read only whole, a picture cut short and an upload's dot-file never read
# as frames; a stop ends it with its summary. Without --follow a folder is
# read once, as before.
#   follow_folder.sh MONITOR TRAIN GENERATOR SCORE
monitor="$1" trainer="$2" generator="$3"
source "$(dirname "$0")/lib.sh"

make_video_lot "$scratch/lot"
cd "$scratch/lot"
mkdir -p stills uploads
ffmpeg -v error -i lot.mp4 -vf "select=not(mod(n\,10))" -vsync vfr -q:v 3 stills/%04d.jpg
cp stills/0001.jpg stills/0002.jpg uploads/

rows_are() { [ "$(wc -l <follow.csv 2>/dev/null || echo 0)" -eq "$1" ]; }
"$monitor" --follow --hold 1 --events follow.jsonl --states follow.csv uploads >out.txt 2>err.txt &
watcher=$!
check "the pictures there at the start are read" wait_for 30 rows_are 3
for n in 0003 0004 0005 0006; do cp "stills/$n.jpg" uploads/; sleep 0.2; done
# An upload that takes a while: read once it is closed, whole.
(head -c 4000 stills/0007.jpg; sleep 1; tail -c +4001 stills/0007.jpg) >uploads/slow.jpg
head -c 2000 stills/0008.jpg >uploads/cut.jpg
echo "half an upload" >uploads/.upload-0009.part
check "each picture written in is read once it is whole" wait_for 30 rows_are 8
check "a picture cut short is named and never read as a frame" \
  wait_for 10 grep -q 'skipped "uploads/cut.jpg": a JPEG cut short' err.txt
kill -TERM $watcher
wait $watcher
status=$?
check "a stop ends it: status 0, every picture counted, the dot-file left alone" bash -c '
  [ "$1" -eq 0 ] && grep -q "^parking_monitor: 8 frames read, 7 classified (0 with every space unknown), 1 skipped (1 unreadable)" err.txt &&
  ! grep -q "upload-0009" err.txt && grep -q "following \"uploads\"" err.txt' _ "$status"

"$monitor" --follow lot.mp4 >out.txt 2>err.txt
check "--follow on a file: an error naming it" bash -c '
  [ "$1" -eq 1 ] && grep -q "^error: cannot follow \"lot.mp4\": --follow takes a folder" err.txt' _ $?
finish
