#!/usr/bin/env bash
# A camera that teaches itself from the frames it keeps (--learn-every):
# the monitor starts the training by itself once enough new frames are
# kept, goes on reading meanwhile, and puts the new model in force only
# when the training's check advises it, said in an event and the journal,
# the model before kept; a restart does not train again on the same frames.
#   self_teaching.sh MONITOR TRAIN GENERATOR SCORE
monitor="$1" trainer="$2" generator="$3"
source "$(dirname "$0")/lib.sh"

make_video_lot "$scratch/lot"
cd "$scratch/lot"
# A camera watched for a while: frames it kept before this start.
mkdir kept
ffmpeg -v error -i lot.mp4 -vf "select=not(mod(n\,15))" -vsync vfr kept/%02d.jpg
i=0
for f in kept/??.jpg; do mv "$f" "kept/2026-01-01T$(printf %02d $i)-00-00Z.jpg"; i=$((i + 1)); done
in_force=$(md5sum <LeNetTest.dat)

run() {
  "$monitor" --hold 1 --rate 4 --keep-frames kept --keep-every 1 --learn-every 8 \
    --events events.jsonl --append "$@" lot.mp4 >out.txt 2>err.txt
}
run
status=$?
check "the monitor starts the training by itself, and goes on to the end: status 0" bash -c '
  [ "$1" -eq 0 ] && grep -q "the camera trains its own model on its kept frames (1[01] new kept frames)" err.txt &&
  grep -q "^parking_monitor: 150 frames read, 150 classified" err.txt' _ "$status"
# Which way the check goes is the training's; each is said, and kept to.
if grep -q '"model_changed"' events.jsonl; then
  check "advised: in force from a frame, an event and a journal line say why, the model before kept" bash -c '
    jq -s -e "map(select(.event == \"model_changed\")) | length == 1 and (.[0].model == \"LeNetTest.dat\") and
      (.[0].why | startswith(\"put in force by itself: advised without a label\"))" events.jsonl >/dev/null &&
    grep -q "classifying with the model put in force, \"LeNetTest.dat\": put in force by itself" err.txt &&
    [ "$(md5sum <LeNetTest.dat.previous)" = "$1" ] && [ "$(md5sum <LeNetTest.dat)" != "$1" ]' _ "$in_force"
else
  check "not advised: the journal says why, the model in force untouched" bash -c '
    grep -q "trained by itself (1[01] new kept frames) is not put in force: not advised" err.txt &&
    [ "$(md5sum <LeNetTest.dat)" = "$1" ]' _ "$in_force"
fi
check "nothing of the training is left on the way" bash -c '[ ! -e .adapt ] && [ -s LeNetTest.dat.taught ]'

# A restart with no new frame kept since: no training on the same frames.
run --keep-every 1000
check "a restart does not train again on the frames it taught on" bash -c '
  [ "$1" -eq 0 ] && ! grep -q "trains its own model" err.txt' _ $?
"$monitor" --learn-every 8 lot.mp4 >out.txt 2>err.txt
check "--learn-every without --keep-frames: a usage error naming what it needs" bash -c '
  [ "$1" -eq 2 ] && grep -q "give --keep-frames DIR" err.txt' _ $?
finish
