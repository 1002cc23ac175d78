#!/usr/bin/env bash
# Adapting to a new camera with nothing but what ships and six labelled
# frames of that camera: the base crops a user does not have are not used.
# Each real camera in turn is the new one, the starting models trained on
# the other alone (as scripts/train_shipped_model.sh trains its zero-shot
# ones, in the same work folder, so they are shared): CNRPark A from
# PKLot PUCPR's training crops, PKLot PUCPR from CNRPark A's frames before
# 13:00. Six frames spread over the new camera's frames in time are
# labelled; the other frames' spaces are the evaluation. Each case is RUNS
# runs (default 3), run N starting from model N with its crops listed in
# the order seed N gives; mean and spread printed.
#   bench/adapt_without_base.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs="${1:-3}"
build="${BUILD_DIR:-$root/build}"
source "$root/scripts/real_cameras.sh"
real_cameras_here || { echo "skipped"; exit 0; }
real_cameras_work_folder

# adapt CAMERA ALL FRAME_SED BASE START: CAMERA's crops (list ALL) grouped
# into frames by FRAME_SED; BASE the other camera's training list, START
# the prefix of the models trained on it.
adapt() {
  local camera="$1" all="$2" frame_sed="$3" base="$4" start="$5"
  six_labelled "$camera" "$all" "$frame_sed"
  local count; count=$(wc -l <"${camera}_frames.txt")
  for _ in $(seq 10); do cat "${camera}_few.txt"; done >"${camera}_few_repeated.txt"
  cat "$base" "${camera}_few_repeated.txt" >"${camera}_with_base.txt"
  for run in $(seq 1 "$runs"); do
    train "${start}_$run" "$base" "$run"
    train "${camera}_with_base_$run" "${camera}_with_base.txt" "$run"
    train "${camera}_own_repeated_$run" "${camera}_few_repeated.txt" "$run" "${start}_$run.dat"
    train "${camera}_own_augmented_$run" "${camera}_few_augmented.txt" "$run" "${start}_$run.dat"
  done
  # Six frames picked as parking_label --pick picks them, by each run's
  # zero-shot model; scored, with the six spread evenly, on the frames in
  # neither six.
  local crop_frames="${camera}_crop_frames.txt"
  sed "$frame_sed" "$all" >"$crop_frames"
  for run in $(seq 1 "$runs"); do
    local picked="${camera}_picked_frames_$run.txt"
    if [ ! -s "$picked" ]; then
      # Crops in time order, frame by frame, as pick_frames wants them.
      paste -d' ' "$crop_frames" <("$build/tools/score_crops" --margins "${start}_$run.dat" "$all") |
        sort -s -k1,1 >"${camera}_margins_$run.txt"
      "$build/tools/pick_frames" 6 "${camera}_margins_$run.txt" | awk '{ print $1 }' >"$picked"
    fi
    grep -F -f <(sed 's/$/_/' "$picked") "$all" >"${camera}_picked_few_$run.txt"
    for _ in $(seq 10); do cat "${camera}_picked_few_$run.txt"; done >"${camera}_picked_repeated_$run.txt"
    train "${camera}_picked_repeated_$run" "${camera}_picked_repeated_$run.txt" "$run" "${start}_$run.dat"
    grep -v -F -f <(sed 's/$/_/' "$picked" "${camera}_labelled_frames.txt") "$all" \
      >"${camera}_pick_eval_$run.txt"
  done
  row() {  # row CASE MODEL_PREFIX CROPS [EVAL_PREFIX]: EVAL_PREFIX_N.txt scores run N
    echo "| $1 | $3 | $(for r in $(seq 1 "$runs"); do
      local eval="${camera}_few_eval.txt"
      [ -z "${4:-}" ] || eval="$4_$r.txt"
      score "$2_$r.dat" "$eval"; done | stats) |"
  }
  echo "$camera: labelled frames $(tr '\n' ' ' <"${camera}_labelled_frames.txt")($(wc -l <"${camera}_few.txt") crops);"
  echo "evaluation $(wc -l <"${camera}_few_eval.txt") crops of $((count - 6)) frames; $runs runs each."
  echo
  echo "| case | training crops | accuracy on $camera |"
  echo "|---|---|---|"
  row "zero-shot: the other camera only" "$start" "$(wc -l <"$base")"
  row "with the base: the other camera's crops and the labelled ones ten times, trained afresh" "${camera}_with_base" "$(wc -l <"${camera}_with_base.txt")"
  row "without the base: the zero-shot model trained further on the labelled crops ten times" "${camera}_own_repeated" "$(wc -l <"${camera}_few_repeated.txt")"
  row "without the base: the same on the labelled crops and nine variations of each" "${camera}_own_augmented" "$(wc -l <"${camera}_few_augmented.txt")"
  echo
  echo "Which six frames, scored on the frames in neither six:"
  echo
  echo "| six frames | accuracy on $camera |"
  echo "|---|---|"
  row "spread evenly over time" "${camera}_own_repeated" "-" "${camera}_pick_eval" | cut -d'|' -f1,2,4,5
  row "picked: the least sure of each stretch of time (parking_label --pick 6)" "${camera}_picked_repeated" "-" "${camera}_pick_eval" | cut -d'|' -f1,2,4,5
  echo "Picked: $(cat "${camera}"_picked_frames_*.txt | tr '\n' ' ')"
  echo
}

{
  # CNRPark names its crops YYYYMMDD_HHMM_<slot>.jpg, the cut PKLot frames
  # <frame>_s<space>.png.
  adapt cnr cnr_all.txt 's#.*/\([0-9]*_[0-9]*\)_[^/]*$#\1#' pklot_train.txt only_pklot
  adapt pklot pklot_eval.txt 's#.*/\(.*\)_s[0-9]*\.png$#\1#' cnr_train.txt only_cnr
} | tee adapt_table.txt
