#!/usr/bin/env bash
# The parking map editor in a real window on a virtual X server, driven with
# the mouse and keys: clicked corners become the saved map, a loaded map saves
# back unchanged, undo and delete work, and the program's reader accepts it.
#   map_editor.sh EDITOR GENERATOR CUT_CROPS
editor="$1" generator="$2" cut_crops="$3"
source "$(dirname "$0")/lib.sh"

make_lot "$scratch/lot" 1 1
cd "$scratch/lot"
runtime=$(mktemp -d)
export XDG_RUNTIME_DIR="$runtime"

# session MAP ACTIONS...: runs the editor on the first test frame under Xvfb
# and performs the actions: "click X Y", "key K", "move X Y".
session() {
  local map="$1"
  shift
  session_on frames/test_001.png "$map" "$@"
}
session_on() {  # session_on FRAME MAP ACTIONS...
  with_display edit_in_window "$@"
}
edit_in_window() {
  local frame="$1" map="$2" pid
  shift 2
  "$editor" "$frame" "$map" 2>>editor_err.txt &
  pid=$!
  action_pause=0.15 drive_window "parking map editor" "$pid" "$@"
  sleep 0.3
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  true
}


# Two spaces clicked, then saved.
session clicked.txt "click 100 300" "click 160 300" "click 160 360" "click 100 360" \
  "click 200 310" "click 270 305" "click 275 370" "click 195 365" "key s"
check "two clicked spaces are saved with the clicked corners" bash -c 'diff -u - clicked.txt <<MAP
2
4->100,300;160,300;160,360;100,360;
4->200,310;270,305;275,370;195,365;
MAP'
check "the frame is saved beside the map, as the view it was drawn on" \
  bash -c '[ "$(identify -format "%w x %h" clicked.reference.png)" = "$(identify -format "%w x %h" frames/test_001.png)" ]'

# c under the cursor steps a space's category; the map is unchanged and the
# categories go beside it.
cp clicked.txt categories.txt
session categories.txt "move 130 330" "key c" "key c" "move 240 340" "key c" "key s"
check "categories set with c are saved beside the map, the map unchanged" bash -c '
  diff -q clicked.txt categories.txt && grep -qx "1,,electric,,," categories.spaces.csv &&
  grep -qx "2,,disabled,,," categories.spaces.csv'

# Undo and delete: three spaces, delete the second under the cursor, two
# corners of a fourth undone, then the last space undone: the first remains.
session edited.txt "click 100 300" "click 160 300" "click 160 360" "click 100 360" \
  "click 200 300" "click 260 300" "click 260 360" "click 200 360" \
  "click 300 300" "click 360 300" "click 360 360" "click 300 360" \
  "move 230 330" "key d" "click 400 300" "click 460 300" "key u" "key u" "key u" "key s"
check "delete and undo leave only the first space" bash -c 'diff -u - edited.txt <<MAP
1
4->100,300;160,300;160,360;100,360;
MAP'

# A counter-clockwise space is refused; the clockwise one after it is kept.
session refused.txt "click 100 300" "click 100 360" "click 160 360" "click 160 300" \
  "key u" "key u" "key u" "click 100 300" "click 160 300" "click 160 360" "click 100 360" "key s"
check "a counter-clockwise space is not added" bash -c 'diff -u - refused.txt <<MAP
1
4->100,300;160,300;160,360;100,360;
MAP'

# The generated 56-space map, loaded and saved unchanged.
cp parking_map.txt loaded.txt
session loaded.txt "key s"
check "a loaded map saves back to the same records" \
  bash -c 'diff <(tr -s " \n" "\n" <parking_map.txt) <(tr -s " \n" "\n" <loaded.txt)'
mkdir -p accepted && cp loaded.txt accepted/parking_map.txt && cp -r frames test_images.txt groundtruth.txt accepted/
check "the saved map is one the program's map check accepts" \
  bash -c '"$1" accepted accepted/crops >/dev/null' _ "$cut_crops"
# A frame larger than the 1600 x 1000 screen is shown smaller; the corners
# are still saved in the frame's own pixels (a 1920 x 1080 frame shows at
# 0.783: window pixel 100 is frame pixel 128).
ffmpeg -v error -i frames/test_001.png -vf scale=1920:1080 big.png
session_on big.png big_map.txt "click 100 100" "click 200 100" "click 200 200" "click 100 200" "key s"
check "a large frame is zoomed to the screen, corners saved in frame pixels" bash -c 'diff -u - big_map.txt <<MAP
1
4->128,128;255,128;255,255;128,255;
MAP'
# A map drawn on a larger frame does not fit this one: refused, named.
printf '2\n4->100,100;200,100;200,200;100,200;\n4->1200,600;1300,600;1300,700;1200,700;\n' >wide_map.txt
with_display "$editor" frames/test_001.png wide_map.txt >/dev/null 2>wide_err.txt
check "a map drawn on a frame of another size is refused, naming the space and the frame size" \
  grep -q 'space 2 has a corner at (1200,600), outside the 960 x 540 frame of' wide_err.txt
finish
