#!/usr/bin/env bash
# Adapting to a new camera with nothing but what ships and six labelled
# frames of that camera: the base crops a user does not have are not used.
# CNRPark A is the new camera; the starting models are trained on PKLot
# PUCPR only (as scripts/train_shipped_model.sh trains its zero-shot ones,
# and in the same work folder, so they are shared). Six frames spread over
# CNRPark's day are labelled; the other frames' spaces are the evaluation.
# Each case is RUNS runs (default 3), run N starting from PKLot model N with
# its crops listed in the order seed N gives; mean and spread printed.
#   bench/adapt_without_base.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs="${1:-3}"
build="${BUILD_DIR:-$root/build}"
shared="$root/../shared/data"
pklot="$shared/pklot-pucpr"
cnr="$shared/cnrpark-a"
for needed in "$pklot/train/train_images_dlib.txt" "$cnr/full"; do
  [ -e "$needed" ] || { echo "no $needed: skipped"; exit 0; }
done
work="${WORK:-$build/shipped_model}"
mkdir -p "$work"
cd "$work"

sed "s#^#$pklot/train/#" "$pklot/train/train_images_dlib.txt" >pklot_train.txt
find "$cnr/full" "$cnr/empty" -name '*.jpg' | sort >cnr_all.txt
sed 's#.*/\([0-9]*_[0-9]*\)_[^/]*$#\1#' cnr_all.txt | sort -u >cnr_frames.txt
count=$(wc -l <cnr_frames.txt)
for i in 0 1 2 3 4 5; do sed -n "$((1 + i * (count - 1) / 5))p" cnr_frames.txt; done >cnr_labelled_frames.txt
grep -F -f <(sed 's/$/_/' cnr_labelled_frames.txt) cnr_all.txt >cnr_few.txt
grep -v -F -f <(sed 's/$/_/' cnr_labelled_frames.txt) cnr_all.txt >cnr_few_eval.txt
for _ in $(seq 10); do cat cnr_few.txt; done >cnr_few_repeated.txt
[ -s cnr_few_augmented.txt ] ||
  "$build/tools/augment_crops" cnr_few.txt cnr_few_varied --copies 9 >cnr_few_augmented.txt
cat cnr_few.txt >>cnr_few_augmented.txt
cat pklot_train.txt cnr_few_repeated.txt >with_base.txt

# train NAME LIST SEED [START_MODEL]: one run, the list in the seed's order.
train() {
  local name="$1" list="$2" seed="$3" start="${4:-}"
  [ -s "$name.dat" ] && return 0
  shuf --random-source=<(yes "$seed") "$list" >"$name.list"
  "$build/src/parking_train" --list "$name.list" --model "$name.dat" \
    ${start:+--start-from "$start"} >"$name.log" 2>&1
}
score() { "$build/tools/score_crops" "$1.dat" cnr_few_eval.txt | awk '{ print $2 }'; }
stats() {  # mean and spread (smallest to largest) of the numbers on stdin
  awk '{ v[NR] = $1; s += $1 } END { lo = hi = v[1]; for (i in v) { if (v[i] < lo) lo = v[i]; if (v[i] > hi) hi = v[i] }
         printf "%.3f (%.3f to %.3f)", s / NR, lo, hi }'
}

for run in $(seq 1 "$runs"); do
  train "only_pklot_$run" pklot_train.txt "$run"
  train "cnr_with_base_$run" with_base.txt "$run"
  train "cnr_own_repeated_$run" cnr_few_repeated.txt "$run" "only_pklot_$run.dat"
  train "cnr_own_augmented_$run" cnr_few_augmented.txt "$run" "only_pklot_$run.dat"
done
row() {  # row CASE MODEL_PREFIX CROPS
  echo "| $1 | $3 | $(for r in $(seq 1 "$runs"); do score "$2_$r"; done | stats) |"
}
{
  echo "CNRPark A: labelled frames $(tr '\n' ' ' <cnr_labelled_frames.txt)($(wc -l <cnr_few.txt) crops);"
  echo "evaluation $(wc -l <cnr_few_eval.txt) crops of $((count - 6)) frames; $runs runs each."
  echo
  echo "| case | training crops | accuracy on CNRPark A |"
  echo "|---|---|---|"
  row "zero-shot: PKLot only" only_pklot "$(wc -l <pklot_train.txt)"
  row "with the base: PKLot and the labelled crops ten times, trained afresh" cnr_with_base "$(wc -l <with_base.txt)"
  row "without the base: from the PKLot model, the labelled crops ten times" cnr_own_repeated "$(wc -l <cnr_few_repeated.txt)"
  row "without the base: from the PKLot model, the labelled crops and nine variations each" cnr_own_augmented "$(wc -l <cnr_few_augmented.txt)"
} | tee adapt_table.txt
