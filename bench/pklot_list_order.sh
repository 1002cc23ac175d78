#!/usr/bin/env bash
# How much the order of the training list matters, on real PKLot data: trains
# the program once on the list that ships with the crops (frame after frame)
# and once on a list made by make_train_list, and prints both accuracies on
# the evaluation frames, plain and with the labels balanced. Takes about five
# minutes on 2 cores; not run by CI.
#   bench/pklot_list_order.sh [PKLOT_DIR]   (default: ../shared/data/pklot-pucpr)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
data=$(cd "${1:-$root/../shared/data/pklot-pucpr}" && pwd)
"$root/scripts/setup.sh" >/dev/null
build="${BUILD_DIR:-$root/build}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$data/eval/parking_map.txt" "$data/eval/test_images.txt" "$data/eval/groundtruth.txt" .
ln -s "$data/eval/frames" frames
ln -s "$data/train/PUCPR" PUCPR

accuracy() {
  "$root/scripts/run_headless.sh" "$build/src/parking_occupancy" >out.txt 2>err.txt
  sed -n 's/^Accuracy //p' out.txt
}

cp "$data/train/train_images_dlib.txt" train_images_dlib.txt
shipped=$(accuracy)
echo "shipped list (frame order):       accuracy $shipped"

"$build/tools/make_train_list" --seed 1 PUCPR >/dev/null
shuffled=$(accuracy)
echo "make_train_list --seed 1 PUCPR:   accuracy $shuffled"

"$build/tools/make_train_list" --seed 1 --balance PUCPR >/dev/null
balanced=$(accuracy)
echo "make_train_list --seed 1 --balance PUCPR: accuracy $balanced"
