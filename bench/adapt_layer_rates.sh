#!/usr/bin/env bash
# The labelled step of a new camera's road with the convolution layers
# learning slower than the rest, or not at all (parking_train
# --features-rate): the lever against forgetting the cars the six frames
# do not show. Each real camera in turn is the new one; the starts, the
# step without a label and the six labelled frames are
# bench/adapt_ensemble.sh's (run here first if its models are missing, in
# the same work folder), and each start's labelled step (4 passes over the
# six frames' crops and nine variations of each) is run again at each RATE.
# Scored on the camera's other frames: one model, and groups of three with
# their margins averaged (parking_monitor --ensemble); mean and spread, the
# cars missed and free spaces called occupied (mean per run).
#   bench/adapt_layer_rates.sh [GROUPS] [RATE...]     (default 3, rates 0.3 0.1 0)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
groups="${1:-3}"
shift $(($# > 0 ? 1 : 0))
rates=("$@")
[ ${#rates[@]} -gt 0 ] || rates=(0.3 0.1 0)
k=3
jobs="${JOBS:-$(nproc)}"
build="${BUILD_DIR:-$root/build}"
source "$root/scripts/real_cameras.sh"
source "$root/bench/margin_tally.sh"
real_cameras_here || { echo "skipped"; exit 0; }
real_cameras_work_folder
starts=$((groups * k))

for s in $(seq 1 "$starts"); do
  if [ ! -s "cnr_first_2_$s.dat" ] || [ ! -s "pklot_first_2_$s.dat" ]; then
    "$root/bench/adapt_ensemble.sh" "$groups" "$k" >/dev/null
    break
  fi
done

for camera in cnr pklot; do
  for rate in "${rates[@]}"; do
    for s in $(seq 1 "$starts"); do
      echo "train ${camera}_rate_${rate}_$s ${camera}_few_augmented.txt $s ${camera}_first_2_$s.dat --epochs 4 --features-rate $rate"
    done
  done
done | side_by_side

# case CAMERA RATE S: the model of start S at that rate (1: the road's own).
case_of() { [ "$2" = 1 ] && echo "$1_road_2_4_$3" || echo "$1_rate_$2_$3"; }
for camera in cnr pklot; do
  for rate in 1 "${rates[@]}"; do
    scored_margins "${camera}_few_eval.txt" $(for s in $(seq 1 "$starts"); do case_of "$camera" "$rate" "$s"; done)
  done
done | side_by_side

# row CAMERA RATE SIZE: each start alone (SIZE 1) or each group of three as one.
row() {
  starts_row "$1_few_eval.txt" "$3" $(for s in $(seq 1 "$starts"); do case_of "$1" "$2" "$s"; done)
}
{
  echo "| convolutions' rate in the labelled step | CNRPark A | PKLot PUCPR |"
  echo "|---|---|---|"
  for rate in 1 "${rates[@]}"; do
    echo "| $rate: one | $(row cnr "$rate" 1) | $(row pklot "$rate" 1) |"
    echo "| $rate: $k as one | $(row cnr "$rate" "$k") | $(row pklot "$rate" "$k") |"
  done
} | tee adapt_layer_rates_table.txt
