#!/usr/bin/env bash
# How well a model does on a camera it never saw, and what a few labelled
# frames of that camera buy: zero-shot, then few-shot with the ways of
# making those frames count, each trained and scored here.
#   bench/new_camera.sh [cnrpark] [demo]      (both when none is named)
# cnrpark: base training on the PKLot crops, the new camera is CNRPark A
# (../shared/data); the spaces of six frames spread over its day are the
# labelled few, the other frames' spaces the evaluation.
# demo: base training on the demo lot's camera, the new camera the demo
# generator's second view of another lot.
# Work files go to $WORK (default build/new_camera); a table per data set
# is printed and kept in $WORK/<set>/table.txt.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build}"
work="${WORK:-$build/new_camera}"
shared="$root/../shared/data"
sets=("$@")
[ ${#sets[@]} -gt 0 ] || sets=(cnrpark demo)
copies=9    # augmented variations per labelled crop
repeats=10  # how often the labelled crops are listed in the weighted cases

shuffled() { shuf --random-source=<(yes 7); }

# train NAME LIST [START_MODEL]: a model, trained headless, its log kept.
train() {
  local name="$1" list="$2" start="${3:-}"
  [ -s "$name.dat" ] && return 0
  "$build/src/parking_train" --list "$list" --model "$name.dat" \
    ${start:+--start-from "$start"} >"$name.log" 2>&1
}
score() { "$build/tools/score_crops" "$1.dat" eval.txt | awk '{ print $2 }'; }

# cases BASE_LIST FEW_LIST: trains every case and prints the table.
cases() {
  local base="$1" few="$2"
  "$build/tools/augment_crops" "$few" augmented --copies $copies >augmented.txt
  local repeated=""
  for _ in $(seq $repeats); do repeated+="$(cat "$few")"$'\n'; done

  train zero_shot "$base"
  # Without labels of the new camera: the base crops with a variation each,
  # for a model less tied to its own camera's light and geometry.
  if [ ! -s base_varied.txt ]; then
    "$build/tools/augment_crops" "$base" base_varied --copies 1 --seed 2 >base_varied.txt
  fi
  cat "$base" base_varied.txt | shuffled >zero_shot_varied.txt
  train zero_shot_varied zero_shot_varied.txt
  cat "$base" "$few" | shuffled >few_once.txt
  train few_once few_once.txt
  { cat "$base"; printf "%s" "$repeated"; } | grep -v '^$' | shuffled >few_repeated.txt
  train few_repeated few_repeated.txt
  cat "$base" "$few" augmented.txt | shuffled >few_augmented.txt
  train few_augmented few_augmented.txt
  # From the zero-shot model: the labelled crops and their variations, with
  # as many of the base crops again so the old camera is not forgotten.
  local n; n=$(cat "$few" augmented.txt | wc -l)
  { cat "$few" augmented.txt; shuffled <"$base" | sed -n "1,${n}p"; } | shuffled >fine_tune.txt
  train fine_tune fine_tune.txt zero_shot.dat

  {
    echo "| case | training crops | accuracy on the new camera |"
    echo "|---|---|---|"
    for c in zero_shot zero_shot_varied few_once few_repeated few_augmented fine_tune; do
      list="$c.txt"; [ "$c" = zero_shot ] && list="$base"
      echo "| $c | $(wc -l <"$list") | $(score "$c") |"
    done
  } | tee table.txt
}

for set in "${sets[@]}"; do
  mkdir -p "$work/$set"
  cd "$work/$set"
  case "$set" in
    cnrpark)
      if [ ! -d "$shared/cnrpark-a" ]; then echo "no $shared/cnrpark-a: skipped"; continue; fi
      pklot="$shared/pklot-pucpr/train/PUCPR"
      # A balanced base: every occupied crop and as many free ones.
      full=$(find "$pklot/full" -name '*.jpg' | sort)
      n=$(echo "$full" | wc -l)
      { echo "$full"; find "$pklot/empty" -name '*.jpg' | sort | shuffled | sed -n "1,${n}p"; } |
        shuffled >base.txt
      # Frames by their time; six spread over the day are the labelled few.
      find "$shared/cnrpark-a/full" "$shared/cnrpark-a/empty" -name '*.jpg' | sort >all.txt
      sed 's#.*/\([0-9]*_[0-9]*\)_[^/]*$#\1#' all.txt | sort -u >frames.txt
      count=$(wc -l <frames.txt)
      for i in 0 1 2 3 4 5; do sed -n "$((1 + i * (count - 1) / 5))p" frames.txt; done >labelled_frames.txt
      grep -F -f <(sed 's/$/_/' labelled_frames.txt) all.txt >few.txt
      grep -v -F -f <(sed 's/$/_/' labelled_frames.txt) all.txt >eval.txt
      echo "== CNRPark A: base $(wc -l <base.txt) PKLot crops; labelled frames $(tr '\n' ' ' <labelled_frames.txt)($(wc -l <few.txt) crops); evaluation $(wc -l <eval.txt) crops of $((count - 6)) frames"
      cases base.txt few.txt
      ;;
    demo)
      "$build/tools/make_demo_lot" base_lot --seed 1 --train-frames 18 --test-frames 0 >/dev/null
      "$build/tools/make_demo_lot" second_lot --seed 2 --view 2 --train-frames 1 --test-frames 60 >/dev/null
      sed "s#^#$PWD/base_lot/#" base_lot/train_images_dlib.txt >base.txt
      # The second view's frames cut into crops; six frames labelled.
      rm -rf second_crops
      "$build/tools/cut_crops" second_lot second_crops >/dev/null
      find "$PWD/second_crops" -name '*.png' | sort >all.txt
      grep -E '/test_00[1-6]_' all.txt >few.txt
      grep -v -E '/test_00[1-6]_' all.txt >eval.txt
      echo "== demo: base $(wc -l <base.txt) crops of view 1; labelled $(wc -l <few.txt) crops of six frames of view 2; evaluation $(wc -l <eval.txt) crops of 54 frames"
      cases base.txt few.txt
      ;;
    *) echo "unknown set $set" >&2; exit 2 ;;
  esac
done
