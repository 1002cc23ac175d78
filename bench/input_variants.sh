#!/usr/bin/env bash
# Other inputs and a wider network, on a real camera left out: each real
# camera in turn is the new one, the network trained on the other camera's
# crops as the program trains it (gray), and with the same settings fed
# colour, a gray patch with its histogram equalised or a gray patch brought
# to one mean and spread, or a stack with twice the filters
# (bench/input_trial), the crops in the same orders; and the gray runs
# together, their margins averaged. RUNS runs each (8 by default: colour
# collapses now and then), mean and spread, scored on the same held-out spaces as the
# shipped model's figures (the PKLot frames' spaces cut in colour by the
# same warps for the colour runs).
#   bench/input_variants.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs="${1:-8}"
build="${BUILD_DIR:-$root/build}"
source "$root/scripts/real_cameras.sh"
real_cameras_here || { echo "skipped"; exit 0; }
real_cameras_work_folder

[ -d pklot_eval_colour ] || "$build/tools/cut_crops" "$pklot/eval" pklot_eval_colour --colour >/dev/null
find "$PWD/pklot_eval_colour" -name '*.png' | sort >pklot_eval_colour.txt
modes=(colour equalised standardised wide)

# trial MODE NAME LIST SEED EVAL: one run, its accuracy kept in NAME.score.
trial() {
  local mode="$1" name="$2" list="$3" seed="$4" eval="$5"
  [ -s "$name.score" ] && return 0
  shuf --random-source=<(yes "$seed") "$list" >"$name.list"
  "$build/bench/input_trial" "$mode" "$name.list" "$eval" >"$name.log" 2>&1
  awk -v m="$mode" '$1 == m { print $2 }' "$name.log" >"$name.score"
}
eval_of() {  # eval_of MODE CAMERA: the list a mode scores on that camera
  if [ "$1" = colour ] && [ "$2" = pklot ]; then echo pklot_eval_colour.txt; else echo "$2_eval.txt"; fi
}
for run in $(seq 1 "$runs"); do
  train "only_cnr_$run" cnr_train.txt "$run" &
  train "only_pklot_$run" pklot_train.txt "$run"
  wait
  for mode in "${modes[@]}"; do
    # Two at a time: each trains on one thread.
    trial "$mode" "${mode}_only_cnr_$run" cnr_train.txt "$run" "$(eval_of "$mode" pklot)" &
    trial "$mode" "${mode}_only_pklot_$run" pklot_train.txt "$run" "$(eval_of "$mode" cnr)"
    wait
  done
done
gray() { for r in $(seq 1 "$runs"); do score "$1_$r.dat" "$2"; done | stats; }
# ensemble PREFIX EVAL: the share right when the runs' occupied margins are
# averaged, as if the monitor ran every one of them on each space.
ensemble() {
  local r margins=()
  for r in $(seq 1 "$runs"); do
    "$build/tools/score_crops" --margins "$1_$r.dat" "$2" >"$1_$r.margins"
    margins+=("$1_$r.margins")
  done
  awk '{ print (index($0, "/full/") > 0) }' "$2" | paste -d' ' - "${margins[@]}" |
    awk '{ s = 0; for (i = 2; i <= NF; ++i) s += $i; right += (s > 0) == ($1 == 1) }
         END { printf "%.3f", right / NR }'
}
trials() { for r in $(seq 1 "$runs"); do cat "$1_$r.score"; done | stats; }
{
  echo "| the network | PKLot PUCPR left out | CNRPark A left out |"
  echo "|---|---|---|"
  echo "| the program's: gray | $(gray only_cnr pklot_eval.txt) | $(gray only_pklot cnr_eval.txt) |"
  echo "| the program's, the $runs runs together (their margins averaged) | $(ensemble only_cnr pklot_eval.txt) | $(ensemble only_pklot cnr_eval.txt) |"
  for mode in "${modes[@]}"; do
    case "$mode" in
      colour) what="reading colour" ;;
      equalised) what="gray, histogram equalised" ;;
      standardised) what="gray, each patch to one mean and spread" ;;
      wide) what="gray, twice the filters" ;;
    esac
    echo "| $what | $(trials "${mode}_only_cnr") | $(trials "${mode}_only_pklot") |"
  done
} | tee input_table.txt
