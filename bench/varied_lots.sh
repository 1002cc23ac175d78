#!/usr/bin/env bash
# Whether lots the generator varies help on a real camera never seen: each
# real camera in turn is the new one, the model trained on the other
# camera's crops alone (as scripts/train_shipped_model.sh trains its
# zero-shot ones, in the same work folder) and with the crops of FRAMES
# varied lots added (make_demo_lot --varied, default 250 lots: about 3,000
# crops). Each scored zero-shot, then after step 3 without a label (the
# camera's unlabelled crops guessed by the AGREEING of the RUNS models that
# agree most, default half, each model trained further on them). RUNS runs
# (default 8), mean and spread.
#   bench/varied_lots.sh [RUNS] [FRAMES] [AGREEING]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs="${1:-8}"
frames="${2:-250}"
agreeing="${3:-$(((runs + 1) / 2))}"
keep_together=1
build="${BUILD_DIR:-$root/build}"
source "$root/scripts/real_cameras.sh"
real_cameras_here || { echo "skipped"; exit 0; }
real_cameras_work_folder

lots="varied_lots_$frames"
[ -s "$lots/train_images_dlib.txt" ] ||
  "$build/tools/make_demo_lot" "$lots" --varied "$frames" --seed 31 >/dev/null
sed "s#^#$PWD/$lots/#" "$lots/train_images_dlib.txt" >"$lots.txt"
for camera in pklot cnr; do cat "${camera}_train.txt" "$lots.txt" >"${camera}_$lots.txt"; done
for run in $(seq 1 "$runs"); do
  train "only_pklot_$run" pklot_train.txt "$run"
  train "only_cnr_$run" cnr_train.txt "$run"
  train "pklot_${lots}_$run" "pklot_$lots.txt" "$run"
  train "cnr_${lots}_$run" "cnr_$lots.txt" "$run"
done
adapt_together "pklot_together_${keep_together}_${runs}_$agreeing" pklot_train.txt only_cnr
adapt_together "cnr_together_${keep_together}_${runs}_$agreeing" cnr_train.txt only_pklot
adapt_together "pklot_together_${lots}_${runs}_$agreeing" pklot_train.txt "cnr_$lots"
adapt_together "cnr_together_${lots}_${runs}_$agreeing" cnr_train.txt "pklot_$lots"

{
  echo "| the other camera's crops | PKLot PUCPR left out: zero-shot | after step 3 | CNRPark A left out: zero-shot | after step 3 |"
  echo "|---|---|---|---|---|"
  echo "| as they are | $(scores only_cnr pklot_eval.txt) | $(scores "pklot_together_${keep_together}_${runs}_$agreeing" pklot_eval.txt) | $(scores only_pklot cnr_eval.txt) | $(scores "cnr_together_${keep_together}_${runs}_$agreeing" cnr_eval.txt) |"
  echo "| and $(wc -l <"$lots.txt") crops of $frames varied lots | $(scores "cnr_$lots" pklot_eval.txt) | $(scores "pklot_together_${lots}_${runs}_$agreeing" pklot_eval.txt) | $(scores "pklot_$lots" cnr_eval.txt) | $(scores "cnr_together_${lots}_${runs}_$agreeing" cnr_eval.txt) |"
} | tee "varied_lots_table.txt"
