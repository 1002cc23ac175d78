#!/usr/bin/env bash
# parking_adapt as the map page's Train runs it, on two processors, with
# each trainer: the demo's third view (bench/view3_lot.sh), from the
# shipped model and guessers, RUNS runs a lot of SEEDS lots (default 3 and
# 1), one run at a time, pinned to processors 0 and 1. The mean wall time
# and share right of the other 56 frames' spaces, with their spread.
#   bench/adapt_engines.sh [RUNS] [SEEDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs="${1:-3}"
seeds="${2:-1}"
build="${BUILD_DIR:-$root/build}"
work="${WORK:-$build/adapt_engines}"
mkdir -p "$work"
cd "$work"
source "$root/bench/view3_lot.sh"

echo "| trainer | parking_adapt on two processors, s | share right |"
echo "|---|---|---|"
for engine in onednn dlib; do
  for s in $(seq 1 "$seeds"); do
    lot "$s"
    for r in $(seq 1 "$runs"); do
      dir="run_${engine}_${s}_$r"
      rm -rf "$dir" && cp -r "view3_$s" "$dir"
      (
        cd "$dir"
        t0=$(date +%s.%N)
        taskset -c 0,1 "$build/tools/parking_adapt" --model "$root/models/general.dat" \
          --guessers "$root/models/guessers" --seed "$r" --engine "$engine" >adapt.txt 2>adapt_err.txt ||
          { echo "parking_adapt failed in $dir: $(tail -n 1 adapt_err.txt)" >&2; exit 1; }
        echo "$(date +%s.%N) - $t0" | bc >seconds
        "$build/tools/score_crops" --margins LeNetTest.new.dat "../view3_$s/eval.txt" >margins
      )
    done
  done
  cat run_"$engine"_*/seconds | awk -v e="$engine" '
    { s[NR] = $1; t += $1 } END {
      lo = hi = s[1]; for (i in s) { if (s[i] < lo) lo = s[i]; if (s[i] > hi) hi = s[i] }
      printf "| %s | %.1f (%.1f to %.1f) ", e, t / NR, lo, hi }'
  for d in run_"$engine"_*/; do
    s="${d#run_"$engine"_}" && s="${s%%_*}"
    paste "$d/margins" "view3_$s/eval.txt" |
      awk '{ n++; right += ($1 > 0) == ($2 ~ /full/) } END { print right / n }'
  done | awk '{ s[NR] = $1; t += $1 } END {
      lo = hi = s[1]; for (i in s) { if (s[i] < lo) lo = s[i]; if (s[i] > hi) hi = s[i] }
      printf "| %.4f (%.4f to %.4f) |\n", t / NR, lo, hi }'
done
