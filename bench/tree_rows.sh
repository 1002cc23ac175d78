#!/usr/bin/env bash
# Whether varied lots with trees over their spaces help a camera never seen:
# the shipped models' recipe (the varied lots' crops first, then the other
# real camera's; train_after_lots) against the same with SHARE (default
# 0.3) of the lots given a row of trees where two rows meet head to head
# (make_demo_lot --varied --tree-rows). Each real camera in turn left out
# and scored zero-shot, and every model scored on the generator's camera
# under trees and on the same frames without them (view 4 and view 1, 60
# frames). RUNS runs (default 3), their seeds run side by side; mean and
# spread.
#   bench/tree_rows.sh [RUNS] [SHARE]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs="${1:-3}"
share="${2:-0.3}"
build="${BUILD_DIR:-$root/build}"
source "$root/scripts/real_cameras.sh"
real_cameras_here || { echo "skipped"; exit 0; }
real_cameras_work_folder
varied_lots_list

lots="tree_lots_$share"
[ -s "$lots/train_images_dlib.txt" ] ||
  "$build/tools/make_demo_lot" "$lots" --varied 250 --seed 31 --tree-rows "$share" >/dev/null
sed "s#^#$PWD/$lots/#" "$lots/train_images_dlib.txt" >"$lots.txt"
for view in 1 4; do
  if [ ! -s "view$view.txt" ]; then
    rm -rf "view${view}_lot" "view${view}_crops"
    "$build/tools/make_demo_lot" "view${view}_lot" --seed 11 --view "$view" --train-frames 1 \
      --test-frames 60 >/dev/null
    "$build/tools/cut_crops" "view${view}_lot" "view${view}_crops" >/dev/null
    find "$PWD/view${view}_crops" -name '*.png' | sort >"view$view.txt"
  fi
done

# One seed's four models: the recipe's, and with the tree lots first.
one_seed() {
  local run="$1"
  train_after_lots "lots_then_pklot_$run" pklot_train.txt "$run"
  train_after_lots "lots_then_cnr_$run" cnr_train.txt "$run"
  train "${lots}_$run" "$lots.txt" "$run"
  train "trees_${share}_then_pklot_$run" pklot_train.txt "$run" "${lots}_$run.dat"
  train "trees_${share}_then_cnr_$run" cnr_train.txt "$run" "${lots}_$run.dat"
}
for run in $(seq 1 "$runs"); do one_seed "$run" & done
wait

# scores_with PREFIX LIST: mean and spread, and the occupied crops missed.
missed() { "$build/tools/score_crops" "$1" "$2" | sed -n 's/.*(occupied \([0-9]*\) of \([0-9]*\).*/\2 \1/p' | awk '{ print $1 - $2 }'; }
missed_mean() { for r in $(seq 1 "$runs"); do missed "$1_$r.dat" "$2"; done | awk '{ s += $1 } END { printf "%.0f", s / NR }'; }
{
  echo "| varied lots first | PKLot PUCPR left out | CNRPark A left out | generated camera: open | under trees (cars missed) |"
  echo "|---|---|---|---|---|"
  for kind in lots "trees_$share"; do
    label="the recipe's 250"
    [ "$kind" = lots ] || label="250, $share of them with trees over the spaces"
    echo "| $label | $(scores "${kind}_then_cnr" pklot_eval.txt) | $(scores "${kind}_then_pklot" cnr_eval.txt) |" \
      "$(scores "${kind}_then_pklot" view1.txt) | $(scores "${kind}_then_pklot" view4.txt) ($(missed_mean "${kind}_then_pklot" view4.txt)) |"
  done
} | tee "tree_rows_${share}_table.txt"
