#!/usr/bin/env bash
# The map page's road on a real camera the models never saw, as a person
# takes it: six frames picked by the page's rule from the camera's frames
# with the model in force, labelled (here from the camera's truth), and
# parking_adapt run on them as the page's Train runs it; the new model and
# the one in force scored on the frames nobody labelled, state by state,
# and whether the check advised the new one. Each real camera in turn is
# the new one; the model in force is one of the shipped recipe that never
# saw it (seeds 9 to 8 + RUNS), the guessers eight more (seeds 1 to 8), as
# models/guessers/ are to the general model.
# - PKLot PUCPR: its 62 evaluation frames (13 days), 56 spaces.
# - CNRPark A: its 121 frames of one day, 08:05 to 18:05, each put together
#   from the moment's 51 patches (7 across, 10 px apart; ImageMagick), a
#   map of 51 squares.
#   bench/page_road.sh [RUNS] [VARIANT...]
# A VARIANT is a name and parking_adapt's options, "name:--opt v --opt v"
# (default: the road as it ships, and without rehearsal or balance).
# OLD_BUILD=DIR adds the road of the build in DIR (its pick_frames and
# parking_adapt), for comparison with a version before, and the roads of
# the variants from its pick_frames (named old_pick_...), where a pick that
# shows few cars tests what the labelled step forgets. Trainings run
# side by side, $JOBS at once (default the processors), each on one thread.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs="${1:-3}"
shift $(($# > 0 ? 1 : 0))
variants=("$@")
[ ${#variants[@]} -gt 0 ] || variants=("ships:" "no_rehearsal:--rehearse 0" "no_balance:--balance no"
  "neither:--rehearse 0 --balance no")
jobs="${JOBS:-$(nproc)}"
build="${BUILD_DIR:-$root/build}"
source "$root/scripts/real_cameras.sh"
real_cameras_here || { echo "skipped"; exit 0; }
real_cameras_work_folder
varied_lots_list

# The starts and the guessers: the recipe's models that never saw a camera.
for s in $(seq 1 $((8 + runs))); do echo "train varied_lots_$s varied_lots.txt $s"; done | side_by_side
for s in $(seq 1 $((8 + runs))); do
  echo "train lots_then_cnr_$s cnr_train.txt $s varied_lots_$s.dat"
  echo "train lots_then_pklot_$s pklot_train.txt $s varied_lots_$s.dat"
done | side_by_side
for camera in pklot cnr; do
  start=$(road_start "$camera")
  mkdir -p "road_${camera}_guessers"
  for s in $(seq 1 8); do ln -sf "$PWD/${start}_$s.dat" "road_${camera}_guessers/"; done
done

# Each camera's frames, map and truth in road_CAMERA/: frames/, map.txt,
# truth.txt (a label a line, frames in name order, spaces in map order).
mkdir -p road_pklot/frames
for f in "$pklot"/eval/frames/*.jpg; do ln -sf "$f" road_pklot/frames/; done
cp "$pklot/eval/parking_map.txt" road_pklot/map.txt
# The truth is listed in test_images.txt's order, which is the names' order.
cp "$pklot/eval/groundtruth.txt" road_pklot/truth.txt
# moment_frame MOMENT: the moment's patches put together as one frame.
moment_frame() {
  local s
  montage $(for s in $(seq 1 51); do ls "$cnr"/*/"${1}_$s.jpg"; done) -tile 7x \
    -geometry '150x150!+5+5' -background '#505050' "road_cnr/frames/$1.jpg"
}
export -f moment_frame
export cnr
if [ ! -s road_cnr/truth.txt ]; then
  mkdir -p road_cnr/frames
  moments=$(find "$cnr/full" "$cnr/empty" -name '*.jpg' -printf '%f\n' | cut -d_ -f1,2 | sort -u)
  echo "$moments" | xargs -P "$jobs" -I{} bash -c 'moment_frame {}'
  {
    echo 51
    for i in $(seq 0 50); do
      x=$((i % 7 * 160 + 5)) y=$((i / 7 * 160 + 5))
      echo "4->$x,$y;$((x + 149)),$y;$((x + 149)),$((y + 149));$x,$((y + 149));"
    done
  } >road_cnr/map.txt
  for m in $moments; do
    for s in $(seq 1 51); do [ -e "$cnr/full/${m}_$s.jpg" ] && echo 1 || echo 0; done
  done >road_cnr/truth.txt.partial
  mv road_cnr/truth.txt.partial road_cnr/truth.txt
fi

# road CAMERA VARIANT RUN TOOLS START OPTIONS...: one person's road in
# road_CAMERA/VARIANT_RUN/ with the programs in TOOLS: the page's pick with
# the model in force START, the labels of the picked frames, parking_adapt;
# the scores in result.txt.
road() {
  local camera="$1" variant="$2" run="$3" tools="$4" start="$5"
  shift 5
  local dir="road_$camera/${variant}_$run"
  [ -s "$dir/result.txt" ] && return 0
  rm -rf "$dir" && mkdir -p "$dir"
  (
    set -euo pipefail
    cd "$dir"
    cp ../map.txt parking_map.txt
    ls "$PWD/../frames/"*.jpg >all_frames.txt
    spaces=$(head -1 parking_map.txt)
    "$build/tools/cut_crops" . crops --list all_frames.txt --labels ../truth.txt >/dev/null
    # Crops frame by frame in time order, spaces in map order, as the page
    # reads them.
    find "$PWD/crops" -name '*.png' | awk -F/ '{ print $NF " " $0 }' | sort | cut -d' ' -f2- >crops.txt
    paste -d' ' <(sed 's#.*/\(.*\)_s[0-9]*\.png$#\1#' crops.txt) \
      <("$build/tools/score_crops" --margins "$start" crops.txt) >margins.txt
    "$tools/pick_frames" 6 margins.txt 2>pick.txt | awk '{ print $1 }' >picked.txt
    : >labelled_frames.txt
    : >labelled_truth.txt
    while read -r frame; do
      local n; n=$(grep -n "/$frame.jpg\$" all_frames.txt | cut -d: -f1)
      grep "/$frame.jpg\$" all_frames.txt >>labelled_frames.txt
      sed -n "$(((n - 1) * spaces + 1)),$((n * spaces))p" ../truth.txt >>labelled_truth.txt
    done <picked.txt
    local t0; t0=$(date +%s.%N)
    "$tools/parking_adapt" --frames ../frames --model "$start" --guessers "../../road_${camera}_guessers" \
      --out new.dat --seed "$run" "$@" >adapt.txt 2>&1
    local seconds; seconds=$(echo "$(date +%s.%N) - $t0" | bc)
    grep -v -F -f <(sed 's/$/_s/' picked.txt) crops.txt >eval.txt
    {
      echo "seconds $seconds"
      echo "before $("$build/tools/score_crops" "$start" eval.txt)"
      echo "after $("$build/tools/score_crops" new.dat eval.txt)"
      if grep -q '^check ' adapt.txt; then
        grep '^check ' adapt.txt | sed 's/^check //' | jq -r '"advised \(.use)"'
      else
        # The version before: its own rule, more right and no more cars missed.
        grep '^score ' adapt.txt | sed 's/[(),/]/ /g' |
          awk '{ print "advised " (($7 > $3 && $9 <= $5) ? "true" : "false") }'
      fi
    } >result.partial
    mv result.partial result.txt
    rm -rf crops
  )
}
export -f road
export build
if [ -n "${OLD_BUILD:-}" ]; then
  mkdir -p road_old_pick
  ln -sf "$OLD_BUILD/tools/pick_frames" road_old_pick/
  ln -sf "$build/tools/parking_adapt" road_old_pick/
fi

{
  for run in $(seq 1 "$runs"); do
    for camera in pklot cnr; do
      start="$PWD/$(road_start "$camera")_$((8 + run)).dat"
      for v in "${variants[@]}"; do
        echo "road $camera ${v%%:*} $run $build/tools $start ${v#*:}"
      done
      if [ -n "${OLD_BUILD:-}" ]; then
        echo "road $camera before $run $OLD_BUILD/tools $start"
        for v in "${variants[@]}"; do
          echo "road $camera old_pick_${v%%:*} $run $PWD/road_old_pick $start ${v#*:}"
        done
      fi
      echo "road $camera unlabelled $run $build/tools $start --labels /dev/null /dev/null"
    done
  done
} | xargs -P "$jobs" -I{} bash -c '{}'

# share WHICH FILE...: the mean and spread of the accuracy on WHICH line,
# overall, occupied and free.
share() {
  local which="$1"
  shift
  local all occ free
  all=$(grep -h "^$which " "$@" | awk '{ print $3 }' | stats)
  occ=$(grep -h "^$which " "$@" | sed 's/[(),]/ /g' | awk '{ print $8 / $10 }' | stats)
  free=$(grep -h "^$which " "$@" | sed 's/[(),]/ /g' | awk '{ print $12 / $14 }' | stats)
  echo "$all | $occ | $free"
}
names=("${variants[@]%%:*}")
[ -z "${OLD_BUILD:-}" ] || names+=(before "${names[@]/#/old_pick_}")
names+=(unlabelled)
{
  for camera in pklot cnr; do
    echo
    echo "$camera: six frames picked by the page's rule, scored on the frames not picked; $runs runs."
    echo
    echo "| road | all | occupied right | free right | advised (runs) | advised and worse | s |"
    echo "|---|---|---|---|---|---|---|"
    echo "| the model in force | $(share before road_$camera/${names[0]}_*/result.txt) | | | |"
    for name in "${names[@]}"; do
      results=(road_$camera/${name}_*/result.txt)
      advised=$(cat "${results[@]}" | { grep -c "^advised true" || true; })
      worse=0
      for r in "${results[@]}"; do
        if grep -q "^advised true" "$r"; then
          b=$(awk '/^before/ { print $3 }' "$r") a=$(awk '/^after/ { print $3 }' "$r")
          [ "$(echo "$a < $b" | bc)" = 1 ] && worse=$((worse + 1))
        fi
      done
      seconds=$(grep -h "^seconds " "${results[@]}" | awk '{ s += $2 } END { printf "%.0f", s / NR }')
      echo "| $name | $(share after "${results[@]}") | $advised | $worse | $seconds |"
    done
  done
} | tee page_road_table.txt
