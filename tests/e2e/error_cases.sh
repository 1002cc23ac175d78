#!/usr/bin/env bash
# Inputs a user will get wrong, each in a fresh copy of a small generated lot:
# every one must end with status 1, one line on stderr that names the file,
# and nothing lost that an earlier run wrote. Read-only inputs must work.
#   error_cases.sh PROGRAM GENERATOR CHECK_OVERLAY
program="$1" generator="$2"
source "$(dirname "$0")/lib.sh"

make_lot "$scratch/template" 1 2
user_copies
user_program="$scratch/bin/parking_occupancy"

# fresh_lot NAME: a copy of the template, made the current folder, with a
# model and predictions from an "earlier run" that must survive errors.
fresh_lot() {
  cp -r "$scratch/template" "$scratch/$1"
  cd "$scratch/$1"
  echo "earlier model" >LeNetTest.dat
  echo "earlier predictions" >out_prediction.txt
}

one_error_line() {  # one_error_line TEXT: stderr is one line "error: ...TEXT..."
  [ "$(wc -l <err.txt)" -eq 1 ] && grep -q "^error: .*$1" err.txt || { cat err.txt; return 1; }
}

# --- The program takes no arguments: --help says which files it uses; any
# other argument is refused before anything is read or written.
fresh_lot arguments
"$program" --help >out.txt 2>err.txt
status=$?
check "--help: status 0, naming the files it reads" \
  bash -c '[ "$1" -eq 0 ] && grep -q "train_images_dlib.txt" out.txt && [ ! -s err.txt ]' _ $status
"$program" something >out.txt 2>err.txt
status=$?
check "an argument: status 2, nothing trained" \
  bash -c '[ "$1" -eq 2 ] && grep -q "^error: parking_occupancy takes no arguments" err.txt &&
           grep -qx "earlier model" LeNetTest.dat' _ $status

# --- Training inputs: the program stops before training; the model stays.
fresh_lot missing_list
rm train_images_dlib.txt
"$program" >out.txt 2>err.txt
check "missing training list: status 1" [ $? -eq 1 ]
check "missing training list: stderr names it" one_error_line 'train_images_dlib.txt'
check "missing training list: earlier model untouched" grep -qx "earlier model" LeNetTest.dat

fresh_lot unreadable_crop
echo "train/full/no_such_crop.png" >>train_images_dlib.txt
run_with_windows
check "unreadable crop: status 1" [ $? -eq 1 ]
check "unreadable crop: stderr names the path" one_error_line 'no_such_crop.png'
check "unreadable crop: earlier model untouched" grep -qx "earlier model" LeNetTest.dat

fresh_lot crop_is_a_folder
mkdir train/full/folder.png
echo "train/full/folder.png" >>train_images_dlib.txt
run_with_windows
check "a listed crop that is a folder: status 1" [ $? -eq 1 ]
check "a listed crop that is a folder: stderr names it" one_error_line 'train/full/folder.png'

fresh_lot unwritable_model
chmod a-w .
as_user "$user_program" >out.txt 2>err.txt
check "model location not writable: status 1" [ $? -eq 1 ]
check "model location not writable: stderr names the model file" one_error_line 'LeNetTest.dat'
check "model location not writable: no training was wasted" bash -c '! grep -q "^Epoch" out.txt'
check "model location not writable: earlier model untouched" grep -qx "earlier model" LeNetTest.dat
chmod u+w .

fresh_lot model_is_a_folder
rm LeNetTest.dat && mkdir LeNetTest.dat
"$program" >out.txt 2>err.txt
check "a folder named like the model: status 1" [ $? -eq 1 ]
check "a folder named like the model: stderr names it" one_error_line '"LeNetTest.dat": a folder'
check "a folder named like the model: no training was wasted" bash -c '! grep -q "^Epoch" out.txt'

# --- Read-only inputs are only read, so they work as they are.
fresh_lot read_only
chmod 777 .
chmod a-w train_images_dlib.txt test_images.txt groundtruth.txt parking_map.txt
rm -f out_prediction.txt LeNetTest.dat
as_user "$scratch/bin/run_headless.sh" "$user_program" >out.txt 2>err.txt
check "read-only lists and ground truth: status 0" [ $? -eq 0 ]
check "read-only lists and ground truth: trains on all 56 crops" grep -qx "Train images: 56" out.txt
check "read-only lists and ground truth: every pair counted" \
  bash -c 'grep -E "^(false|true)" out.txt | awk "{n+=\$2} END{exit n!=112}"'

