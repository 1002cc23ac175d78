#!/usr/bin/env bash
# parking_adapt as a user runs it, one model and K as one (--ensemble K), on
# a camera of the generator's that the shipped models never saw: the demo's
# third view (40 spaces), a day of 62 frames kept, six spread over it
# labelled (the last held out by parking_adapt itself), from the shipped
# model and guessers. Scored on the other 56 frames' spaces; SEEDS lots
# (default 3), each case in its own folder, side by side. Mean and spread,
# cars missed and free spaces called occupied (mean per lot), and the
# mean seconds of a run with the others beside it.
#   bench/adapt_generated.sh [SEEDS] [K]     (default 3 and 3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seeds="${1:-3}"
k="${2:-3}"
build="${BUILD_DIR:-$root/build}"
work="${WORK:-$build/adapt_generated}"
source "$root/bench/margin_tally.sh"
mkdir -p "$work"
cd "$work"

source "$root/bench/view3_lot.sh"

# adapt SEED CASE: parking_adapt in a copy of the lot's folder, timed;
# CASE is one or ensemble.
adapt() {
  local seed="$1" case="$2" dir="view3_$1_$2" t0
  [ -e "$dir/done" ] && return 0
  rm -rf "$dir" && cp -r "view3_$seed" "$dir"
  cd "$dir"
  t0=$(date +%s.%N)
  "$build/tools/parking_adapt" --model "$root/models/general.dat" --guessers "$root/models/guessers" \
    --seed "$seed" $([ "$case" = ensemble ] && echo "--ensemble $k") >adapt.txt 2>adapt_err.txt ||
    { echo "parking_adapt failed in $dir: $(tail -n 1 adapt_err.txt)" >&2; return 1; }
  echo "$(date +%s.%N) - $t0" | bc >seconds
  local models=(LeNetTest.new.dat)
  [ "$case" = ensemble ] && models=(LeNetTest.new.ensemble/*.dat)
  local m i=0
  for m in "${models[@]}"; do
    i=$((i + 1))
    "$build/tools/score_crops" --margins "$m" "../view3_$seed/eval.txt" >"margins_$i" || return 1
  done
  touch done
}
export -f adapt
export build root k

for s in $(seq 1 "$seeds"); do lot "$s"; done
for s in $(seq 1 "$seeds"); do
  echo "cd '$work' && adapt $s one"
  echo "cd '$work' && adapt $s ensemble"
done | xargs -P "${JOBS:-$(nproc)}" -I{} bash -c '{}'

seconds() { cat view3_*_"$1"/seconds | awk '{ s += $1 } END { printf "%.0f", s / NR }'; }
{
  echo "| parking_adapt on the demo's third view | share right of the other 56 frames' spaces | s |"
  echo "|---|---|---|"
  for case in one ensemble; do
    label="one model"
    [ "$case" = ensemble ] && label="--ensemble $k"
    echo "| $label | $(for s in $(seq 1 "$seeds"); do
      tally "view3_$s/eval.txt" "view3_${s}_$case"/margins_*
    done | summary) | $(seconds "$case") |"
  done
} | tee adapt_generated_table.txt
