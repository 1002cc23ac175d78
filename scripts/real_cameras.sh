# Sourced by the scripts that train and measure on the real cameras in
# ../shared/data: the cameras' lists, split by time, never by crop (the
# crops of one frame share its light and its neighbours), one training run,
# and a summary of several. Needs $root and $build; run in the work folder.
# - PKLot PUCPR: the 5,700 crops of train/ (16 days) to train; the 62
#   evaluation frames of 13 other days, cut by the map, to score.
# - CNRPark A: the frames before 13:00 to train, those from 13:00 on to
#   score (one day, 121 frames of 51 spaces).

shared="$root/../shared/data"
pklot="$shared/pklot-pucpr"
cnr="$shared/cnrpark-a"

# Whether the data are here; says what is missing when not.
real_cameras_here() {
  local needed
  for needed in "$pklot/train/train_images_dlib.txt" "$pklot/eval/groundtruth.txt" "$cnr/full"; do
    [ -e "$needed" ] || { echo "missing $needed"; return 1; }
  done
}

# Into the work folder ($WORK, by default the shipped model's, so that the
# scripts share their runs), with the lists made.
real_cameras_work_folder() {
  work="${WORK:-$build/shipped_model}"
  mkdir -p "$work"
  cd "$work"
  real_camera_lists
}

# pklot_train.txt, pklot_eval.txt (the cut evaluation frames), cnr_all.txt,
# cnr_train.txt and cnr_eval.txt in the work folder.
real_camera_lists() {
  sed "s#^#$pklot/train/#" "$pklot/train/train_images_dlib.txt" >pklot_train.txt
  [ -d pklot_eval ] || "$build/tools/cut_crops" "$pklot/eval" pklot_eval >/dev/null
  find "$PWD/pklot_eval" -name '*.png' | sort >pklot_eval.txt
  find "$cnr/full" "$cnr/empty" -name '*.jpg' | sort >cnr_all.txt
  # File names are YYYYMMDD_HHMM_<slot>.jpg.
  awk -F/ '{ split($NF, p, "_"); if (p[2] < "1300") print }' cnr_all.txt >cnr_train.txt
  awk -F/ '{ split($NF, p, "_"); if (p[2] >= "1300") print }' cnr_all.txt >cnr_eval.txt
}

