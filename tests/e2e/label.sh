#!/usr/bin/env bash
# parking_label in a real window on a virtual X server, driven with the mouse
# and keys: the model's guesses saved as they stand, then flipped by clicks;
# the saved list and labels are the program's formats, read by cut_crops.
#   label.sh LABEL GENERATOR TRAIN CUT_CROPS SCORE_CROPS PICK_FRAMES
label="$1" generator="$2" trainer="$3" cut_crops="$4" score="$5" pick="$6"
source "$(dirname "$0")/lib.sh"

make_lot "$scratch/lot" 6 3
cd "$scratch/lot"
"$trainer" >train.txt 2>&1
runtime=$(mktemp -d)
export XDG_RUNTIME_DIR="$runtime"

# Where to click space N: the mean of its corners, in frame pixels (the 960 x
# 540 frame is shown unscaled on the 1600 x 1000 screen).
centre() {
  sed -n "$(($1 + 1))p" parking_map.txt | sed 's/^[0-9]*->//' | tr ';' '\n' |
    awk -F, 'NF == 2 { x += $1; y += $2; n++ } END { printf "%d %d", x / n, y / n }'
}

# session LIST TRUTH ACTIONS...: the tool on test_images.txt with the model
# (and $label_options); actions "click N" (space N), "key K".
label_options=""
session() {
  with_display label_in_window "$@"
}
label_in_window() {
  local list="$1" truth="$2" pid
  shift 2
  # $label_options unquoted: options apart by spaces.
  "$label" --model LeNetTest.dat $label_options --list "$list" --truth "$truth" test_images.txt \
    2>>label_err.txt &
  pid=$!
  action_sync=screen drive_window "parking label" "$pid" "$@"
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  true
}

# The model's guesses, accepted as they are: three frames, saved, quit.
session guessed.txt guessed_truth.txt "key n" "key n" "key s" "key q"
check "the frames are saved in the list's order" diff test_images.txt guessed.txt
check "one 0/1 label a line, 56 per frame" bash -c '
  [ "$(wc -l <guessed_truth.txt)" -eq 168 ] && ! grep -qv "^[01]$" guessed_truth.txt'
check "the model's guesses are mostly the truth" bash -c '
  [ "$(paste -d" " guessed_truth.txt groundtruth.txt | awk "\$1 == \$2" | wc -l)" -ge 150 ]'

# Flips: spaces 1 and 2 of the first frame, space 3 of the second; one flip
# undone by a second click.
session flipped.txt flipped_truth.txt "click $(centre 1)" "click $(centre 2)" \
  "click $(centre 9)" "click $(centre 9)" "key space" "click $(centre 3)" "key n" "key s" "key q"
check "clicked spaces are flipped, the rest are the model's guesses" bash -c '
  diff <(awk "NR == 1 || NR == 2 || NR == 59 { print 1 - \$1; next } { print }" guessed_truth.txt) flipped_truth.txt'

# Quit with unsaved flips: q asks again, and nothing is written.
session unsaved.txt unsaved_truth.txt "click $(centre 4)" "key q" "key q"
check "q twice quits without saving" [ ! -e unsaved_truth.txt ]

# A later session starts from the saved labels: saving again keeps them.
session flipped.txt flipped_truth.txt "key n" "key n" "key s" "key q"
check "saved labels are where a later session starts" bash -c '
  diff <(awk "NR == 1 || NR == 2 || NR == 59 { print 1 - \$1; next } { print }" guessed_truth.txt) flipped_truth.txt &&
  grep -q "3 frames start from the labels" label_err.txt'

# cut_crops reads the saved files as they are.
"$cut_crops" . crops --list flipped.txt --labels flipped_truth.txt >cut.txt 2>&1
check "cut_crops cuts a crop per labelled space, by the saved labels" bash -c '
  [ "$(find crops -name "*.png" | wc -l)" -eq 168 ] &&
  [ "$(find crops -path "*full*" -name "*.png" | wc -l)" -eq "$(grep -c "^1$" flipped_truth.txt)" ]'
# A PNG's colour type is its 26th byte: 0 gray, 2 colour.
"$cut_crops" . colour_crops --list flipped.txt --labels flipped_truth.txt --colour >/dev/null 2>&1
check "cut_crops --colour cuts the same crops in the frames' colours" bash -c '
  png_type() { od -An -tu1 -j25 -N1 "$1" | tr -d " "; }
  diff <(cd crops && find . -name "*.png" | sort) <(cd colour_crops && find . -name "*.png" | sort) &&
  for f in colour_crops/*/*.png; do [ "$(png_type "$f")" = 2 ] || exit 1; done &&
  [ "$(png_type "$(ls crops/empty/*.png | head -1)")" = 0 ]'

# --pick: two of the three frames, as pick_frames picks them from the
# model's margins on their spaces, and what they show said.
label_options="--pick 2" session picked.txt picked_truth.txt "key n" "key s" "key q"
"$cut_crops" . all_crops --list test_images.txt --labels groundtruth.txt >/dev/null 2>&1
find "$PWD/all_crops" -name '*.png' | awk -F/ '{ print $NF " " $0 }' | sort | cut -d' ' -f2- >all_crops.txt
"$score" --margins LeNetTest.dat all_crops.txt >margins.txt
paste -d' ' <(sed 's#.*/\(.*\)_s[0-9]*\.png$#\1#' all_crops.txt) margins.txt >frame_margins.txt
"$pick" 2 frame_margins.txt | awk '{ print $1 }' >expected_picks.txt
check "--pick labels the frames pick_frames picks, and says what they show" bash -c '
  [ "$(wc -l <picked.txt)" -eq 2 ] && [ "$(wc -l <picked_truth.txt)" -eq 112 ] &&
  diff <(sed "s#.*/##; s#\.[a-z]*\$##" picked.txt) expected_picks.txt &&
  grep -q "least sure among them: $(head -1 picked.txt) .*; occupied seen for [0-9]* of 56 spaces, free for" label_err.txt'

[ "$failures" -eq 0 ] || { echo "the tool's messages:"; cat label_err.txt; }
finish
