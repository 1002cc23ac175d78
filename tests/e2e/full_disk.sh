#!/usr/bin/env bash
# A disk that fills up under the monitor: it goes on to the end, its files
# hold whole records only, it says so, and once space is back the files
# resume and an event says what they lack; a file left ending inside a
# record is appended to only after that tail is set aside. A file-size
# limit stands in for a full disk for any user; a small tmpfs for a real
# one when run as root.
#   full_disk.sh MONITOR TRAIN GENERATOR SCORE
monitor="$1" trainer="$2" generator="$3"
source "$(dirname "$0")/lib.sh"

make_video_lot "$scratch/lot"
cd "$scratch/lot"

# whole_rows FILE: every row of a CSV has the header's number of fields,
# and the file ends with a line end.
whole_rows() {
  [ "$(tail -c 1 "$1" | od -An -tx1 | tr -d ' ')" = 0a ] &&
    awk -F, 'NR == 1 { n = NF } NF != n { exit 1 }' "$1"
}
export -f whole_rows

# --- A file-size limit: the rows past it are left out whole; all else goes on.
notices_to "$scratch/notify.sock" notify.txt
(ulimit -f 10 && NOTIFY_SOCKET="$scratch/notify.sock" exec "$monitor" --hold 1 --events events.jsonl \
  --states states.csv lot.mp4) >out.txt 2>err.txt
status=$?
kill "$listener" 2>/dev/null; wait "$listener" 2>/dev/null
check "a file-size limit: the monitor goes on to the end, status 0, and says why rows are left out" bash -c '
  [ "$1" -eq 0 ] && grep -q "^parking_monitor: 150 frames read, 150 classified" err.txt &&
  grep -q "^warning: cannot write \"states.csv\": File too large; its records are left out" err.txt' _ "$status"
check "a file-size limit: the service status says how many records the files lack" bash -c '
  grep STATUS= notify.txt | tail -n 1 | grep -Eq "STATUS=.*; [0-9]+ records not written to the files since the start"'
check "a file-size limit: the states file holds whole rows only, as many as fit" bash -c '
  whole_rows states.csv && [ "$(stat -c %s states.csv)" -le 10240 ] && [ "$(wc -l <states.csv)" -lt 151 ] &&
  jq -e . events.jsonl >/dev/null'

# --- A file ending inside a row (a crash on another system, or a monitor
# from before this was mended), then appended to.
truncate -s -7 states.csv
tail_bytes=$(tail -c 20 states.csv)
"$monitor" --hold 1 --events events.jsonl --states states.csv --append lot.mp4 >out.txt 2>err.txt
status=$?
check "appended to a file that ends inside a row: the tail set aside and said, every row whole" bash -c '
  [ "$1" -eq 0 ] && grep -q "^warning: \"states.csv\" ended inside a line ([0-9]* bytes); they are cut off and kept in \"states.csv.unfinished-" err.txt &&
  whole_rows states.csv && ls states.csv.unfinished-* >/dev/null' _ "$status"

# --- A real disk that fills up and is emptied again.
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: a tmpfs that fills up needs root"
  finish
  exit
fi
mkdir disk
if ! mount -t tmpfs -o size=96k tmpfs disk; then
  echo "skipped: no tmpfs can be mounted here"
  finish
  exit
fi
trap 'umount "$scratch/lot/disk" 2>/dev/null; stop_brokers; rm -rf "$scratch"' EXIT
"$monitor" --hold 1 --rate 10 --events disk/events.jsonl --states disk/states.csv lot.mp4 \
  >out.txt 2>err.txt &
watcher=$!
wait_for 30 test -s disk/states.csv
dd if=/dev/zero of=disk/filler bs=4k 2>/dev/null
check "the disk is full and the monitor goes on" \
  wait_for 20 grep -q "No space left on device; its records are left out" err.txt
sleep 2
rm disk/filler
wait $watcher
status=$?
check "space back: the files resume, and an event says which records they lack" bash -c '
  [ "$1" -eq 0 ] && grep -q "\" is written again; [0-9]* records from" err.txt &&
  jq -s -e "map(select(.event == \"records_lost\")) | length >= 1 and all(.records > 0 and .from <= .to)" \
    disk/events.jsonl >/dev/null &&
  jq -e . disk/events.jsonl >/dev/null && whole_rows disk/states.csv' _ "$status"
umount disk
finish
