#!/usr/bin/env bash
# Test-time flips, a lever for a camera never seen: each crop labelled by
# the mean of the model's margins on it and on its mirror image, against
# the margin on the crop alone.
#   flip_test_time.sh BUILD_DIR LIST MODEL...
# LIST: the left-out camera's crops ("full" in the path is occupied);
# MODEL: starts that never saw that camera (bench/adapt_budget.sh makes
# them). Prints the share right and the misses of each kind, per model.
set -euo pipefail
build="$1" list="$2"
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/full" "$work/empty"
# Mirrored copies, named by their line so that two folders' names never meet.
awk -v w="$work" '{ lab = ($0 ~ /full/) ? "full" : "empty"; print w "/" lab "/" NR ".png" }' \
  "$list" >"$work/flipped.txt"
paste -d" " "$list" "$work/flipped.txt" |
  xargs -n 2 -P "$(nproc)" sh -c 'convert "$0" -flop "$1"'
for model in "$@"; do
  "$build/tools/score_crops" --margins "$model" "$list" >"$work/plain.txt"
  "$build/tools/score_crops" --margins "$model" "$work/flipped.txt" >"$work/mirror.txt"
  paste -d' ' "$list" "$work/plain.txt" "$work/mirror.txt" | awk -v m="$(basename "$model")" '
    { full = ($1 ~ /full/); n++
      a = $2 > 0; b = ($2 + $3) / 2 > 0
      right_a += (a == full); right_b += (b == full)
      missed_a += (full && !a); missed_b += (full && !b)
      false_a += (!full && a); false_b += (!full && b) }
    END { printf "%s: crop alone %.4f (%d cars missed, %d free called occupied); with its mirror %.4f (%d, %d)\n",
          m, right_a / n, missed_a, false_a, right_b / n, missed_b, false_b }'
done
