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
for run in $(seq 1 "$runs"); do
  train "only_pklot_$run" pklot_train.txt "$run"
  train "only_cnr_$run" cnr_train.txt "$run"
done
adapt pklot pklot_train.txt only_cnr
adapt cnr cnr_train.txt only_pklot
adapt_together "pklot_together_${keep_together}_${runs}_$agreeing" pklot_train.txt only_cnr
adapt_together "cnr_together_${keep_together}_${runs}_$agreeing" cnr_train.txt only_pklot

{
  echo "| camera left out | zero-shot: the other camera's model | that model trained further on its own surest $keep of the camera's unlabelled crops | on the surest $keep_together of the guesses of the $agreeing of $runs models that agree most, together |"
  echo "|---|---|---|---|"
  echo "| PKLot PUCPR | $(scores only_cnr pklot_eval.txt) | $(scores "pklot_guessed_$keep" pklot_eval.txt) | $(scores "pklot_together_${keep_together}_${runs}_$agreeing" pklot_eval.txt) |"
  echo "| CNRPark A | $(scores only_pklot cnr_eval.txt) | $(scores "cnr_guessed_$keep" cnr_eval.txt) | $(scores "cnr_together_${keep_together}_${runs}_$agreeing" cnr_eval.txt) |"
} | tee "adapt_unlabelled_$keep.txt"
