#!/usr/bin/env bash
# parking_monitor as a user runs it, on a generated time-lapse of the demo
# lot: from the video file, from a folder of its frames with one broken image,
# and from a live HTTP stream served by ffmpeg on 127.0.0.1 that is stopped
# and started again; then the errors a user will make.
#   monitor.sh MONITOR TRAIN GENERATOR SCORE
monitor="$1" trainer="$2" generator="$3" score="$4"
source "$(dirname "$0")/lib.sh"

make_video_lot "$scratch/lot"
cd "$scratch/lot"
check "parking_train writes a model" [ -s LeNetTest.dat ]
frames=150 hold=3

# --- The video file.
"$monitor" --hold $hold --events events.jsonl --states states.csv --video annotated.mp4 \
  --snapshot snap.jpg lot.mp4 >out.txt 2>err.txt
check "video: exit 0" [ $? -eq 0 ]
check "video: nothing on stdout when events go to a file" [ ! -s out.txt ]
check "video: the summary counts every frame" grep -q "^parking_monitor: $frames frames read, $frames classified (0 with every space unknown), 0 skipped" err.txt
check "video: one CSV row per classified frame, under the header" \
  bash -c '[ "$(wc -l <states.csv)" -eq $((1 + $1)) ] && head -1 states.csv | grep -q "^frame,time,position_s,free,occupied,unknown,1,2,.*,56$"' _ $frames
