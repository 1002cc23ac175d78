#!/usr/bin/env bash
# parking_monitor on a generated time-lapse in which the camera is nudged
# (frame 100), the frames go black (160-189) and then freeze (220-259), with
# an overstay limit: what it says, when, and what it holds elsewhere.
#   conditions.sh MONITOR TRAIN GENERATOR SCORE
monitor="$1" trainer="$2" generator="$3" score="$4"
source "$(dirname "$0")/lib.sh"

make_video_lot "$scratch/lot"
cd "$scratch/lot"
"$generator" "$scratch/moved" --seed 3 --train-frames 1 --test-frames 0 --video moved.mp4 \
  --minutes 0.5 --move 100:6,-4,1.0 --dark 160-189 --frozen 220-259 >/dev/null
check "the lot, its model and the video are made" bash -c '[ -s LeNetTest.dat ] && [ -s moved.mp4 ]'
hold=3

"$monitor" --quiet --hold $hold --view-check 1 --frozen-after 2 --overstay 0.2 \
  --events events.jsonl --states states.csv --utilisation use.csv moved.mp4 2>err.txt
check "exit 0" [ $? -eq 0 ]
cat err.txt
check "no reference image: the first frame stands in, and that is said" \
  grep -q 'has no reference image "parking_map.reference.png"' err.txt
check "every event names its kind and is JSON" bash -c '
  [ "$(jq -s "map(.event) | unique | sort" events.jsonl | tr -d " \n")" = \
    "[\"change\",\"frame_dark\",\"frame_frozen\",\"overstay\",\"recovered\",\"view_adjusted\"]" ]'
events_of() { jq -c "select(.event == \"$1\")" events.jsonl; }

