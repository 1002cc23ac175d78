#!/usr/bin/env bash
# parking_report on what real monitor runs wrote: on the demo video (with
# dark frames, space details and time limits) its per-space figures agree
# with the monitor's own --utilisation file and its blind time with the
# events; on a generated week of frames with a daily pattern its heat map
# follows the truth of the week; bad input is refused naming the file and line.
#   report.sh MONITOR TRAIN GENERATOR REPORT
monitor="$1" trainer="$2" generator="$3" report="$4"
source "$(dirname "$0")/lib.sh"
export TZ=UTC

make_video_lot "$scratch/lot"
cd "$scratch/lot"
{
  echo "space,name,categories,limit_min"
  echo '1,"A1, by the door",disabled,0.05'
  echo "2,A2,disabled;electric,0.05"
  echo "3,A3,electric,"
} >parking_map.spaces.csv
# The same lot, dark from frame 60 to 90.
"$generator" dark --seed 3 --train-frames 1 --test-frames 0 --video dark.mp4 --minutes 0.25 \
  --dark 60-90 >/dev/null
"$monitor" --quiet --events north.jsonl --states north.csv --utilisation utilisation.csv dark.mp4 \
  2>err.txt
"$report" --events north.jsonl --states north.csv --out report >said.txt 2>report_err.txt
check "the report is made, saying where" bash -c '
  [ $? -eq 0 ] && grep -q "the report is report/report.html" said.txt' _ $?
check "with its four charts, PNG pictures, and its tables" bash -c '
  for c in occupancy_by_hour occupancy_over_time spaces_by_hour blind_time; do
    file "report/$c.png" | grep -q "PNG image" && grep -q "src=\"$c.png\"" report/report.html || exit 1
  done
  for t in spaces categories hours spaces_by_hour span cameras; do [ -s "report/$t.csv" ] || exit 1; done'
check "each space's share, stays and mean stay, and the lot's, are the monitor's own" /usr/bin/python3 - <<'PY'
import csv, sys
mine = {r["space"]: r for r in csv.DictReader(open("report/spaces.csv"))}
theirs = list(csv.DictReader(open("utilisation.csv")))
bad = [(t, mine.get(t["space"])) for t in theirs
       if t["space"] not in mine
       or abs(float(mine[t["space"]]["occupied_share"]) - float(t["occupied_share"])) > 0.0005
       or mine[t["space"]]["stays"] != t["stays"]
       or abs(float(mine[t["space"]]["mean_stay_s"]) - float(t["mean_stay_s"])) > 0.15]
print(len(theirs), "rows;", "differ:", bad[:3])
sys.exit(1 if bad or len(theirs) < 50 else 0)
PY
check "the dark stretch is the camera's blind time, as the events tell it" bash -c '
  said=$(jq -s "[.[] | select(.event == \"recovered\" and .condition == \"frame_dark\") | .lasted_s] | add" north.jsonl)
  mine=$(awk -F, "NR == 2 { print \$3 }" report/cameras.csv)
  echo "events $said s, report $mine s"
  awk -v a="$said" -v b="$mine" "BEGIN { exit !(a > 1 && (a - b) ^ 2 < 0.01) }"'
check "categories are taken from the events: 2 disabled, 2 electric spaces" bash -c '
  grep -q "^disabled,2," report/categories.csv && grep -q "^electric,2," report/categories.csv'