# --- Test inputs that can be checked cheaply are checked before training.
# before_training NAME TEXT: status 1, one line naming TEXT, nothing trained,
# nothing an earlier run wrote lost.
before_training() {
  run_with_windows
  local status=$?
  [ $status -eq 1 ] || cat err.txt
  check "$1: status 1" [ $status -eq 1 ]
  check "$1: stderr names it" one_error_line "$2"
  check "$1: reported before training" [ ! -s out.txt ]
  check "$1: earlier model and predictions untouched" \
    bash -c 'grep -qx "earlier model" LeNetTest.dat && grep -qx "earlier predictions" out_prediction.txt'
}

fresh_lot missing_test_list
rm test_images.txt
before_training "missing test list" 'test_images.txt'

fresh_lot bad_map
sed -i '1s/.*/55/' parking_map.txt
before_training "map with 55 records" 'parking_map.txt.*55 records; this program needs exactly 56 (parking_monitor'

fresh_lot unreadable_frame
echo frames/no_such_frame.png >>test_images.txt
before_training "a listed frame that is not there" 'frames/no_such_frame.png'

# second_frame_fails WHAT PATH: a good frame, then PATH, which cannot be read.
second_frame_fails() {
  local first
  first=$(head -n 1 test_images.txt)
  printf '%s\n%s\n' "$first" "$2" >test_images.txt
  run_with_windows
  check "$1: status 1" [ $? -eq 1 ]
  check "$1: stderr names the path" one_error_line "$2"
  check "$1: the first frame's 56 labels stay" [ "$(wc -l <out_prediction.txt)" -eq 56 ]
}

fresh_lot truncated_frame
head -c 2000 frames/test_001.png >frames/truncated.png
second_frame_fails "truncated PNG frame" frames/truncated.png

fresh_lot short_truth
head -n 60 groundtruth.txt >truth && mv truth groundtruth.txt
run_with_windows
check "short ground truth: status 0" [ $? -eq 0 ]
check "short ground truth: a warning names the file and the count" \
  grep -q '^warning: 52 predictions have no label in "groundtruth.txt"' err.txt
check "short ground truth: only the 60 pairs are counted" \
  bash -c 'grep -E "^(false|true)" out.txt | awk "{n+=\$2} END{exit n!=60}"'

fresh_lot long_truth
cat groundtruth.txt groundtruth.txt >truth && mv truth groundtruth.txt
run_with_windows
check "ground truth longer than the predictions: status 0" [ $? -eq 0 ]
check "ground truth longer than the predictions: warned before training, naming both counts" \
  grep -q '^warning: "groundtruth.txt" holds 224 labels; 2 frames of 56 spaces need 112' err.txt
check "ground truth longer than the predictions: warned after the report" \
  grep -q '^warning: "groundtruth.txt" holds 112 labels more than the predictions' err.txt

# --- No display: a clear message before training, instead of the windowing
# backend's abort after it.
fresh_lot no_display
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" >out.txt 2>err.txt
check "no display: status 1" [ $? -eq 1 ]
check "no display: stderr says a desktop or virtual X server is needed" one_error_line 'virtual X server'
check "no display: reported before training" [ ! -s out.txt ]
check "no display: the earlier predictions stay" grep -qx "earlier predictions" out_prediction.txt

# --- No display and no frames to show: nothing needs a window, so training
# and the (empty) report run headless as ever.
fresh_lot no_display_no_frames
: >test_images.txt
: >groundtruth.txt
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" >out.txt 2>err.txt
check "no display, an empty test list: status 0" [ $? -eq 0 ]
check "no display, an empty test list: trained, reported, no prediction" bash -c '
  grep -qx "Train OpenCV End" out.txt && grep -q "^Accuracy" out.txt &&
  grep -qx "Test OpenCV End" out.txt && [ ! -s out_prediction.txt ] &&
  [ "$(head -c 13 LeNetTest.dat)" != "earlier model" ]'
finish
