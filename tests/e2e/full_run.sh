#!/usr/bin/env bash
# The whole program in real windows on a virtual X server: trains on a small
# generated lot, classifies three frames, is answered frame by frame, and
# must print exactly its banners, counts, progress and report, write one label
# per space per frame, and show a disc of the right colour on every space.
#   full_run.sh PROGRAM GENERATOR CHECK_OVERLAY
program="$1" generator="$2" checker="$3"
source "$(dirname "$0")/lib.sh"

make_lot "$scratch/lot" 4 3
cd "$scratch/lot"
run_with_windows shots
status=$?
check "the program exits 0" [ "$status" -eq 0 ]
check "nothing on stderr" [ ! -s err.txt ]
[ -s err.txt ] && cat err.txt

# Standard output, line by line.
expect_stdout() {
  local line n=0 state=head
  local -a head=("Train OpenCV Start" "Train images: 224" "Train labels: 224")
  local -a report=("Train OpenCV End" "Test OpenCV Start" "falsePositives " "falseNegatives "
                   "truePositives " "trueNegatives " "Accuracy " "Test OpenCV End")
  local progress=0 r=0
  while IFS= read -r line; do
    if [ "$n" -lt 3 ]; then
      [ "$line" = "${head[$n]}" ] || { echo "line $((n + 1)): '$line'"; return 1; }
    elif [ "$state" = head ] && [[ "$line" == Epoch:* || "$line" == step#:* ]]; then
      progress=$((progress + 1))
    else
      state=report
      [ "$r" -lt ${#report[@]} ] || { echo "extra line: '$line'"; return 1; }
      [[ "$line" == "${report[$r]}"* ]] || { echo "expected '${report[$r]}', got '$line'"; return 1; }
      r=$((r + 1))
    fi
    n=$((n + 1))
  done <out.txt
  [ "$progress" -gt 0 ] && [ "$r" -eq ${#report[@]} ]
}
check "stdout holds exactly the banners, counts, dlib's progress and the report" expect_stdout

check "out_prediction.txt has 56 x 3 lines of 0 or 1" \
  bash -c '[ "$(wc -l <out_prediction.txt)" -eq 168 ] && ! grep -qv "^[01]$" out_prediction.txt'

# The report agrees with the two files.
counts=$(paste -d' ' out_prediction.txt groundtruth.txt | awk '
  $1==1&&$2==0{fp++} $1==0&&$2==1{fn++} $1==1&&$2==1{tp++} $1==0&&$2==0{tn++}
  END{printf "falsePositives %d\nfalseNegatives %d\ntruePositives %d\ntrueNegatives %d", fp, fn, tp, tn}')
check "the four counts match the prediction and ground-truth files" \
  bash -c '[ "$(grep -E "^(false|true)" out.txt)" = "$1" ]' _ "$counts"

# Training works, not only runs: on this lot the network labels 0.94 of the
# spaces right; a label written against the wrong space, a swapped label or
# training and test patches made differently would pull it far down.
check "the trained network labels most spaces right (accuracy >= 0.85)" \
  awk '/^Accuracy / { found = 1; ok = ($2 >= 0.85) } END { exit !(found && ok) }' out.txt

check "a screenshot of each of the 3 frames" [ "$(ls shots/frame_*.png 2>/dev/null | wc -l)" -eq 3 ]
for f in 1 2 3; do
  check "frame $f shows a disc of its label's colour on every space" \
    "$checker" "shots/frame_00$f.png" "frames/test_00$f.png" "$((f - 1))"
done

# Every program run starts training from the same parameters, so the same
# list gives the same model.
cp LeNetTest.dat first_model.dat
run_with_windows
check "a second run on the same list trains the same model" cmp -s LeNetTest.dat first_model.dat
finish
