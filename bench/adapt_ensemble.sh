#!/usr/bin/env bash
# Several adapted models as one, after six labelled frames: each real
# camera in turn is the new one, GROUPS groups of K starts of the shipped
# recipe that never saw it (train_after_lots, seeds 1 to GROUPS x K), each
# group taken along the kept road together (its K starts guess the
# camera's frames as one, then each is trained 2 passes on those guesses
# and 4 on the six labelled frames and nine variations of each), then
# scored on the camera's other frames alone and with its group's margins
# averaged (parking_monitor --ensemble). Mean and spread over the groups,
# and the cars missed and free spaces called occupied (mean per group).
# A second case adds three shadowed copies of each labelled crop
# (augment_crops --shadows: a tree's blotches or a straight edge) to the
# labelled step's list, the lever for shaded free spaces.
#   bench/adapt_ensemble.sh [GROUPS] [K]     (default 3 and 3)
# The first group is bench/adapt_budget.sh's own road (its runs are
# shared in the work folder); trainings run side by side, $JOBS at once.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
groups="${1:-3}"
k="${2:-3}"
jobs="${JOBS:-$(nproc)}"
build="${BUILD_DIR:-$root/build}"
source "$root/scripts/real_cameras.sh"
source "$root/bench/margin_tally.sh"
real_cameras_here || { echo "skipped"; exit 0; }
real_cameras_work_folder
varied_lots_list
starts=$((groups * k))

recipe_starts "$starts"

six_labelled cnr cnr_all.txt 's#.*/\([0-9]*_[0-9]*\)_[^/]*$#\1#'
six_labelled pklot pklot_eval.txt 's#.*/\(.*\)_s[0-9]*\.png$#\1#'
# unlabelled CAMERA GROUP: that group's guesses and two variations of each.
unlabelled() { [ "$2" = 1 ] && echo "$1_road_unlabelled.txt" || echo "$1_road_unlabelled_g$2.txt"; }
for camera in cnr pklot; do
  for g in $(seq 1 "$groups"); do
    guessed_unlabelled "$(unlabelled "$camera" "$g")" "$(road_pool "$camera")" \
      $(for s in $(seq $(((g - 1) * k + 1)) $((g * k))); do echo "$(road_start "$camera")_$s.dat"; done)
  done
done

for camera in cnr pklot; do
  for s in $(seq 1 "$starts"); do
    g=$(((s - 1) / k + 1))
    echo "train ${camera}_first_2_$s $(unlabelled "$camera" "$g") $s $(road_start "$camera")_$s.dat --epochs 2"
  done
done | side_by_side
for camera in cnr pklot; do
  for s in $(seq 1 "$starts"); do
    echo "train ${camera}_road_2_4_$s ${camera}_few_augmented.txt $s ${camera}_first_2_$s.dat --epochs 4"
  done
done | side_by_side

for camera in cnr pklot; do
  if [ ! -s "${camera}_few_shaded3.txt" ]; then
    rm -rf "${camera}_few_shaded3"
    "$build/tools/augment_crops" "${camera}_few.txt" "${camera}_few_shaded3" --copies 3 --seed 5 \
      --shadows >"${camera}_few_shaded3.txt"
  fi
  cat "${camera}_few_augmented.txt" "${camera}_few_shaded3.txt" >"${camera}_few_aug_sh3.txt"
  for s in $(seq 1 "$starts"); do
    echo "train ${camera}_sh3_$s ${camera}_few_aug_sh3.txt $s ${camera}_first_2_$s.dat --epochs 4"
  done
done | side_by_side

for camera in cnr pklot; do
  for case in road_2_4 sh3; do
    scored_margins "${camera}_few_eval.txt" $(for s in $(seq 1 "$starts"); do echo "${camera}_${case}_$s"; done)
  done
done | side_by_side

# row CAMERA CASE SIZE: each start alone (SIZE 1) or each group as one.
row() {
  starts_row "$1_few_eval.txt" "$3" $(for s in $(seq 1 "$starts"); do echo "$1_$2_$s"; done)
}
{
  echo "| adapted models, after six labelled frames | CNRPark A | PKLot PUCPR |"
  echo "|---|---|---|"
  for case in road_2_4 sh3; do
    what="the road"
    [ "$case" = sh3 ] && what="with shadowed copies"
    echo "| $what: one | $(row cnr "$case" 1) | $(row pklot "$case" 1) |"
    echo "| $what: $k, margins averaged | $(row cnr "$case" "$k") | $(row pklot "$case" "$k") |"
  done
} | tee adapt_ensemble_table.txt
