#!/usr/bin/env bash
# Whether the demo generator's views, mixed into the training crops, help
# on a real camera left out: each real camera in turn is the new one, the
# model trained on the other camera alone (zero-shot, as
# scripts/train_shipped_model.sh trains it, in the same work folder) or on
# the other camera and the demo lot's crops of both its views. Three runs
# each (RUNS), mean and spread; scored on the same held-out spaces as the
# shipped model's figures.
#   bench/demo_in_training.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs="${1:-3}"
build="${BUILD_DIR:-$root/build}"
source "$root/scripts/real_cameras.sh"
real_cameras_here || { echo "skipped"; exit 0; }
real_cameras_work_folder

# The demo lot: 18 frames of each view, other seeds than the tests'.
: >demo_train.txt
for view in 1 2; do
  lot="demo_view_$view"
  [ -s "$lot/train_images_dlib.txt" ] ||
    "$build/tools/make_demo_lot" "$lot" --seed $((20 + view)) --view "$view" --train-frames 18 \
      --test-frames 0 >/dev/null
  sed "s#^#$PWD/$lot/#" "$lot/train_images_dlib.txt" >>demo_train.txt
done
cat pklot_train.txt demo_train.txt >pklot_demo.txt
cat cnr_train.txt demo_train.txt >cnr_demo.txt

scores() {  # scores PREFIX EVAL: the runs' accuracies on EVAL, summed up
  for r in $(seq 1 "$runs"); do score "$1_$r.dat" "$2"; done | stats
}
for run in $(seq 1 "$runs"); do
  train "only_pklot_$run" pklot_train.txt "$run"
  train "only_cnr_$run" cnr_train.txt "$run"
  train "pklot_demo_$run" pklot_demo.txt "$run"
  train "cnr_demo_$run" cnr_demo.txt "$run"
done
{
  echo "| camera left out | the other camera only | the other camera and $(wc -l <demo_train.txt) demo crops |"
  echo "|---|---|---|"
  echo "| PKLot PUCPR | $(scores only_cnr pklot_eval.txt) | $(scores cnr_demo pklot_eval.txt) |"
  echo "| CNRPark A | $(scores only_pklot cnr_eval.txt) | $(scores pklot_demo cnr_eval.txt) |"
} | tee demo_table.txt
