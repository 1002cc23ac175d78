#!/usr/bin/env bash
# Adapting to a new camera before anyone labels a frame of it: the model
# labels the new camera's own crops (guess_crops), keeps the share of each
# label it is surest of, and is trained further on them and two variations
# of each. Each real camera in turn is the new one, the starting models
# trained on the other alone (as scripts/train_shipped_model.sh trains its
# zero-shot ones, in the same work folder, so they are shared). The crops
# guessed and the crops scored are of other times: PKLot PUCPR's training
# crops (16 days) guessed, its 62 evaluation frames (13 other days) scored;
# CNRPark A's frames before 13:00 guessed, those from 13:00 scored. RUNS
# runs (default 3), run N from model N; mean and spread printed. Then the
# same with the crops guessed once by the AGREEING of the RUNS starting
# models that agree most with the others on them (default half, at least
# one; their margins averaged), as step 3 guesses with the shipped
# guessers, keeping the share KEEP_TOGETHER of each label (default 1:
# every crop).
#   bench/adapt_unlabelled.sh [RUNS] [KEEP] [KEEP_TOGETHER] [AGREEING]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs="${1:-3}"
keep="${2:-0.9}"
keep_together="${3:-1}"
agreeing="${4:-$(((runs + 1) / 2))}"
build="${BUILD_DIR:-$root/build}"
source "$root/scripts/real_cameras.sh"
real_cameras_here || { echo "skipped"; exit 0; }
real_cameras_work_folder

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
# adapt CAMERA POOL START: START_N.dat trained further on its own surest
# labels of POOL's crops, into CAMERA_guessed_N.dat.
adapt() {
  local camera="$1" pool="$2" start="$3" run name
  for run in $(seq 1 "$runs"); do
    name="${camera}_guessed_${keep}_$run"
    [ -s "$name.dat" ] && continue
    rm -rf "$name.crops"
    "$build/tools/guess_crops" "${start}_$run.dat" "$pool" "$name.crops" --keep "$keep" \
      >"$name.own.txt" 2>/dev/null
    train_on_guesses "$name" "$name.own.txt" "$run" "${start}_$run.dat"
  done
}
# adapt_together CAMERA POOL START: the same, every run on the guesses of
# the AGREEING of START_1.dat to START_RUNS.dat that agree most, together,
# into CAMERA_together_KEEP_RUNS_AGREEING_N.dat.
adapt_together() {
  local camera="$1" pool="$2" start="$3" run models=()
  local name="${camera}_together_${keep_together}_${runs}_$agreeing"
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
for run in $(seq 1 "$runs"); do
  train "only_pklot_$run" pklot_train.txt "$run"
  train "only_cnr_$run" cnr_train.txt "$run"
done
adapt pklot pklot_train.txt only_cnr
adapt cnr cnr_train.txt only_pklot
adapt_together pklot pklot_train.txt only_cnr
adapt_together cnr cnr_train.txt only_pklot

{
  echo "| camera left out | zero-shot: the other camera's model | that model trained further on its own surest $keep of the camera's unlabelled crops | on the surest $keep_together of the guesses of the $agreeing of $runs models that agree most, together |"
  echo "|---|---|---|---|"
  echo "| PKLot PUCPR | $(scores only_cnr pklot_eval.txt) | $(scores "pklot_guessed_$keep" pklot_eval.txt) | $(scores "pklot_together_${keep_together}_${runs}_$agreeing" pklot_eval.txt) |"
  echo "| CNRPark A | $(scores only_pklot cnr_eval.txt) | $(scores "cnr_guessed_$keep" cnr_eval.txt) | $(scores "cnr_together_${keep_together}_${runs}_$agreeing" cnr_eval.txt) |"
} | tee "adapt_unlabelled_$keep.txt"
