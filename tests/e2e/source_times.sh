#!/usr/bin/env bash
# Every time in the monitor's records is on the source's clock, and its
# times and durations agree with each other whatever the source: a video
# with a recorded creation time, one without, a folder of frames named by
# their times ten minutes apart, one whose names sort otherwise than their
# times, and one with only its files' modification times to go by.
#   source_times.sh MONITOR TRAIN GENERATOR SCORE
monitor="$1" trainer="$2" generator="$3"
source "$(dirname "$0")/lib.sh"
export TZ=UTC

make_video_lot "$scratch/lot"
cd "$scratch/lot"
ffmpeg -v error -i lot.mp4 -c copy -metadata creation_time=2024-05-01T08:00:00Z created.mp4
mkdir -p all named shuffled modified
ffmpeg -v error -i lot.mp4 all/%04d.png
# Frame k (from 0) taken at 08:00 plus k times ten minutes.
start=$(date -u -d 2024-05-01T08:00:00Z +%s)
k=0
for f in $(ls all | sort); do
  at=$((start + 600 * k))
  cp "all/$f" "named/$(date -u -d @$at +%Y-%m-%d_%H_%M_%S).png"
  # Names that sort in the reverse order of the times they carry.
  cp "all/$f" "shuffled/$(printf 'x%04d' $((1000 - k)))_$(date -u -d @$at +%Y-%m-%d_%H_%M_%S).png"
  cp "all/$f" "modified/$f"
  touch -d @$at "modified/$f"
  k=$((k + 1))
done

# seconds since the epoch of an event time ("...T08:10:00.000Z")
times='def secs: (.[0:19] + "Z" | fromdate) + (.[20:23] | tonumber / 1000);'

run() {  # run NAME SOURCE [OPTION...]
  local name="$1" source="$2"
  shift 2
  "$monitor" --quiet --view-check 0 --overstay 25 --events "$name.jsonl" --states "$name.csv" \
    --utilisation "$name.use.csv" "$@" "$source" 2>"$name.err"
}

# A kind's records agree with themselves: a stay's occupied_s is the time
# from its previous_since to the event; an overstay comes once its limit
# has passed since the stay began; the lot's mean stay is the mean of the
# stays ended by change events.
agree() {
  local name="$1"
  jq -e -s "$times"'
    (map(select(.event == "change" and .occupied_s != null)
         | ((.time | secs) - (.previous_since | secs) - .occupied_s) | fabs < 0.06) | all) and
    (map(select(.event == "overstay")
         | ((.time | secs) - (.since | secs) - .occupied_s | fabs < 0.06) and
           (.occupied_s >= .allowed_s)) | all) and
    (map(select(.event == "change" and .occupied_s != null)) | length > 0)' "$name.jsonl" >/dev/null
}

# --- A video with its creation time: times from it, plus the position.
run created created.mp4
check "created: exit 0, and said where its times come from" \
  grep -q 'times of "created.mp4" are its recorded creation time' created.err
check "created: every event's time is the creation time plus its position" \
  jq -e -s "$times"' map(((.time | secs) - 1714550400 - .position_s) | fabs < 0.002) | all' created.jsonl
check "created: the states' times too" bash -c '
  [ "$(tail -n +2 created.csv | awk -F, "NR == 1 { print \$2 }")" = "2024-05-01T08:00:00.000Z" ]'
check "created: stays and overstays agree with the times" agree created

# --- A video without one: this run's start, plus the position; said once.
before=$(date +%s)
run plain lot.mp4
after=$(date +%s)
check "plain: said, once, that it records no creation time" \
  bash -c '[ "$(grep -c "records no creation time; its times are this run.s start plus the position" plain.err)" -eq 1 ]'
check "plain: times are the run's start plus the position" \
  jq -e -s "$times"' map((.time | secs) - .position_s) | (min >= '"$before"' - 1) and (max <= '"$after"' + 1) and (max - min < 0.01)' plain.jsonl
check "plain: stays and overstays agree with the times" agree plain

# --- A folder named by the times, ten minutes apart.
run named named
check "named: said its times come from the names" \
  grep -q 'times of the frames in "named" are the timestamps in their names$' named.err
check "named: each frame's row carries its name's time" bash -c '
  [ "$(tail -n +2 named.csv | cut -d, -f2 | sed "s/\.000Z//; s/[-:T]/_/g" | tr "\n" " ")" = \
    "$(ls named | sed "s/\.png//; s/-/_/g" | tr "\n" " ")" ]'
check "named: stays are minutes long, and agree with the times" bash -c '
  jq -e -s "map(select(.occupied_s != null) | .occupied_s) | min >= 1200" named.jsonl >/dev/null' &&
  check "named: and agree with the times" agree named
check "named: the lot's mean stay is in minutes, not the seconds of the run" \
  awk -F, '$1 == "lot" { exit !($4 >= 1200) }' named.use.csv
# A hold in time: two agreeing frames ten minutes apart are enough for
# --hold-for 600, so it reports changes as soon as --hold 2 does.
run held2 named --hold 2
run held_for named --hold-for 600
check "named: --hold-for 600 follows the frames as --hold 2 does" \
  bash -c 'diff <(jq -c "[.frame, .space, .state]" held2.jsonl) <(jq -c "[.frame, .space, .state]" held_for.jsonl)'

# Frames kept on the source's clock: every 30 minutes of the 25 hours (50),
# the newest 20 on disk, named by their times, pictures of the frame's size.
run kept named --keep-frames kept --keep-every 30 --keep-most 20
check "named: every third frame kept, the newest 20, named by their times" bash -c '
  [ "$(ls kept | wc -l)" -eq 20 ] && [ "$(ls kept | head -n 1)" = 2024-05-01T23-00-00Z.jpg ] &&
  [ "$(ls kept | tail -n 1)" = 2024-05-02T08-30-00Z.jpg ] &&
  [ "$(identify -format "%m %w x %h" kept/2024-05-02T08-30-00Z.jpg)" = "JPEG 960 x 540" ]'

# --- A folder whose names sort otherwise than their times.
run shuffled shuffled
check "shuffled: taken in the order of the names' times, and said" \
  grep -q 'times of the frames in "shuffled" are the timestamps in their names; they are taken in the order of those times, not their names' shuffled.err
check "shuffled: the same states as the named folder, frame by frame" \
  bash -c 'diff <(cut -d, -f2- named.csv) <(cut -d, -f2- shuffled.csv)'
check "shuffled: stays and overstays agree with the times" agree shuffled

# --- A folder with only its files' modification times.
run modified modified
check "modified: said its times are the files' modification times" \
  grep -q "times of the frames in \"modified\" are their files' modification times$" modified.err
check "modified: the same states as the named folder, frame by frame" \
  bash -c 'diff <(cut -d, -f2- named.csv) <(cut -d, -f2- modified.csv)'
check "modified: stays and overstays agree with the times" agree modified

# --- Copied frames all of one moment: warned.
cp -r all copied
run copied copied
check "copied: warned that the frames all have one time" \
  grep -q 'were all modified within a second' copied.err
finish
