#!/usr/bin/env bash
# What the training crops should be, measured on a real camera left out:
# each real camera in turn is the new one, the model trained on the other
# camera's crops as they are (zero-shot, as scripts/train_shipped_model.sh
# trains it, in the same work folder), with the demo lot's crops of both
# its views added, with a variation of each crop added (augment_crops:
# light, blur, noise, small shifts and turns, mirror images), with a
# shadowed copy of each (augment_crops --shadows: a tree's blotches or a
# building's edge), or with as many crops of one label as of the other. Three runs each (RUNS), mean and
# spread; scored on the same held-out spaces as the shipped model's
# figures.
#   bench/training_variants.sh [RUNS]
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
for camera in pklot cnr; do
  [ -s "${camera}_varied.txt" ] ||
    "$build/tools/augment_crops" "${camera}_train.txt" "${camera}_varied" --copies 1 --seed 2 \
      >"${camera}_varied.txt"
  cat "${camera}_train.txt" "${camera}_varied.txt" >"${camera}_with_varied.txt"
  [ -s "${camera}_shaded.txt" ] ||
    "$build/tools/augment_crops" "${camera}_train.txt" "${camera}_shaded" --copies 1 --seed 3 \
      --shadows >"${camera}_shaded.txt"
  cat "${camera}_train.txt" "${camera}_shaded.txt" >"${camera}_with_shaded.txt"
  # As many of each label ("full" in the path is occupied) as the rarer has.
  n=$(grep -c /full/ "${camera}_train.txt" || true)
  n=$(( n < $(wc -l <"${camera}_train.txt") - n ? n : $(wc -l <"${camera}_train.txt") - n ))
  { grep /full/ "${camera}_train.txt" | shuf -n "$n" --random-source=<(yes 7)
    grep -v /full/ "${camera}_train.txt" | shuf -n "$n" --random-source=<(yes 7); } \
    >"${camera}_balanced.txt"
done

for run in $(seq 1 "$runs"); do
  train "only_pklot_$run" pklot_train.txt "$run"
  train "only_cnr_$run" cnr_train.txt "$run"
  for camera in pklot cnr; do
    train "${camera}_demo_$run" "${camera}_demo.txt" "$run"
    train "${camera}_with_varied_$run" "${camera}_with_varied.txt" "$run"
    train "${camera}_with_shaded_$run" "${camera}_with_shaded.txt" "$run"
    train "${camera}_balanced_$run" "${camera}_balanced.txt" "$run"
  done
done
{
  echo "| the other camera's crops | PKLot PUCPR left out | CNRPark A left out |"
  echo "|---|---|---|"
  echo "| as they are | $(scores only_cnr pklot_eval.txt) | $(scores only_pklot cnr_eval.txt) |"
  echo "| and $(wc -l <demo_train.txt) demo crops | $(scores cnr_demo pklot_eval.txt) | $(scores pklot_demo cnr_eval.txt) |"
  echo "| and a variation of each | $(scores cnr_with_varied pklot_eval.txt) | $(scores pklot_with_varied cnr_eval.txt) |"
  echo "| and a shadowed copy of each | $(scores cnr_with_shaded pklot_eval.txt) | $(scores pklot_with_shaded cnr_eval.txt) |"
  echo "| balanced: as many of one label as of the other | $(scores cnr_balanced pklot_eval.txt) | $(scores pklot_balanced cnr_eval.txt) |"
} | tee variants_table.txt
