#!/usr/bin/env bash
# A real camera that never moved, over two months of light and weather: the
# PKLot PUCPR evaluation frames in time order, as a 2 fps time-lapse video
# with the view checked on every frame, and as a folder of frames named by
# their times with the default check. Neither loses the view nor moves the
# spaces, and the states are those of the same runs with the check off.
# Skips (77) without the data.
#   pklot_days.sh MONITOR TRAIN PKLOT_DIR
monitor="$1" trainer="$2" pklot="$3"
if [ ! -d "$pklot/eval/frames" ]; then
  echo "skipped: no PKLot data at $pklot"
  exit 77
fi
source "$(dirname "$0")/lib.sh"
export TZ=UTC
cd "$scratch"

# A model from a balanced sample of the camera's training crops (other
# days than the frames'): the list ships grouped by label.
{
  grep full "$pklot/train/train_images_dlib.txt" | awk 'NR % 5 == 0'
  grep empty "$pklot/train/train_images_dlib.txt" | awk 'NR % 9 == 0'
} | sed "s|^|$pklot/train/|" | awk 'BEGIN { srand(1) } { print rand() "\t" $0 }' | sort |
  cut -f2 >list.txt
"$trainer" --list list.txt --model pucpr.dat >train.txt 2>&1
check "a model from the camera's crops" [ -s pucpr.dat ]
cp "$pklot/eval/parking_map.txt" .
ln -s "$pklot/eval/frames" frames
ffmpeg -v error -framerate 2 -pattern_type glob -i 'frames/*.jpg' -c:v libx264 -pix_fmt yuv420p \
  -g 1 days.mp4

run() {  # run NAME SOURCE [OPTION...]
  local name="$1" source="$2"
  shift 2
  "$monitor" --quiet --model pucpr.dat --events "$name.jsonl" --states "$name.csv" "$@" \
    "$source" 2>"$name.err"
}

run checked days.mp4 --view-check 0.5
run unchecked days.mp4 --view-check 0
check "video, checked every frame: never lost, never moved" \
  bash -c '! grep -q "view_lost\|view_adjusted" checked.jsonl && ! grep -q "no longer matches" checked.err'
check "video: the states are those with the check off" \
  bash -c 'diff <(cut -d, -f4- checked.csv) <(cut -d, -f4- unchecked.csv)'

run folder frames
run folder_unchecked frames --view-check 0
check "folder: the default check runs on the frames' own times, hours apart" \
  grep -q 'times of the frames in "frames" are the timestamps in their names' folder.err
check "folder: never lost, never moved" \
  bash -c '! grep -q "view_lost\|view_adjusted" folder.jsonl && ! grep -q "no longer matches" folder.err'
check "folder: the states are those with the check off" \
  bash -c 'diff <(cut -d, -f4- folder.csv) <(cut -d, -f4- folder_unchecked.csv)'
finish
