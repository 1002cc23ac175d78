#!/usr/bin/env bash
# A camera with trees over its spaces, as its own row: the generator's demo
# camera (view 1) and the same frames with tree crowns between the camera
# and the cars (view 4; a car under a crown is still occupied), scored with
# a model that saw neither. The frames are the same but for the trees (the
# same seeds), so the gap between the rows is the trees' alone. Per space
# too: the share right under the trees, so that the spaces a camera cannot
# read show.
#   foliage_camera.sh BUILD_DIR [MODEL] [FRAMES]
# MODEL defaults to the shipped models/general.dat; FRAMES to 60.
set -euo pipefail
build=$(cd "$1" && pwd)
model="${2:-$(dirname "$0")/../models/general.dat}"
frames="${3:-60}"
model=$(cd "$(dirname "$model")" && pwd)/$(basename "$model")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

for view in 1 4; do
  "$build/tools/make_demo_lot" "view$view" --seed 11 --view "$view" --train-frames 1 \
    --test-frames "$frames" >/dev/null
  "$build/tools/cut_crops" "view$view" "crops$view" >/dev/null
  find "$PWD/crops$view" -name '*.png' | sort >"list$view.txt"
  "$build/tools/score_crops" --margins "$model" "list$view.txt" >"margins$view.txt"
  case $view in
    1) row="demo camera" ;;
    4) row="demo camera under trees" ;;
  esac
  # The crops are named FRAME_sSPACE.png (cut_crops).
  paste -d' ' "list$view.txt" "margins$view.txt" | awk -v row="$row" -v spaces="spaces$view.txt" '
    { full = ($1 ~ /\/full\//); said = ($2 > 0); n++
      right += (said == full); missed += (full && !said); wrong += (!full && said)
      match($1, /_s[0-9]+\.png$/); sp = substr($1, RSTART + 2, RLENGTH - 6) + 0
      seen[sp]++; ok[sp] += (said == full) }
    END {
      printf "%-24s %.4f of %d space-frames (%d cars missed, %d free called occupied)\n",
             row, right / n, n, missed, wrong
      for (s in seen) printf "%d %.4f\n", s, ok[s] / seen[s] >spaces
    }'
done
# The spaces the trees cost most: the same frames, the share right falling
# by more than 0.15.
join <(sort -k1,1 spaces1.txt) <(sort -k1,1 spaces4.txt) | sort -n |
  awk '$2 - $3 > 0.15 { list = list sprintf(" %d (%.2f to %.2f)", $1, $2, $3); n++ }
       END { printf "spaces the trees cost most: %d:%s\n", n, list }'
