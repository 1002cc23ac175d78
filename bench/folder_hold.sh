#!/usr/bin/env bash
# The held states of a real camera's frames hours apart, watched as a folder:
# the PKLot PUCPR evaluation frames (62, named by their times) through
# parking_monitor with every default (the shipped model, the default hold),
# then with --hold 1 and --hold 3, each scored against the truth. Takes
# about half a minute; not run by CI.
#   bench/folder_hold.sh [PKLOT_DIR]   (default: ../shared/data/pklot-pucpr)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
data=$(cd "${1:-$root/../shared/data/pklot-pucpr}" && pwd)
"$root/scripts/setup.sh" >/dev/null
build="${BUILD_DIR:-$root/build}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$data/eval/parking_map.txt" .
ln -s "$data/eval/frames" frames
# The truth as score_monitor reads it: a row per frame, in the folder's
# order, which is the list's (both by time).
spaces=$(head -n 1 parking_map.txt)
awk -v n="$spaces" 'BEGIN { printf "frame"; for (i = 1; i <= n; i++) printf ",%d", i; print "" }
  { label[NR - 1] = $1 }
  END { for (f = 0; f < NR / n; f++) { printf "%d", f; for (i = 0; i < n; i++) printf ",%d", label[f * n + i]; print "" } }' \
  "$data/eval/groundtruth.txt" >truth.csv

for hold in default 1 3; do
  options=()
  [ "$hold" = default ] || options=(--hold "$hold")
  "$build/src/parking_monitor" --quiet "${options[@]}" --states states.csv --events events.jsonl \
    frames 2>err.txt
  printf '%-8s %s | %s\n' "$hold" "$("$build/tools/score_monitor" truth.csv states.csv | head -n 1)" \
    "$(sed -n 's/^parking_monitor: hold: //p' err.txt)"
done
