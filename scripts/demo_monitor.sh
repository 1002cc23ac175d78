#!/usr/bin/env bash
# Sets up and builds the project, generates the demo lot and a time-lapse
# video of it, trains a model headless, watches the video with the monitor
# and charts the free spaces it reported against the truth.
#   scripts/demo_monitor.sh [--folder DIR] [--seed N] [--minutes M]
# Defaults: folder demo_monitor/ in the checkout, seed 1, 2 minutes of video
# (1,200 frames at 10 a second).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folder="$root/demo_monitor"
seed=1
minutes=2
while [ $# -gt 0 ]; do
  case "$1" in
    --folder) folder="$2"; shift 2 ;;
    --seed) seed="$2"; shift 2 ;;
    --minutes) minutes="$2"; shift 2 ;;
    *) echo "demo_monitor.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

"$root/scripts/setup.sh"
build="${BUILD_DIR:-$root/build}"

# Only an earlier demo lot is cleared; the generator refuses any other folder.
if [ -f "$folder/.demo_lot" ]; then rm -rf "$folder"; fi
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)
"$build/tools/make_demo_lot" "$folder" --seed "$seed" --video "$folder/demo.mp4" --minutes "$minutes"
cd "$folder"

echo "training on the lot's crops (parking_train, progress in train.log)"
"$build/src/parking_train" >train.log

"$build/src/parking_monitor" --hold 3 --events events.jsonl --states states.csv \
  --video annotated.mp4 --snapshot snapshot.jpg demo.mp4
"$build/tools/score_monitor" demo_truth.csv states.csv | tee score.txt

# Free spaces per frame: the truth's, and the monitor's held count.
awk -F, 'NR == FNR { if (FNR > 1) { n = 0; for (i = 2; i <= NF; i++) n += ($i == 0); truth[$1] = n }; next }
         FNR > 1 { print $3, truth[$1], $4 }' demo_truth.csv states.csv >free.dat
gnuplot <<'PLOT'
set terminal pngcairo size 1000,420 font ",11"
set output "free_spaces.png"
set title "Free spaces on the demo lot: truth and the monitor's held states"
set xlabel "seconds into the video"
set ylabel "free spaces"
set key bottom right
set grid
plot "free.dat" using 1:2 with lines lw 3 lc rgb "#9a9a9a" title "truth", \
     "" using 1:3 with lines lw 1.5 lc rgb "#1f5fbf" title "monitor (--hold 3)"
PLOT

cat <<EOF2

Results in $folder:
  events.jsonl      one JSON line per event (changes of a space's held state, and any other)
  states.csv        every frame's held states
  annotated.mp4     the video with the discs and the free count
  snapshot.jpg      the last annotated frame
  free_spaces.png   free spaces over time against the truth
EOF2