check "overstays are counted per space, names kept whole" bash -c '
  grep -q "^1,.*,north,\"A1, by the door\",disabled$" report/spaces.csv &&
  [ "$(jq -s "[.[] | select(.event == \"overstay\")] | length" north.jsonl)" = \
    "$(awk -F, "\$1 == \"lot\" { print \$7 }" report/spaces.csv)" ]'
check "the span's dark stretch is unknown, not free: its share of the span" /usr/bin/python3 - <<'PY'
import csv, json, sys
rows = list(csv.DictReader(open("report/span.csv")))
events = [json.loads(line) for line in open("north.jsonl")]
dark = sum(e["lasted_s"] for e in events if e["event"] == "recovered")
# The 15 s video is one step of a minute, or two when it straddles one.
shares = [float(r["unknown_share"]) for r in rows]
print("unknown share per step", shares, "dark", dark, "s of 15")
sys.exit(0 if len(rows) == 1 and abs(shares[0] - dark / 15) < 0.05 or len(rows) == 2 and max(shares) > 0.1 else 1)
PY
"$report" --events north.jsonl --states north.csv --out later --from 2099-01-01 >/dev/null 2>&1
check "--from after the span counts nothing" bash -c '[ $? -eq 0 ] && grep -q "^lot,0.0000,0," later/spaces.csv' _ $?

# --- Refusals.
printf '{"event": "change", "time": "2026-12-19T10:00:00Z", "space": 1, "state": "free"}\nnot json\n{}\n' >bad.jsonl
"$report" --events bad.jsonl --out bad 2>bad.txt
check "a line that is not an event is refused, naming the file and line" bash -c '
  [ $1 -eq 1 ] && grep -q "\"bad.jsonl\" line 2: not a JSON event" bad.txt' _ $?
"$report" --events north.jsonl --states north.csv north.csv --out bad 2>bad.txt
check "states files must pair with events files" bash -c '
  [ $1 -eq 2 ] && grep -q "give one per camera" bad.txt' _ $?
head -c -20 north.jsonl >cut.jsonl
"$report" --events cut.jsonl --out cut 2>cut.txt
check "a last line cut short is left out with a warning, the rest reported" bash -c '
  [ $1 -eq 0 ] && grep -q "cut short" cut.txt && [ -s cut/report.html ]' _ $?

printf '{"event": "source_lost", "time": "2026-12-19T10:00:00.000Z"}\n' >blind.jsonl
"$report" --events blind.jsonl --out blind >/dev/null 2>blind.txt
check "a camera that never saw a space still gets its report, its charts empty" bash -c '
  [ $1 -eq 0 ] && for c in occupancy_by_hour occupancy_over_time spaces_by_hour blind_time; do
    file "blind/$c.png" | grep -q "PNG image" || exit 1
  done' _ $?

# --- A generated week: a frame every half hour, its occupancy following a
# daily pattern (busy weekday middays, quiet nights and weekends).
"$generator" pool --seed 5 --train-frames 1 --test-frames 120 >/dev/null
mkdir week
/usr/bin/python3 - <<'PY'
import math, os
truth = [int(v) for v in open("pool/groundtruth.txt").read().split()]
spaces = 56
shares = [sum(truth[f * spaces:(f + 1) * spaces]) / spaces for f in range(len(truth) // spaces)]
picked, previous = [], None
for step in range(7 * 48):
    day, hour = divmod(step / 2, 24)
    busy = 0.6 if day < 5 else 0.25
    target = 0.25 + busy * math.exp(-((hour - 12) / 3.5) ** 2)
    f = min((f for f in range(len(shares)) if f != previous), key=lambda f: abs(shares[f] - target))
    picked.append(f)
    previous = f
    # 2026-11-30 is a Monday.
    d, h, m = 30 + int(day), int(hour), 30 * (step % 2)
    when = ("2026-11-%02d" % d) if d <= 30 else ("2026-12-%02d" % (d - 30))
    os.symlink(os.path.abspath("pool/frames/test_%03d.png" % (f + 1)),
               "week/cam-%sT%02d:%02d:00.png" % (when, h, m))
# The truth of each hour of the week: its two half hours' shares.
with open("week_truth.csv", "w") as out:
    for cell in range(168):
        out.write("%d,%.4f\n" % (cell, (shares[picked[2 * cell]] + shares[picked[2 * cell + 1]]) / 2))
PY
cp pool/parking_map.txt week_map.txt
"$monitor" --quiet --map week_map.txt --events week.jsonl --states week.csv week 2>week_err.txt
check "the monitor reads the week's 336 frames" bash -c '[ $1 -eq 0 ] && [ "$(wc -l <week.csv)" -eq 337 ]' _ $?
"$report" --events week.jsonl --states week.csv --out week_report >/dev/null
check "the heat map's 168 cells follow the truth of the week" /usr/bin/python3 - <<'PY'
import csv, sys
truth = [float(line.split(",")[1]) for line in open("week_truth.csv")]
cells = list(csv.DictReader(open("week_report/hours.csv")))
# The last half hour ends the span: its cell has one frame's time, as the truth's second half
# has none; it is left out.
got = [float(c["occupied_share"]) for c in cells]
errors = [abs(g - t) for g, t in zip(got[:-1], truth[:-1])]
print("cells", len(cells), "mean error %.4f, largest %.4f" % (sum(errors) / len(errors), max(errors)))
busy_weekday = sum(got[12 + 24 * d] for d in range(5)) / 5
quiet_night = sum(got[3 + 24 * d] for d in range(7)) / 7
sys.exit(0 if len(cells) == 168 and sum(errors) / len(errors) < 0.03 and max(errors) < 0.1
         and busy_weekday > quiet_night + 0.3 else 1)
PY
finish
