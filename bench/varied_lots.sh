#!/usr/bin/env bash
# Whether lots the generator varies help on a real camera never seen: each
# real camera in turn is the new one, the model trained on the other
# camera's crops alone (the zero-shot models of the other bench scripts, in
# the same work folder), with the crops of the 250 varied lots added
# (make_demo_lot --varied: about 3,000 crops), and first on those crops
# alone, then further on the other camera's (train_after_lots, the shipped
# models' recipe). Each scored zero-shot, then after step 3 without a label
# (the camera's unlabelled crops guessed by the AGREEING of the RUNS models
# that agree most, default half, each model trained further on them). RUNS
# runs (default 8), mean and spread.
#   bench/varied_lots.sh [RUNS] [AGREEING]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs="${1:-8}"
agreeing="${2:-$(((runs + 1) / 2))}"
keep_together=1
build="${BUILD_DIR:-$root/build}"
source "$root/scripts/real_cameras.sh"
real_cameras_here || { echo "skipped"; exit 0; }
real_cameras_work_folder
varied_lots_list

for camera in pklot cnr; do cat "${camera}_train.txt" varied_lots.txt >"${camera}_and_lots.txt"; done
for run in $(seq 1 "$runs"); do
  train "only_pklot_$run" pklot_train.txt "$run"
  train "only_cnr_$run" cnr_train.txt "$run"
  train "pklot_and_lots_$run" pklot_and_lots.txt "$run"
  train "cnr_and_lots_$run" cnr_and_lots.txt "$run"
  train_after_lots "lots_then_pklot_$run" pklot_train.txt "$run"
  train_after_lots "lots_then_cnr_$run" cnr_train.txt "$run"
done
# row LABEL PKLOT CNR: the models PKLOT_N (trained without CNRPark) scored on CNRPark and
# CNR_N on PKLot, zero-shot and after step 3.
row() {
  local label="$1" pklot="$2" cnr="$3"
  adapt_together "pklot_together_${cnr}_${runs}_$agreeing" pklot_train.txt "$cnr"
  adapt_together "cnr_together_${pklot}_${runs}_$agreeing" cnr_train.txt "$pklot"
  echo "| $label | $(scores "$cnr" pklot_eval.txt) | $(scores "pklot_together_${cnr}_${runs}_$agreeing" pklot_eval.txt) | $(scores "$pklot" cnr_eval.txt) | $(scores "cnr_together_${pklot}_${runs}_$agreeing" cnr_eval.txt) |"
}
{
  echo "| training crops | PKLot PUCPR left out: zero-shot | after step 3 | CNRPark A left out: zero-shot | after step 3 |"
  echo "|---|---|---|---|---|"
  row "the other camera's alone" only_pklot only_cnr
  row "and $(wc -l <varied_lots.txt) crops of 250 varied lots" pklot_and_lots cnr_and_lots
  row "the varied lots' first, then the other camera's" lots_then_pklot lots_then_cnr
} | tee "varied_lots_table.txt"