# train NAME LIST SEED [START_MODEL [OPTION...]]: one run into NAME.dat, the
# list in the order the seed gives, from START_MODEL when one is named (""
# for none), with parking_train's OPTIONs; kept when done.
train() {
  local name="$1" list="$2" seed="$3" start="${4:-}"
  shift $(($# < 4 ? $# : 4))
  [ -s "$name.dat" ] && return 0
  shuf --random-source=<(yes "$seed") "$list" >"$name.list"
  "$build/src/parking_train" --list "$name.list" --model "$name.dat" \
    ${start:+--start-from "$start"} "$@" >"$name.log" 2>&1
}

# side_by_side: runs each line of stdin as a command, $jobs at once (by
# default the processors), each training on one thread as parking_train
# always is.
side_by_side() {
  export -f train
  export build
  xargs -P "${jobs:-$(nproc)}" -I{} bash -c '{}'
}

# recipe_starts N: starts of the shipped models' recipe that never saw one
# of the cameras, seeds 1 to N, side by side: lots_then_pklot_S.dat (the
# varied lots, then PKLot: a start for CNRPark) and lots_then_cnr_S.dat.
# Needs varied_lots_list first.
recipe_starts() {
  local s
  for s in $(seq 1 "$1"); do echo "train varied_lots_$s varied_lots.txt $s"; done | side_by_side
  for s in $(seq 1 "$1"); do
    echo "train lots_then_pklot_$s pklot_train.txt $s varied_lots_$s.dat"
    echo "train lots_then_cnr_$s cnr_train.txt $s varied_lots_$s.dat"
  done | side_by_side
}

# road_pool CAMERA: the crops its road guesses (every frame's spaces);
# road_start CAMERA: the name of its starts, the recipe's that never saw it.
road_pool() { [ "$1" = cnr ] && echo cnr_all.txt || echo pklot_eval.txt; }
road_start() { [ "$1" = cnr ] && echo lots_then_pklot || echo lots_then_cnr; }

# guessed_unlabelled LIST POOL MODEL...: the list of the road's step without
# a label, made once: every crop of POOL guessed by the MODELs as one (the
# surest first, as parking_adapt guesses) and two variations of each.
guessed_unlabelled() {
  local list="$1" pool="$2" base="${1%.txt}"
  shift 2
  [ -s "$list" ] && return 0
  rm -rf "$base.guessed" "$base.varied"
  "$build/tools/guess_crops" "$@" "$pool" "$base.guessed" --keep 1 2>/dev/null |
    sed '/^guessed by\|^kept /d' >"$base.guessed.txt"
  "$build/tools/augment_crops" "$base.guessed.txt" "$base.varied" --copies 2 >"$base.varied.txt"
  cat "$base.guessed.txt" "$base.varied.txt" >"$list"
}

# varied_lots.txt: the crops of the generator's 250 varied lots
# (make_demo_lot --varied), made once in the work folder.
varied_lots_list() {
  [ -s varied_lots/train_images_dlib.txt ] ||
    "$build/tools/make_demo_lot" varied_lots --varied 250 --seed 31 >/dev/null
  sed "s#^#$PWD/varied_lots/#" varied_lots/train_images_dlib.txt >varied_lots.txt
}

# train_after_lots NAME LIST SEED [OPTION...]: the shipped models' recipe:
# a network trained first on the varied lots' crops (varied_lots_SEED.dat,
# shared by the runs of that seed), then further on LIST, into NAME.dat.
# Needs varied_lots_list first.
train_after_lots() {
  local name="$1" list="$2" seed="$3"
  shift 3
  train "varied_lots_$seed" varied_lots.txt "$seed"
  train "$name" "$list" "$seed" "varied_lots_$seed.dat" "$@"
}

# The mean and spread (smallest to largest) of the numbers on stdin.
stats() {
  awk '{ v[NR] = $1; s += $1 } END { lo = hi = v[1]; for (i in v) { if (v[i] < lo) lo = v[i]; if (v[i] > hi) hi = v[i] }
         printf "%.3f (%.3f to %.3f)", s / NR, lo, hi }'
}

# scores PREFIX LIST: the mean and spread of how well PREFIX_1.dat to
# PREFIX_$runs.dat label LIST's crops.
scores() {
  for r in $(seq 1 "$runs"); do score "$1_$r.dat" "$2"; done | stats
}

# score MODEL LIST: the share of LIST's crops the model labels right.
score() { "$build/tools/score_crops" "$1" "$2" | awk '{ print $2 }'; }

# train_on_guesses NAME GUESSED RUN START: START trained further, as in
# step 3, on the crops listed in GUESSED and two variations of each, into
# NAME.dat.
train_on_guesses() {
  local name="$1" guessed="$2" run="$3" start="$4"
  rm -rf "$name.varied"
  "$build/tools/augment_crops" "$guessed" "$name.varied" --copies 2 --seed "$run" \
    >"$name.varied.txt"
  cat "$guessed" "$name.varied.txt" >"$name.txt"
  train "$name" "$name.txt" "$run" "$start"
}

# adapt_together NAME POOL START: step 3 without a label. POOL's crops
# guessed once by the $agreeing of START_1.dat to START_$runs.dat that agree
# most, the surest $keep_together of each label kept; then each START_N.dat
# trained further on them, into NAME_N.dat.
adapt_together() {
  local name="$1" pool="$2" start="$3" run models=()
  for run in $(seq 1 "$runs"); do models+=("${start}_$run.dat"); done
  if [ ! -s "$name.own.txt" ]; then
    rm -rf "$name.crops"
    "$build/tools/guess_crops" "${models[@]}" "$pool" "$name.crops" --keep "$keep_together" \
      --agreeing "$agreeing" >"$name.own.txt" 2>/dev/null
  fi
  for run in $(seq 1 "$runs"); do
    [ -s "${name}_$run.dat" ] && continue
    train_on_guesses "${name}_$run" "$name.own.txt" "$run" "${start}_$run.dat"
  done
}

# six_labelled CAMERA ALL FRAME_SED: CAMERA's crops (list ALL) grouped into
# frames by FRAME_SED; six frames spread evenly over them in time are the
# labelled few: CAMERA_frames.txt, CAMERA_labelled_frames.txt, their crops
# CAMERA_few.txt and the other frames' CAMERA_few_eval.txt; the few with
# nine variations of each, CAMERA_few_augmented.txt (the road's list).
six_labelled() {
  local camera="$1" all="$2" frame_sed="$3"
  sed "$frame_sed" "$all" | sort -u >"${camera}_frames.txt"
  local count; count=$(wc -l <"${camera}_frames.txt")
  for i in 0 1 2 3 4 5; do sed -n "$((1 + i * (count - 1) / 5))p" "${camera}_frames.txt"; done \
    >"${camera}_labelled_frames.txt"
  grep -F -f <(sed 's/$/_/' "${camera}_labelled_frames.txt") "$all" >"${camera}_few.txt"
  grep -v -F -f <(sed 's/$/_/' "${camera}_labelled_frames.txt") "$all" >"${camera}_few_eval.txt"
  if [ ! -s "${camera}_few_augmented.txt" ]; then
    "$build/tools/augment_crops" "${camera}_few.txt" "${camera}_few_varied" --copies 9 >varied.tmp
    cat varied.tmp "${camera}_few.txt" >"${camera}_few_augmented.txt"
  fi
}