# A later check may refine the first estimate by a pixel or two.
nudge_found() {  # nudge_found EVENTS
  jq -s -e "map(select(.event == \"view_adjusted\")) | length >= 1 and length <= 2 and
    (.[0] | .frame >= 100 and .frame <= 110 and (.angle_deg + 1.0 | fabs) < 0.2 and .largest_px < 20)" \
    "$1" >/dev/null
}
check "the nudge is followed within a second, by about a degree" nudge_found events.jsonl
check "the dark stretch: said once at its first frame, its end at the next good one" bash -c '
  [ "$(jq -c "select(.event == \"frame_dark\" or .condition == \"frame_dark\") | [.event, .frame]" \
      events.jsonl | tr -d "\n")" = "[\"frame_dark\",160][\"recovered\",190]" ]'
# A frozen picture behind an encoder changes a little at each keyframe, so
# it counts as live again only once it has changed four frames in a row.
check "the frozen stretch: said once, two seconds after the picture stopped, its end when it moves" bash -c '
  jq -s -e "(map(select(.event == \"frame_frozen\")) | length == 1 and .[0].frame >= 240 and .[0].frame <= 255)
    and (map(select(.condition == \"frame_frozen\")) | length == 1 and .[0].frame >= 260 and .[0].frame <= 263)" events.jsonl >/dev/null'
check "while dark every space is unknown in the CSV" bash -c '
  awk -F, "\$1 >= 160 && \$1 <= 189 { n++; if (\$6 != 56) bad++; for (i = 7; i <= NF; i++) if (\$i != \"?\") bad++ }
    END { exit !(n == 30 && bad == 0) }" states.csv'
check "every space goes unknown when it gets dark, and comes back after the hold" bash -c '
  [ "$(jq -s "map(select(.event == \"change\" and .state == \"unknown\" and .frame == 160)) | length" events.jsonl)" -eq 56 ] &&
  [ "$(jq -s "map(select(.event == \"change\" and .previous == \"unknown\" and .frame == 189 + $1)) | length" events.jsonl)" -eq 56 ]' _ $hold
check "the summary counts the frames with every space unknown" grep -Eq "\(([4-7][0-9]) with every space unknown\)" err.txt

# Held states as right after the nudge as before it (the unknown stretches
# and the hold after them left out).
stretch() {  # stretch FIRST LAST: accuracy of the held states in those frames
  awk -F, -v a="$1" -v b="$2" 'NR == 1 || ($1 >= a && $1 <= b)' states.csv >part.csv
  "$score" moved_truth.csv part.csv | awk '/^held accuracy/ { print $3 }'
}
before=$(stretch 10 99) after=$(stretch 101 159)
later=$(stretch 195 219) last=$(stretch 265 299)
echo "held accuracy: before the nudge $before, after it $after, after the dark $later, after the freeze $last"
check "held states after the nudge as right as before it" \
  awk -v b="$before" -v a="$after" -v c="$later" -v d="$last" \
  'BEGIN { exit !(b >= 0.9 && a >= b - 0.02 && c >= b - 0.02 && d >= b - 0.02) }'

# Overstays: once per stay, when it passes 12 s (120 frames at 10 a second),
# never for a stay that ended sooner; a stay is counted from its change to
# occupied, or from coming back out of unknown.
check "overstays come once per stay, on time, and for every long stay" bash -c '
  jq -r "[.event, .frame, .space, .state // \"\", .occupied_s // \"\"] | @tsv" events.jsonl |
    awk -F"\t" "
      \$1 == \"change\" && \$4 == \"occupied\" { start[\$3] = \$2 }
      \$1 == \"change\" && \$4 == \"unknown\" { delete start[\$3] }
      \$1 == \"change\" && \$4 == \"free\" {
        if ((\$3 in start) && \$2 - start[\$3] > 120 && !told[\$3]) missing++
        if (\$5 != \"\" && (\$3 in start) && (\$5 - (\$2 - start[\$3]) / 10) ^ 2 > 0.02) wrong++
        told[\$3] = 0; delete start[\$3] }
      \$1 == \"overstay\" {
        if (told[\$3]) twice++
        if (!(\$3 in start) || \$2 - start[\$3] != 120) early++
        told[\$3] = 1; n++ }
      END { for (s in start) if (299 - start[s] > 120 && !told[s]) missing++
            printf \"%d overstays; %d twice, %d off time, %d missing, %d wrong stays\n\", n, twice, early, missing, wrong
            exit !(n > 0 && twice + early + missing + wrong == 0) }"'
check "the utilisation file has every space and the lot" bash -c '
  [ "$(head -1 use.csv)" = "space,occupied_share,stays,mean_stay_s" ] && [ "$(wc -l <use.csv)" -eq 58 ] &&
  awk -F, "NR > 1 && (\$2 < 0 || \$2 > 1) { bad++ } END { exit bad > 0 }" use.csv &&
  tail -1 use.csv | grep -q "^lot,"'

# With the map's reference image (as the editor saves it): no note, and the
# nudge is found the same way; a reference that is not an image is refused.
ffmpeg -v error -i moved.mp4 -frames:v 1 parking_map.reference.png
"$monitor" --quiet --view-check 1 --events ref.jsonl moved.mp4 2>err.txt
check "with a reference image: no note" bash -c '! grep -q "no reference image" err.txt'
check "with a reference image: the nudge found" nudge_found ref.jsonl
echo "not an image" >parking_map.reference.png
"$monitor" --quiet --events broken.jsonl moved.mp4 2>err.txt
status=$?
check "a broken reference image: status 1, one line naming it" bash -c '
  [ $1 -eq 1 ] && [ "$(wc -l <err.txt)" -eq 1 ] && grep -q "reference image \"parking_map.reference.png\"" err.txt' _ $status

# Moved too far: the view is lost, every space unknown until it returns.
"$generator" far --seed 3 --train-frames 1 --test-frames 0 --video far.mp4 --minutes 0.1 \
  --move 30:40,25,0 >/dev/null
rm -f parking_map.reference.png
"$monitor" --quiet --view-check 1 --states far.csv --events far.jsonl far.mp4 2>err.txt
check "a move past --view-follow: view_lost once, every space unknown after it" bash -c '
  [ "$(jq -s "map(select(.event == \"view_lost\")) | length" far.jsonl)" -eq 1 ] &&
  awk -F, "NR > 1 && \$1 >= 40 && \$6 != 56 { bad++ } END { exit bad > 0 }" far.csv'

finish
