#!/usr/bin/env bash
# A camera whose picture freezes while its encoder keeps running: the frames
# are the same between keyframes and a few grey levels off at each. Encoded
# for real (H.264 and MPEG-4, a keyframe every 10 and 50 frames, 25 frames a
# second): a live stretch with sensor noise, then the frozen picture from
# 4 s. Frozen must be said within a second of --frozen-after after that; the
# same scene kept live must never be.
#   encoded_freeze.sh MONITOR TRAIN GENERATOR SCORE
monitor="$1" trainer="$2" generator="$3"
source "$(dirname "$0")/lib.sh"

make_video_lot "$scratch/lot"
cd "$scratch/lot"
still=$(ls train/frames/*.png | head -1)
frozen_after=2
for codec in libx264 mpeg4; do
  for keyframes in 10 50; do
    name="${codec}_$keyframes"
    # At a camera's usual quality, which keeps its sensor noise (the
    # encoders' low defaults smooth it away, and a live scene with it).
    quality=(-crf 23)
    [ "$codec" = mpeg4 ] && quality=(-q:v 3)
    ffmpeg -loglevel error -y -loop 1 -i "$still" -filter_complex \
      "[0:v]split[a][b];[a]noise=alls=4:allf=t,trim=duration=4,setpts=PTS-STARTPTS[live];
       [b]trim=duration=6,setpts=PTS-STARTPTS[frozen];[live][frozen]concat=n=2:v=1,format=yuv420p[v]" \
      -map "[v]" -r 25 -c:v "$codec" "${quality[@]}" -g "$keyframes" "frozen_$name.mp4"
    ffmpeg -loglevel error -y -loop 1 -i "$still" -vf "noise=alls=4:allf=t,format=yuv420p" \
      -t 10 -r 25 -c:v "$codec" "${quality[@]}" -g "$keyframes" "live_$name.mp4"
    for kind in frozen live; do
      "$monitor" --quiet --view-check 0 --frozen-after $frozen_after \
        --events "events_${kind}_$name.jsonl" "${kind}_$name.mp4" 2>/dev/null
    done
    check "$name: the frozen picture is said frozen within a second of $frozen_after s" \
      jq -s -e "map(select(.event == \"frame_frozen\")) | length == 1 and
        (.[0].position_s >= 4 + $frozen_after) and (.[0].position_s <= 5 + $frozen_after)" \
      "events_frozen_$name.jsonl"
    check "$name: the live scene is never frozen" \
      jq -s -e 'map(select(.event == "frame_frozen")) | length == 0' "events_live_$name.jsonl"
  done
done
finish
