#!/usr/bin/env bash
# parking_report on a month of one camera at one frame a second, 300 spaces
# (bench/report_month.py writes the files), against a week of the same: the
# time and the peak memory of each, to show that memory stays put as the
# span grows.
#   report_month.sh [BUILD_DIR]
set -euo pipefail
build="${1:-build}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for days in 7 30; do
  python3 "$(dirname "$0")/report_month.py" "$work/d$days" --days "$days"
  size=$(du -sh "$work/d$days" | cut -f1)
  /usr/bin/time -f "%e s, %M KB peak resident" "$build/tools/parking_report" \
    --events "$work/d$days/camera.jsonl" --states "$work/d$days/camera.csv" \
    --out "$work/r$days" 2>"$work/time$days.txt" >/dev/null
  echo "$days days ($size of files): $(tail -1 "$work/time$days.txt")"
done
