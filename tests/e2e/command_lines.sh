#!/usr/bin/env bash
# Every program answers alike: --help prints its usage on standard output
# with status 0, --version its name and version; an unknown option is one
# "error: ..." line and a pointer to --help on stderr, status 2; a run that
# fails is one "error: ..." line, status 1.
#   command_lines.sh PROGRAM...
source "$(dirname "$0")/lib.sh"
cd "$scratch"

for program in "$@"; do
  name=$(basename "$program")
  "$program" --help >help.txt 2>help_err.txt
  status=$?
  check "$name --help: status 0, the usage on standard output, nothing on stderr" \
    bash -c '[ "$1" -eq 0 ] && head -n 1 help.txt | grep -q "^usage: $2" && [ ! -s help_err.txt ]' \
    _ "$status" "$name"
  "$program" --version >version.txt 2>version_err.txt
  status=$?
  check "$name --version: status 0, its name and version on standard output" \
    bash -c '[ "$1" -eq 0 ] && grep -Eqx "$2 [0-9]+\.[0-9]+\.[0-9]+" version.txt && [ ! -s version_err.txt ]' \
    _ "$status" "$name"
  case "$name" in
    parking_occupancy | parking_train | parking_monitor | parking_map_editor | parking_label | \
      cut_crops | make_train_list | augment_crops | guess_crops | parking_report | parking_adapt)
      page="$(dirname "$(dirname "$program")")/man/$name.1.gz"
      check "$name has a man page made from its --help" bash -c '
        man -l "$1" 2>/dev/null | col -b >page.txt && grep -q "^NAME" page.txt &&
        grep -Eq "usage: +$2" page.txt' _ "$page" "$name"
      ;;
  esac
  "$program" --no-such-option >out.txt 2>err.txt </dev/null
  status=$?
  check "$name --no-such-option: status 2, one error line naming it, then where the usage is" \
    bash -c '[ "$1" -eq 2 ] && [ ! -s out.txt ] && head -n 1 err.txt | grep -q "^error: .*--no-such-option" &&
      [ "$(sed -n 2p err.txt)" = "(see $2 --help)" ] && [ "$(wc -l <err.txt)" -eq 2 ]' _ "$status" "$name"
done

# A failure that is not a usage mistake: one line, status 1.
for program in "$@"; do
  name=$(basename "$program")
  case "$name" in
    score_crops) args=(no_model.dat no_list.txt) ;;
    score_monitor) args=(no_truth.csv no_states.csv) ;;
    cut_crops) args=(no_folder out) ;;
    make_train_list) args=(no_folder) ;;
    augment_crops) args=(no_list.txt out) ;;
    guess_crops) args=(no_model.dat no_list.txt out) ;;
    parking_train) args=(--list no_list.txt) ;;
    parking_monitor) args=(--map no_map.txt no_video.mp4) ;;
    parking_report) args=(--events no_events.jsonl --out report) ;;
    parking_adapt) args=(--model no_model.dat) ;;
    *) continue ;;
  esac
  "$program" "${args[@]}" >out.txt 2>err.txt </dev/null
  status=$?
  check "$name on missing files: status 1, one error line" \
    bash -c '[ "$1" -eq 1 ] && [ "$(wc -l <err.txt)" -eq 1 ] && grep -q "^error: " err.txt' _ "$status"
done
# A slower rate for the features is for a model trained further only.
for program in "$@"; do
  [ "$(basename "$program")" = parking_train ] || continue
  "$program" --list no_list.txt --features-rate 0.1 >out.txt 2>err.txt </dev/null
  status=$?
  check "parking_train --features-rate without --start-from: a usage mistake, status 2" \
    bash -c '[ "$1" -eq 2 ] && head -n 1 err.txt | grep -q "^error: --features-rate needs --start-from"' \
      _ "$status"
done
# The training from labelled frames reads every labelled frame before its
# long stages: a missing one, here the frame held out to score on, is an
# error at once, not after the guessing and a training.
for program in "$@"; do
  case "$(basename "$program")" in
    make_demo_lot) generator="$program" ;;
    parking_adapt) adapt="$program" ;;
  esac
done
"$generator" "$scratch/view_video" --view 3 --video "$scratch/view.mp4" >out.txt 2>err.txt
status=$?
check "make_demo_lot --view 3 --video: a usage mistake, status 2, nothing written" \
  bash -c '[ "$1" -eq 2 ] && head -n 1 err.txt | grep -q "^error: --video makes a time-lapse of view 1" &&
    [ ! -e "$2/view_video" ] && [ ! -e "$2/view.mp4" ]' _ "$status" "$scratch"
"$generator" "$scratch/adapt_lot" --seed 7 --train-frames 1 --test-frames 1 >/dev/null
cd "$scratch/adapt_lot"
mkdir kept && cp frames/test_001.png kept/
printf 'frames/test_001.png\nframes/no_such_frame.png\n' >labelled_frames.txt
cat groundtruth.txt groundtruth.txt >labelled_truth.txt
"$adapt" --model "$(dirname "$0")/../../models/general.dat" >out.txt 2>err.txt
status=$?
check "parking_adapt with a labelled frame missing: status 1 at once, naming it" \
  bash -c '[ "$1" -eq 1 ] && grep -q "^error: .*no_such_frame.png" err.txt && ! grep -q "^stage" out.txt' \
  _ "$status"
finish