check "video: every event line is JSON with the fields and types" bash -c '
  jq -e "(.event == \"change\") and (.time | test(\"^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\\\.[0-9]{3}Z$\"))
         and (.frame | type == \"number\") and (.position_s | type == \"number\")
         and (.space >= 1 and .space <= 56) and (.state == \"free\" or .state == \"occupied\")
         and (.previous == null or .previous == \"free\" or .previous == \"occupied\")
         and (.since | type == \"string\") and (.free + .occupied + .unknown == 56)" events.jsonl | grep -qv true && exit 1
  [ "$(jq -s length events.jsonl)" -eq "$(wc -l <events.jsonl)" ]'
check "video: each space first appears with previous null" bash -c '
  [ "$(jq -s "group_by(.space) | map(.[0].previous == null) | all" events.jsonl)" = true ] &&
  [ "$(jq -s "map(.space) | unique | length" events.jsonl)" -eq 56 ]'
check "video: the annotated video has one frame per classified frame" bash -c '
  [ "$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 annotated.mp4)" -eq $1 ]' _ $frames
check "video: the snapshot is an image of the frame's size" bash -c '[ "$(identify -format "%w x %h" snap.jpg)" = "960 x 540" ]'

"$score" lot_truth.csv states.csv >score.txt
cat score.txt
check "video: held states agree with the truth (>= 0.9 of space-frames)" \
  awk '/^held accuracy/ { exit !($3 >= 0.9) }' score.txt
check "video: most true changes are followed, after the hold" \
  awk '/^true changes/ { c = $3 + 0; f = $5 + 0; exit !(c > 0 && f >= 0.8 * c) } ' score.txt
# An event is right when the truth changed that space to that state within
# the hold before it (and the truth still holds it then).
right_events() {
  jq -r 'select(.previous != null) | "\(.frame),\(.space),\(.state)"' events.jsonl |
    awk -F, -v hold=$hold 'NR == FNR { if (FNR > 1) for (i = 2; i <= NF; i++) t[$1, i - 1] = $i; next }
      { f = $1; s = $2; want = ($3 == "occupied"); ok = 0
        for (k = f - hold - 2; k <= f; k++) if (k > 0 && t[k, s] == want && t[k - 1, s] != want) ok = 1
        n++; good += ok }
      END { printf "%d of %d events follow a true change\n", good, n; exit !(n > 0 && good >= 0.75 * n) }' \
      lot_truth.csv -
}
check "video: change events follow true changes within the hold" right_events

# The network on oneDNN (the default) and on dlib, as trained: the same held
# states on every frame, and the same raw labels with --hold 1 --all-spaces.
"$monitor" --quiet --engine dlib --hold $hold --events dlib_events.jsonl --states dlib_states.csv lot.mp4 2>/dev/null
"$monitor" --quiet --hold 1 --all-spaces --states raw_onednn.csv lot.mp4 2>/dev/null
"$monitor" --quiet --engine dlib --hold 1 --all-spaces --states raw_dlib.csv lot.mp4 2>/dev/null
check "engines: oneDNN and dlib give the same labels of every space on every frame, and the same events" bash -c '
  same() { diff -q <(cut -d, -f1,3- "$1") <(cut -d, -f1,3- "$2") >/dev/null; }
  same states.csv dlib_states.csv && same raw_onednn.csv raw_dlib.csv &&
  [ "$(wc -l <raw_dlib.csv)" -eq 151 ] &&
  diff -q <(jq -c "del(.time, .since, .previous_since)" events.jsonl) \
          <(jq -c "del(.time, .since, .previous_since)" dlib_events.jsonl) >/dev/null'

# An ensemble of one model twice labels as that model alone: the mean of
# equal margins is the margin.
mkdir -p twins && cp LeNetTest.dat twins/a.dat && cp LeNetTest.dat twins/b.dat
"$monitor" --hold 1 --all-spaces --ensemble twins --states raw_twins.csv lot.mp4 >/dev/null 2>twins_err.txt
check "--ensemble: two copies of a model label every space of every frame as the model, and say so" bash -c '
  diff -q <(cut -d, -f1,3- raw_onednn.csv) <(cut -d, -f1,3- raw_twins.csv) >/dev/null &&
  grep -q "labelling with the mean of 2 models (--ensemble)" twins_err.txt'
"$monitor" --quiet --ensemble shipped --states shipped_ensemble.csv lot.mp4 >/dev/null 2>&1
check "--ensemble shipped: the guessers that ship, as one" bash -c '
  [ "$(wc -l <shipped_ensemble.csv)" -eq 151 ] && ! diff -q <(cut -d, -f1,3- shipped_ensemble.csv) <(cut -d, -f1,3- states.csv) >/dev/null'
check "--ensemble and --model together are refused" bash -c '
  "$1" --model LeNetTest.dat --ensemble twins lot.mp4 2>&1 >/dev/null | grep -q "^error: --model and --ensemble: one or the other"' _ "$monitor"

"$monitor" --quiet --every 3 --states every.csv lot.mp4 >every.jsonl 2>err.txt
check "--every 3: every third frame, events on stdout" bash -c '
  [ "$(tail -n +2 every.csv | cut -d, -f1 | tr "\n" " ")" = "$(seq 0 3 149 | tr "\n" " ")" ] &&
  [ -s every.jsonl ] && grep -q ", 50 classified (0 with every space unknown), 100 skipped" err.txt'

# --- --append: a restarted service goes on where it was.
for run in 1 2; do
  "$monitor" --quiet --append --every 10 --events appended.jsonl --states appended.csv lot.mp4 2>/dev/null
done
"$monitor" --quiet --every 10 --events once.jsonl lot.mp4 2>/dev/null
check "--append: both runs' events and rows kept, the CSV header once" bash -c '
  [ "$(grep -c "^frame," appended.csv)" -eq 1 ] && [ "$(($(wc -l <appended.csv) - 1))" -eq 30 ] &&
  [ -s once.jsonl ] && [ "$(wc -l <appended.jsonl)" -eq $((2 * $(wc -l <once.jsonl))) ]'

# --- A folder of frames with one that cannot be decoded.
mkdir folder
ffmpeg -v error -i lot.mp4 -frames:v 12 folder/f%03d.png
echo "not an image" >folder/f005b.png
# A JPEG cut short (a file still being copied in): read, it would be gray
# below the cut, and its spaces there free.
ffmpeg -v error -i lot.mp4 -frames:v 1 -q:v 3 whole.jpg
head -c $(($(stat -c %s whole.jpg) / 3)) whole.jpg >folder/f008b.jpg
"$monitor" --hold 1 --states folder.csv folder >folder.jsonl 2>err.txt
check "folder: exit 0" [ $? -eq 0 ]
check "folder: the broken image is named and skipped" grep -q 'skipped ".*f005b.png": not an image' err.txt
check "folder: the JPEG cut short is named and never read as a frame" \
  grep -q 'skipped ".*f008b.jpg": a JPEG cut short, never read as a frame' err.txt
check "folder: counted in the summary" grep -q "14 frames read, 12 classified (0 with every space unknown), 2 skipped (2 unreadable)" err.txt
check "folder: frames in name order, no position" bash -c '
  [ "$(tail -n +2 folder.csv | cut -d, -f1,3 | tr "\n" " ")" = "0, 1, 2, 3, 4, 6, 7, 8, 10, 11, 12, 13, " ]'

# --- The monitor alone, neither beside its OpenCV module nor installed with
# it: a video and a folder of PNG frames need none of OpenCV's video and
# image-file modules; a video written or a camera number say what is missing.
mkdir alone pictures && cp "$monitor" alone/ && cp folder/f0??.png pictures/
alone=alone/$(basename "$monitor")
"$alone" --quiet --hold 1 --states alone_pictures.csv pictures 2>alone_err.txt
"$monitor" --quiet --hold 1 --states with_pictures.csv pictures 2>/dev/null
check "alone: a folder of PNG frames labelled as with the module" \
  bash -c '[ -s alone_pictures.csv ] && cmp alone_pictures.csv with_pictures.csv' || cat alone_err.txt
"$alone" --quiet --hold $hold --states alone_video.csv lot.mp4 2>/dev/null
check "alone: the video labelled as with the module (but for the run's clock)" \
  bash -c 'cmp <(cut -d, -f1,3- alone_video.csv) <(cut -d, -f1,3- states.csv)'
for use in "--video out.mp4 lot.mp4" "--exit-if-unavailable 0"; do
  # shellcheck disable=SC2086
  "$alone" --quiet $use >/dev/null 2>alone_err.txt
  check "alone: $use is status 1, naming the module that is not there" \
    bash -c '[ "$1" -eq 1 ] && [ "$(wc -l <alone_err.txt)" -eq 1 ] &&
             grep -q "OpenCV module.*is not installed: neither \".*/alone/parking_opencv_module.so\"" alone_err.txt' _ $?
done
check "alone: no video was begun" [ ! -e out.mp4 ]

# --- --rate with a folder: a replay at that pace, not ignored.
began=$(date +%s%N)
"$monitor" --quiet --rate 4 --states paced.csv folder 2>/dev/null
took_ms=$((($(date +%s%N) - began) / 1000000))
echo "12 frames at --rate 4 took $took_ms ms"
check "--rate with a folder: its 12 frames replayed at 4 a second (about 3 s)" \
  bash -c '[ "$1" -ge 2500 ] && [ "$(($(wc -l <paced.csv) - 1))" -eq 12 ]' _ "$took_ms"

# --- A frame of another size mid-folder (f006, the sixth: frame 5): every
# space unknown while it lasts.
mkdir resized
cp folder/f00[0-9].png resized/
ffmpeg -v error -y -i folder/f006.png -vf scale=640:360 resized/f006.png
"$monitor" --quiet --hold 1 --states resized.csv --events resized.jsonl resized 2>err.txt
check "a frame of another size: said as frame_size, recovered at the next" bash -c '
  [ "$(jq -c "select(.event == \"frame_size\" or .condition == \"frame_size\") | [.event, .frame]" \
      resized.jsonl | tr -d "\n")" = "[\"frame_size\",5][\"recovered\",6]" ] &&
  awk -F, "\$1 == 5 { for (i = 7; i <= NF; i++) if (\$i != \"?\") exit 1; found = 1 } END { exit !found }" resized.csv'

# --- --show: a real window on a virtual X server, stopped with q.
ffmpeg -v error -y -stream_loop 30 -i lot.mp4 -c copy long.mp4
runtime=$(mktemp -d -p "$scratch")
XDG_RUNTIME_DIR="$runtime" with_display bash -c '
  "$1" --show --states show.csv long.mp4 >/dev/null 2>show_err.txt & pid=$!
  for i in $(seq 100); do
    win=$(xdotool search --name "^parking_monitor$" 2>/dev/null | head -n 1)
    [ -n "$win" ] && [ -s show.csv ] && break
    sleep 0.2
  done
  sleep 1
  import -window root show.png
  xdotool windowactivate --sync "$win" key q 2>/dev/null || xdotool key q
  wait $pid' _ "$monitor"
check "--show: q in the window ends the run with status 0" [ $? -eq 0 ]
check "--show: it stopped before the end of the video" bash -c '
  [ "$(($(wc -l <show.csv) - 1))" -lt 4650 ] && grep -q " classified" show_err.txt'
check "--show: the window showed red and green discs" bash -c '
  for colour in "rgb(255,0,0)" "rgb(0,255,0)"; do
    n=$(convert show.png -fill black +opaque "$colour" -fill white -opaque "$colour" -format "%[fx:int(mean*w*h)]" info:)
    [ "$n" -gt 100 ] || exit 1
  done'

# --- A live stream, stopped and started again, then stopped with SIGTERM.
port=$(free_port)
serve() { serve_stream lot.mp4 "$port"; }
serve
"$monitor" --rate 5 --hold 2 --states live.csv --events live.jsonl --video live.mp4 \
  "http://127.0.0.1:$port/lot.ts" >out.txt 2>err.txt &
watcher=$!
rows() { [ -f live.csv ] && echo $(($(wc -l <live.csv) - 1)) || echo 0; }
check "stream: rows arrive" wait_for 30 bash -c "[ \$(( \$(wc -l <live.csv 2>/dev/null) - 1 )) -ge 10 ]"
kill $server; wait $server 2>/dev/null
check "stream: the loss is reported" wait_for 20 grep -q 'stopped delivering frames' err.txt
before=$(rows)
sleep 2
serve
check "stream: it is resumed when the stream is back" wait_for 60 grep -q 'is back' err.txt
check "stream: rows arrive again" wait_for 30 bash -c "[ \$(( \$(wc -l <live.csv) - 1 )) -ge $((before + 10)) ]"
kill -TERM $watcher
wait $watcher
check "stream: SIGTERM ends it with status 0" [ $? -eq 0 ]
kill $server 2>/dev/null; wait $server 2>/dev/null

# A monitor started before its stream: retried like a lost one, then read.
"$monitor" --rate 5 --states late.csv --events late.jsonl "http://127.0.0.1:$port/lot.ts" \
  >/dev/null 2>late_err.txt &
watcher=$!
check "a stream not there yet: said, with the reason, and a source_lost" wait_for 20 bash -c '
  grep -q "cannot open source .*connection refused; retrying" late_err.txt &&
  grep -q "\"event\": \"source_lost\", .*\"reason\": \"connection refused\"" late.jsonl'
serve
check "... read once it is served" wait_for 60 bash -c '[ -f late.csv ] && [ "$(wc -l <late.csv)" -ge 5 ]'
kill -TERM $watcher
wait $watcher
check "... and stopped cleanly" [ $? -eq 0 ]
kill $server 2>/dev/null; wait $server 2>/dev/null
check "stream: never faster than --rate" bash -c '
  awk -F, "NR > 1 { split(\$2, t, \"T\"); split(t[2], h, \":\"); s = h[1] * 3600 + h[2] * 60 + h[3]
    if (NR > 2 && s - last < 0.15) fast++; last = s } END { exit fast > 0 }" live.csv'
# The stream runs at 10 frames a second and the monitor takes 5: taking the
# newest frame each time skips about one, where a queue would step by one.
check "stream: each frame taken is the newest, not the next queued" bash -c '
  awk -F, "NR > 2 && \$1 > last { n++; if (\$1 - last >= 2) skipped++ } NR > 1 { last = \$1 }
    END { exit !(n > 10 && skipped * 2 > n) }" live.csv'
check "stream: outputs are whole lines" bash -c '
  [ "$(tail -c 1 live.csv | od -An -c | tr -d " ")" = "\\n" ] && jq -e . live.jsonl >/dev/null &&
  ! grep -v "^[0-9]*,[^,]*,,[0-9]*,[0-9]*,[0-9]*\(,[01?]\?\)\{56\}$" <(tail -n +2 live.csv) >/dev/null'
check "stream: the video was closed and plays, one frame per row" bash -c '
  [ "$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 live.mp4)" -eq "$(($(wc -l <live.csv) - 1))" ]'
check "stream: no position for a live source" bash -c '[ "$(jq -s "map(.position_s) | unique" live.jsonl | tr -d " \n")" = "[null]" ]'

# --- What a user gets wrong: status 1 (2 for a bad option), one line naming
# it, and no output written.
mkdir errors && cd errors
cp ../LeNetTest.dat ../parking_map.txt .
one_error() {  # one_error TEXT STATUS -- ARGS...: the monitor fails that way
  local text="$1" status="$2"; shift 3
  rm -f ev.jsonl
  "$monitor" "$@" >out.txt 2>err.txt
  local got=$?
  # Notes (a map without a reference image, where a file's times come
  # from) may come before the error.
  grep -v "^parking_monitor: " err.txt >errors.txt
  [ "$got" -eq "$status" ] && head -1 errors.txt | grep -q "^error: .*$text" &&
    { [ "$status" -ne 1 ] || [ "$(wc -l <errors.txt)" -eq 1 ]; } || { echo "status $got"; cat err.txt; return 1; }
}
check "a source that does not exist" one_error '"no_such.mp4"' 1 -- --events ev.jsonl no_such.mp4
check "... writes no output" [ ! -e ev.jsonl ]
echo "not a video" >fake.mp4
check "a file that is not a video" one_error '"fake.mp4"' 1 -- --events ev.jsonl fake.mp4
check "... writes no output" [ ! -e ev.jsonl ]
nobody="http://127.0.0.1:$(free_port)/x"
check "a stream nobody serves, with --exit-if-unavailable" one_error "$nobody.*connection refused" 1 -- \
  --exit-if-unavailable --events ev.jsonl "$nobody"
check "a camera that is not there, with --exit-if-unavailable, says why" one_error '"57": this machine has no /dev/video57' 1 -- \
  --exit-if-unavailable --events ev.jsonl 57
printf '1\n4->10,10;1000,10;1000,100;10,100;\n' >wide_map.txt
check "a map drawn on a larger frame names the space and the frame size" \
  one_error 'space 1 has a corner at (1000,10), outside the 960 x 540 frame of' 1 -- --map wide_map.txt ../lot.mp4
printf '2\n4->10,10;50,10;50,50;10,50;\n' >short_map.txt
check "a map that breaks off names its record" one_error 'short_map.txt.*record 2' 1 -- --map short_map.txt ../lot.mp4
check "a missing model" one_error 'none.dat' 1 -- --model none.dat ../lot.mp4
check "a bad option value" one_error '--hold' 2 -- --hold 0 ../lot.mp4
# A full disk stops no monitor (tests/e2e/full_disk.sh): said once, and it goes on.
"$monitor" --quiet --events /dev/full ../lot.mp4 >/dev/null 2>full_err.txt
check "an events file that cannot be written (disk full): said once, naming it, and the monitor goes on" \
  bash -c '[ "$1" -eq 0 ] && [ "$(grep -c "^warning: cannot write \"/dev/full\": No space left on device" full_err.txt)" -eq 1 ] &&
    grep -q "^parking_monitor: 150 frames read" full_err.txt' _ $?
check "a states file in a folder that is not there" one_error 'gone/states.csv' 1 -- --states gone/states.csv ../lot.mp4
mkdir -p junk && echo "not an image" >junk/a.jpg && echo "nor this" >junk/b.png
check "a folder with no picture that can be read: one line naming it" \
  one_error '"junk" holds no picture that can be read (2 files tried)' 1 -- --events ev.jsonl junk
check "a camera whose name does not resolve says so" \
  one_error '"rtsp://nosuch.invalid/stream": name not resolved' 1 -- --exit-if-unavailable rtsp://nosuch.invalid/stream
echo "junk" >junk.dat
check "a model file that is not one, in plain words" \
  one_error 'model file "junk.dat" is not a model this program wrote, or it is damaged$' 1 -- --model junk.dat ../lot.mp4
printf 'hold 3\nrate fast\n' >bad.conf
for mistake in "--http 0.0.0.0:8080 ../lot.mp4" "--options bad.conf ../lot.mp4"; do
  check "a usage mistake ($mistake): the error and where the usage is, no more" bash -c '
    "$1" $2 >out.txt 2>err.txt; [ $? -eq 2 ] && [ "$(wc -l <err.txt)" -eq 2 ] &&
    head -n 1 err.txt | grep -q "^error: " && [ "$(sed -n 2p err.txt)" = "(see parking_monitor --help)" ]' \
    _ "$monitor" "$mistake"
done
check "a window asked for without a display" bash -c 'DISPLAY=:97 "$1" --show ../lot.mp4 2>&1 >/dev/null | grep -q "^error: no display"' _ "$monitor"
# A folder with a map and no model of its own: the shipped model labels it,
# and stderr says so.
mkdir -p "$scratch/no_model" && cd "$scratch/no_model" && cp "$scratch/lot/parking_map.txt" .
"$monitor" --quiet --states shipped.csv "$scratch/lot/lot.mp4" >/dev/null 2>shipped_err.txt
check "no model here: the shipped model is used, and said" bash -c '
  [ "$1" -eq 0 ] && grep -q "no \"LeNetTest.dat\" here: labelling with the shipped model .*models/general.dat" shipped_err.txt &&
  [ "$(wc -l <shipped.csv)" -eq 151 ]' _ $?
finish
