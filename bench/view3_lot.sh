# Sourced by the benches of parking_adapt on a camera of the generator's
# that the shipped models never saw: the demo's third view (40 spaces), a
# day of 62 frames kept, six spread over it labelled. Needs $build.

# lot SEED: in view3_SEED, the day's frames, the six labelled and the 56
# to score on (cut as crops, listed in eval.txt).
lot() {
  local seed="$1" dir="view3_$1" n
  [ -s "$dir/eval.txt" ] && return 0
  rm -rf "$dir"
  "$build/tools/make_demo_lot" "$dir" --view 3 --seed "$seed" --train-frames 1 --test-frames 62 >/dev/null
  (
    cd "$dir"
    mkdir kept && cp frames/test_*.png kept/
    : >labelled_frames.txt && : >labelled_truth.txt && : >eval_frames.txt && : >eval_truth.txt
    for n in $(seq 62); do
      case " 1 13 25 37 49 62 " in
        *" $n "*) list=labelled_frames.txt truth=labelled_truth.txt ;;
        *) list=eval_frames.txt truth=eval_truth.txt ;;
      esac
      printf 'frames/test_%03d.png\n' "$n" >>"$list"
      sed -n "$(((n - 1) * 40 + 1)),$((n * 40))p" groundtruth.txt >>"$truth"
    done
    "$build/tools/cut_crops" . eval --list eval_frames.txt --labels eval_truth.txt >/dev/null
    find "$PWD/eval" -name '*.png' | sort >eval.txt
  )
}

