#!/usr/bin/env bash
# How few epochs the labelled step of a new camera's road needs: each real
# camera in turn is the new one, the start a model of the shipped recipe
# that never saw it (the varied lots first, then the other camera:
# train_after_lots), trained further on six labelled frames and nine
# variations of each crop (the road's list) with parking_train's own
# stopping rules and with a budget of EPOCHS passes, RUNS runs each
# (default 3), scored on the camera's other frames; mean and spread, and
# the mean time of one training on this machine.
#   bench/adapt_budget.sh [RUNS] [EPOCHS...]     (default 3, budgets 2 4 6 10)
# Trainings of one stage run side by side, up to $JOBS at once (default
# the processors), each on one thread as parking_train always is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs="${1:-3}"
shift $(($# > 0 ? 1 : 0))
budgets=("$@")
[ ${#budgets[@]} -gt 0 ] || budgets=(2 4 6 10)
jobs="${JOBS:-$(nproc)}"
build="${BUILD_DIR:-$root/build}"
source "$root/scripts/real_cameras.sh"
real_cameras_here || { echo "skipped"; exit 0; }
real_cameras_work_folder
varied_lots_list


# timed NAME LIST SEED START [OPTION...]: train, its wall time in NAME.seconds.
timed() {
  local name="$1"
  [ -s "$name.dat" ] && return 0
  local t0; t0=$(date +%s.%N)
  train "$@"
  echo "$(date +%s.%N) - $t0" | bc >"$name.seconds"
}
export -f timed

recipe_starts "$runs"

six_labelled cnr cnr_all.txt 's#.*/\([0-9]*_[0-9]*\)_[^/]*$#\1#'
six_labelled pklot pklot_eval.txt 's#.*/\(.*\)_s[0-9]*\.png$#\1#'
for run in $(seq 1 "$runs"); do
  for budget in default "${budgets[@]}"; do
    option=""; [ "$budget" = default ] || option="--epochs $budget"
    echo "timed cnr_budget_${budget}_$run cnr_few_augmented.txt $run lots_then_pklot_$run.dat $option"
    echo "timed pklot_budget_${budget}_$run pklot_few_augmented.txt $run lots_then_cnr_$run.dat $option"
  done
done | side_by_side

# The whole road: first the step without a label (every crop of the
# camera's frames guessed by the three starts together, two variations of
# each; parking_adapt guesses with the four of the eight shipped guessers
# that agree most), with its own rules or at most 1 or 2 epochs, then the
# labelled step at most 4 epochs; and the road as it was, both steps by
# the rules.
for camera in cnr pklot; do
  guessed_unlabelled "${camera}_road_unlabelled.txt" "$(road_pool "$camera")" \
    $(for r in $(seq 1 "$runs"); do echo "$(road_start "$camera")_$r.dat"; done)
done
for run in $(seq 1 "$runs"); do
  for camera in cnr pklot; do
    for first in default 1 2; do
      option=""; [ "$first" = default ] || option="--epochs $first"
      echo "timed ${camera}_first_${first}_$run ${camera}_road_unlabelled.txt $run $(road_start $camera)_$run.dat $option"
    done
  done
done | side_by_side
for run in $(seq 1 "$runs"); do
  for camera in cnr pklot; do
    for first in default 1 2; do
      echo "timed ${camera}_road_${first}_4_$run ${camera}_few_augmented.txt $run ${camera}_first_${first}_$run.dat --epochs 4"
    done
    echo "timed ${camera}_road_default_default_$run ${camera}_few_augmented.txt $run ${camera}_first_default_$run.dat"
  done
done | side_by_side

seconds() { cat "$1"_budget_"$2"_*.seconds | awk '{ s += $1 } END { printf "%.0f", s / NR }'; }
{
  echo "| epochs of the labelled step | CNRPark A | s | PKLot PUCPR | s |"
  echo "|---|---|---|---|---|"
  for budget in default "${budgets[@]}"; do
    label="$budget"
    [ "$budget" = default ] && label="until no progress (parking_train's rules)"
    echo "| $label | $(scores "cnr_budget_$budget" cnr_few_eval.txt) | $(seconds cnr "$budget") |" \
      "$(scores "pklot_budget_$budget" pklot_few_eval.txt) | $(seconds pklot "$budget") |"
  done
} | tee adapt_budget_table.txt

{
  echo
  echo "| the road: epochs without a label, then with | CNRPark A after the first | then | s | PKLot PUCPR after the first | then | s |"
  echo "|---|---|---|---|---|---|---|"
  for steps in default_default default_4 2_4 1_4; do
    first=${steps%_*} second=${steps#*_}
    sum() { echo "$(cat "$1_first_${first}"_*.seconds "$1_road_${steps}"_*.seconds | awk '{ s += $1 } END { printf "%.0f", s / '"$runs"' }')"; }
    echo "| ${first/default/by the rules}, then ${second/default/by the rules} |" \
      "$(scores "cnr_first_$first" cnr_few_eval.txt) | $(scores "cnr_road_$steps" cnr_few_eval.txt) | $(sum cnr) |" \
      "$(scores "pklot_first_$first" pklot_few_eval.txt) | $(scores "pklot_road_$steps" pklot_few_eval.txt) | $(sum pklot) |"
  done
} | tee -a adapt_budget_table.txt
