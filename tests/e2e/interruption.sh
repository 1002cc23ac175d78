#!/usr/bin/env bash
# A run killed part way loses nothing it had finished: killed while training,
# the earlier model is intact; killed in the frame loop, every label written
# before is in out_prediction.txt as a whole line.
#   interruption.sh PROGRAM GENERATOR CHECK_OVERLAY
program="$1" generator="$2"
source "$(dirname "$0")/lib.sh"

make_lot "$scratch/lot" 4 3
cd "$scratch/lot"

# on_display: the program on a virtual X server (it checks for its windows
# before training), answered frame by frame; its pid in pid.txt.
on_display() {
  rm -f pid.txt
  with_display bash -c '
    "$1" >out.txt 2>err.txt & pid=$!
    echo "$pid" >pid.txt
    "$2/scripts/answer_frames.sh" "$pid" "$PWD" >/dev/null &
    wait "$pid"' _ "$program" "$root" &
  runner=$!
  wait_for 60 test -s pid.txt
}

echo "earlier model" >LeNetTest.dat
on_display
check "training starts" wait_for 120 grep -q "^Epoch" out.txt
kill -9 "$(cat pid.txt)"
wait "$runner" 2>/dev/null
check "killed while training: the earlier model is intact" grep -qx "earlier model" LeNetTest.dat

# Let it train, then kill it in the middle of the second frame.
rm -f out_prediction.txt
on_display
lines() { [ -f out_prediction.txt ] && [ "$(wc -l <out_prediction.txt)" -ge "$1" ]; }
check "the frame loop reaches the second frame" wait_for 300 lines 70
kill -9 "$(cat pid.txt)"
wait "$runner" 2>/dev/null
check "killed in the frame loop: every label is a whole line of 0 or 1" \
  bash -c '[ "$(tail -c 1 out_prediction.txt | od -An -c | tr -d " ")" = "\n" ] &&
           ! grep -qv "^[01]$" out_prediction.txt'
check "killed in the frame loop: the first frame's 56 labels are all there" lines 56
finish
