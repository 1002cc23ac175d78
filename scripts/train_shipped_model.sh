#!/usr/bin/env bash
# Trains the general model that ships in models/general.dat, first on the
# crops of the generator's 250 varied lots, then on the real cameras in
# ../shared/data, and measures it camera by camera, leaving one camera out
# at a time, and the eight guessers beside it. Takes about ten minutes on
# two cores.
#   scripts/train_shipped_model.sh [RUNS]      (RUNS training runs per figure, default 3)
# Data: as scripts/real_cameras.sh splits them, by time.
# Figures: zero-shot (trained on the varied lots and the other camera only,
# scored on this one) and seen (on the lots and both, scored on this
# camera's held-out part),
# each the mean of RUNS runs whose crops are listed in another order, with
# the spread. The shipped model is the seen run whose mean over both
# cameras is the median; models/guessers/ holds eight more runs on both,
# which label a new camera's crops together. Work files go to $WORK
# (default build/shipped_model).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs="${1:-3}"
"$root/scripts/setup.sh" >/dev/null
build="$root/build"
source "$root/scripts/real_cameras.sh"
real_cameras_here >&2 || { echo "the shipped model needs the data in $shared" >&2; exit 1; }
rm -rf "${WORK:-$build/shipped_model}/pklot_eval"  # cut again, by the road as it is now
real_cameras_work_folder
varied_lots_list

cat pklot_train.txt cnr_train.txt >both.txt
: >seen_means.txt
for run in $(seq 1 "$runs"); do
  train_after_lots "lots_then_pklot_$run" pklot_train.txt "$run"
  train_after_lots "lots_then_cnr_$run" cnr_train.txt "$run"
  train_after_lots "lots_then_both_$run" both.txt "$run"
  p=$(score "lots_then_both_$run.dat" pklot_eval.txt) c=$(score "lots_then_both_$run.dat" cnr_eval.txt)
  echo "$run $(awk -v a="$p" -v b="$c" 'BEGIN { print (a + b) / 2 }') $p $c" >>seen_means.txt
done
zero_pklot=$(for r in $(seq 1 "$runs"); do score "lots_then_cnr_$r.dat" pklot_eval.txt; done | stats)
zero_cnr=$(for r in $(seq 1 "$runs"); do score "lots_then_pklot_$r.dat" cnr_eval.txt; done | stats)
seen_pklot=$(awk '{ print $3 }' seen_means.txt | stats)
seen_cnr=$(awk '{ print $4 }' seen_means.txt | stats)
chosen=$(sort -k2,2n seen_means.txt | sed -n "$(((runs + 1) / 2))p" | awk '{ print $1 }')
cp "lots_then_both_$chosen.dat" "$root/models/general.dat"

# The guessers: eight runs on the lots and both cameras, their crops in other orders,
# written compact; together they label a new camera's crops before anyone
# has (guess_crops). Trained side by side.
guessers=8
for run in $(seq 1 "$guessers"); do
  train_after_lots "guesser_lots_$run" both.txt "$run" --compact &
done
wait
# A run that collapsed to one answer would drag every guess toward it.
: >guesser_scores.txt
for run in $(seq 1 "$guessers"); do
  p=$(score "guesser_lots_$run.dat" pklot_eval.txt) c=$(score "guesser_lots_$run.dat" cnr_eval.txt)
  echo "$run $p $c" >>guesser_scores.txt
  if awk -v a="$p" -v b="$c" 'BEGIN { exit !(a < 0.95 || b < 0.95) }'; then
    echo "guesser $run labels only $p of PKLot's and $c of CNRPark's held-out spaces right;" \
      "not shipped" >&2
    exit 1
  fi
done
rm -rf "$root/models/guessers"
mkdir -p "$root/models/guessers"
for run in $(seq 1 "$guessers"); do
  cp "guesser_lots_$run.dat" "$root/models/guessers/general_$run.dat"
done

{
  echo "| camera left out | scored on | zero-shot: trained on the lots and the other camera | seen: on the lots and both |"
  echo "|---|---|---|---|"
  echo "| PKLot PUCPR | $(wc -l <pklot_eval.txt) spaces of the 62 evaluation frames | $zero_pklot | $seen_pklot |"
  echo "| CNRPark A | $(wc -l <cnr_eval.txt) spaces of the frames from 13:00 | $zero_cnr | $seen_cnr |"
  echo
  echo "Mean of $runs runs each (smallest to largest). Shipped: run $chosen of the seen models;"
  echo "its own figures: $(grep "^$chosen " seen_means.txt | awk '{ printf "PKLot %.3f, CNRPark %.3f", $3, $4 }')."
  echo "Trained on $(wc -l <varied_lots.txt) crops of the varied lots, then $(wc -l <pklot_train.txt) PKLot crops and $(wc -l <cnr_train.txt) CNRPark crops."
  echo "$(stat -c %s "$root/models/general.dat") bytes, SHA-256 $(sha256sum "$root/models/general.dat" | cut -d' ' -f1)"
  echo "Guessers: $guessers runs on the lots and both cameras, $(du -cb "$root"/models/guessers/*.dat | tail -n 1 | cut -f1) bytes in all:"
  (cd "$root/models" && sha256sum guessers/*.dat)
} | tee table.txt
