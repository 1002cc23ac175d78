#!/usr/bin/env bash
# Several models as one on a camera none of them saw (parking_monitor
# --ensemble): each real camera in turn left out, RUNS models trained by the
# shipped models' recipe on the other (the varied lots first, then that
# camera; train_after_lots, seeds 1 to RUNS, run side by side), scored alone
# and in disjoint ensembles of K (seeds 1..K, K+1..2K, ...), each crop
# labelled by the mean of the ensemble's margins. Mean and spread, and the
# cars missed and free spaces called occupied (mean per run).
#   bench/ensemble.sh [RUNS] [K...]     (default 9 and 3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs="${1:-9}"
shift || true
sizes=("${@:-3}")
build="${BUILD_DIR:-$root/build}"
source "$root/scripts/real_cameras.sh"
source "$root/bench/margin_tally.sh"
real_cameras_here || { echo "skipped"; exit 0; }
real_cameras_work_folder
varied_lots_list

for run in $(seq 1 "$runs"); do
  (train_after_lots "lots_then_pklot_$run" pklot_train.txt "$run"
   train_after_lots "lots_then_cnr_$run" cnr_train.txt "$run") &
done
wait

# margins PREFIX LIST: each run's margins on LIST, once.
margins() {
  local r
  for r in $(seq 1 "$runs"); do
    [ -s "$1_$r.$2.margins" ] || "$build/tools/score_crops" --margins "$1_$r.dat" "$2" >"$1_$r.$2.margins" &
  done
  wait
}

# groups PREFIX LIST K: the share right, cars missed and free called
# occupied of each disjoint ensemble of K runs, a line each.
groups() {
  local prefix="$1" list="$2" k="$3" first files
  for first in $(seq 1 "$k" "$runs"); do
    [ $((first + k - 1)) -le "$runs" ] || break
    files=()
    for r in $(seq "$first" $((first + k - 1))); do files+=("${prefix}_$r.$list.margins"); done
    tally "$list" "${files[@]}"
  done
}

{
  echo "| models | PKLot PUCPR left out | CNRPark A left out |"
  echo "|---|---|---|"
  margins lots_then_cnr pklot_eval.txt
  margins lots_then_pklot cnr_eval.txt
  for k in 1 "${sizes[@]}"; do
    label="one"
    [ "$k" -gt 1 ] && label="$k, margins averaged"
    echo "| $label | $(groups lots_then_cnr pklot_eval.txt "$k" | summary) | $(groups lots_then_pklot cnr_eval.txt "$k" | summary) |"
  done
} | tee ensemble_table.txt
