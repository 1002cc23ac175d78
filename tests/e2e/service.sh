#!/usr/bin/env bash
# parking_monitor as a service: the template unit passes systemd's own
# check, and the monitor speaks the service manager's notification protocol
# for real: the test listens on its own NOTIFY_SOCKET for READY, the watchdog
# pings and the status, and checks that the pings stop when the frame loop
# is stalled (its events written to a pipe nobody reads any more).
#   service.sh MONITOR TRAIN GENERATOR SCORE
monitor="$1" trainer="$2" generator="$3"
source "$(dirname "$0")/lib.sh"

# --- The units, with this build's programs in place of the installed ones.
mkdir -p "$scratch/units"
# verifies WHAT UNIT...: systemd-analyze verify passes the units without a word.
verifies() {
  local what="$1" log="$scratch/verify_$RANDOM.txt" status
  shift
  systemd-analyze verify "$@" >"$log" 2>&1
  status=$?
  cat "$log"
  check "$what: systemd-analyze verify passes, without a warning" \
    bash -c '[ "$1" -eq 0 ] && [ ! -s "$2" ]' _ "$status" "$log"
}
sed "s#/usr/local/bin/parking_monitor#$monitor#" "$root/deploy/systemd/parking-monitor@.service" \
  >"$scratch/units/parking-monitor@north.service"
verifies "the unit" "$scratch/units/parking-monitor@north.service"
# The nightly report's units, likewise.
sed "s#/usr/local/bin/parking_report#$(dirname "$(dirname "$monitor")")/tools/parking_report#" \
  "$root/deploy/systemd/parking-report@.service" >"$scratch/units/parking-report@north.service"
cp "$root/deploy/systemd/parking-report@.timer" "$scratch/units/parking-report@north.timer"
verifies "the nightly report's service and timer" "$scratch/units/parking-report@north.service" \
  "$scratch/units/parking-report@north.timer"
# Several cameras in one monitor, likewise.
sed "s#/usr/local/bin/parking_monitor#$monitor#" "$root/deploy/systemd/parking-monitors@.service" \
  >"$scratch/units/parking-monitors@lot.service"
verifies "the unit of several cameras" "$scratch/units/parking-monitors@lot.service"
check "the unit runs the monitor on its options file, sandboxed, restarted with a watchdog" bash -c '
  u="$1"; grep -qx "Type=notify" "$u" && grep -q "^ExecStart=.* --options /etc/parking/%i.conf" "$u" &&
  grep -qx "NoNewPrivileges=yes" "$u" && grep -qx "ProtectSystem=strict" "$u" && grep -qx "PrivateTmp=yes" "$u" &&
  grep -qx "StateDirectory=parking/%i" "$u" && grep -qx "Restart=on-failure" "$u" &&
  grep -q "^WatchdogSec=" "$u" && grep -q "^User=" "$u"' _ "$root/deploy/systemd/parking-monitor@.service"
check "the unit of several cameras runs on its group file, each camera's files where its own unit keeps them" bash -c '
  u="$1"; grep -qx "Type=notify" "$u" && grep -q "^ExecStart=.* --options /etc/parking/%i.group" "$u" &&
  grep -qx "WorkingDirectory=/var/lib/parking" "$u" && grep -qx "StateDirectory=parking" "$u" &&
  grep -qx "ProtectSystem=strict" "$u" && grep -q "^WatchdogSec=" "$u"' _ "$root/deploy/systemd/parking-monitors@.service"

make_video_lot "$scratch/lot"
cd "$scratch/lot"

# longest_ping_gap LOG: the most seconds between two watchdog pings from the
# first READY on, and how many pings there were.
longest_ping_gap() {
  awk '/READY=1/ { ready = 1 } ready && /WATCHDOG=1/ { n++; if (last != "" && $1 - last > most) most = $1 - last; last = $1 }
       END { printf "%.3f %d\n", most, n }' "$1"
}
# pinged_steadily LOG LEAST: never more than 1.1 s between pings (the
# watchdog is 2 s), and at least LEAST pings.
pinged_steadily() {
  local gap n
  read -r gap n < <(longest_ping_gap "$1")
  echo "$1: longest gap ${gap} s over $n pings"
  awk -v g="$gap" -v n="$n" -v least="$2" 'BEGIN { exit !(g <= 1.1 && n >= least) }'
}

# --- A camera watched slowly is alive between its frames: pings come from
# the wait for the next frame, while the source is lost, and during a
# first open that does not succeed.
for rate in 0.2 0.01; do
  port=$(free_port)
  serve_stream lot.mp4 "$port"
  notices_to "$scratch/slow$rate.sock" "slow$rate.txt"
  NOTIFY_SOCKET="$scratch/slow$rate.sock" WATCHDOG_USEC=2000000 \
    "$monitor" --quiet --rate "$rate" --hold 1 --events "slow$rate.jsonl" "http://127.0.0.1:$port/lot.ts" \
    2>"slow$rate.err" &
  watcher=$!
  check "--rate $rate: ready once the first frame comes" wait_for 30 grep -q "READY=1" "slow$rate.txt"
  sleep 6
  check "--rate $rate: pinged at least every 1.1 s between frames" pinged_steadily "slow$rate.txt" 5
  if [ "$rate" = 0.2 ]; then
    kill $server; wait $server 2>/dev/null
    check "the source is lost" wait_for 30 grep -q "source_lost" "slow$rate.jsonl"
    sleep 8
    check "... and pings go on while it is retried" pinged_steadily "slow$rate.txt" 16
  fi
  kill -INT $watcher; wait $watcher
  kill $listener $server 2>/dev/null; wait $listener $server 2>/dev/null
done
notices_to "$scratch/never.sock" never.txt
NOTIFY_SOCKET="$scratch/never.sock" WATCHDOG_USEC=2000000 \
  "$monitor" --quiet --events never.jsonl "http://127.0.0.1:$(free_port)/lot.ts" 2>never.err &
watcher=$!
# Six seconds from its first word, not from a loaded machine's start of it.
wait_for 30 test -s never.txt
sleep 5
check "a source that cannot be opened yet: pinged while it is retried" pinged_steadily never.txt 5
kill -INT $watcher; wait $watcher
kill $listener 2>/dev/null; wait $listener 2>/dev/null

# --- Under the service manager, whose journal reads stderr, every line
# carries its level; anywhere else the lines are as they always were.
mkdir -p journal_frames
ffmpeg -v error -i lot.mp4 -frames:v 3 journal_frames/%02d.png
echo "not a picture" >journal_frames/00.png
: >journal.txt
journal_stream=$(stat -c %d:%i journal.txt)
JOURNAL_STREAM="$journal_stream" "$monitor" --events /dev/null journal_frames 2>>journal.txt
JOURNAL_STREAM="$journal_stream" "$monitor" --model none.dat journal_frames 2>>journal.txt
cat journal.txt
check "journal: warnings <4>, notes <6>, the error <3>, and nothing without a level" bash -c '
  grep -q "^<4>warning: skipped" journal.txt && grep -q "^<6>parking_monitor: hold:" journal.txt &&
  grep -q "^<3>error: cannot read model file" journal.txt && ! grep -qv "^<[346]>" journal.txt'
JOURNAL_STREAM="$journal_stream" "$monitor" --events /dev/null journal_frames 2>plain.txt
check "stderr elsewhere than the journal's stream: plain lines" bash -c '
  grep -q "^warning: skipped" plain.txt && ! grep -q "^<" plain.txt'

# stalling_reader PIPE FLAG: a pipe made for events that a reader drains for a
# while and then stops reading, touching FLAG; the pipe is made small, so the
# loop writing to it soon blocks. The reader's pid in $reader.
stalling_reader() {
  mkfifo "$1"
  python3 -c '
import fcntl, sys, time
with open(sys.argv[1], "rb", buffering=0) as pipe:
    fcntl.fcntl(pipe, 1031, 4096)  # F_SETPIPE_SZ
    until = time.monotonic() + 8
    while time.monotonic() < until:
        pipe.read(512)
    open(sys.argv[2], "w").close()
    time.sleep(600)
' "$1" "$2" &
  reader=$!
}
# silent_for_4_s LOG: no watchdog ping in LOG for four seconds.
silent_for_4_s() {
  local before; before=$(grep -c "WATCHDOG=1" "$1")
  sleep 4
  [ "$(grep -c "WATCHDOG=1" "$1")" -eq "$before" ]
}

# --- Two cameras in one monitor: ready once both are, one status for both,
# and no ping once either camera's loop is stalled, though the other runs.
port=$(free_port)
serve_stream lot.mp4 "$port"
group_server=$server
notices_to "$scratch/group.sock" group.txt
stalling_reader group_events.pipe group_reader_stopped
group_reader=$reader
printf 'source http://127.0.0.1:%s/lot.ts\nrate 10\nall-spaces\nevents %s\n' "$port" \
  "$scratch/lot/group_events.pipe" >stalled.conf
# The recorded camera replayed slowly, so that it runs all along.
printf 'source %s\nrate 2\nevents /dev/null\nstates states.csv\n' "$scratch/lot/lot.mp4" >slow.conf
NOTIFY_SOCKET="$scratch/group.sock" WATCHDOG_USEC=2000000 \
  "$monitor" --quiet --hold 1 --map "$scratch/lot/parking_map.txt" --model "$scratch/lot/LeNetTest.dat" \
  --cameras slow.conf stalled.conf 2>group_err.txt &
watcher=$!
check "group: READY once both cameras deliver, with one status naming both" \
  wait_for 30 grep -Eq "READY=1 .*STATUS=slow: [0-9]+ of 56 spaces free; stalled: [0-9]+ of 56 spaces free" group.txt
check "group: pinged about every second while both run" bash -c '
  sleep 4; [ "$(grep -c "WATCHDOG=1" group.txt)" -ge 3 ]'
check "group: the stalled camera's reader stops reading" wait_for 30 test -f group_reader_stopped
check "group: one camera's stalled loop stops the pings (all would be restarted)" \
  wait_for 90 silent_for_4_s group.txt
check "... while the other camera still labels its frames" bash -c '
  before=$(wc -l <slow/states.csv); sleep 3; [ "$(wc -l <slow/states.csv)" -gt "$before" ]'
kill -KILL $watcher $group_reader 2>/dev/null; wait $watcher $group_reader 2>/dev/null
kill $listener $group_server 2>/dev/null; wait $listener $group_server 2>/dev/null

# --- A stream watched with a watchdog of two seconds (pings every second).
port=$(free_port)
serve_stream lot.mp4 "$port"
notices_to "$scratch/notify.sock" notify.txt
stalling_reader events.pipe reader_stopped
NOTIFY_SOCKET="$scratch/notify.sock" WATCHDOG_USEC=2000000 \
  "$monitor" --quiet --rate 10 --all-spaces --hold 1 --events events.pipe "http://127.0.0.1:$port/lot.ts" \
  2>service_err.txt &
watcher=$!
check "READY once frames come" wait_for 30 grep -q "READY=1" notify.txt
check "the status says the free count" grep -Eq "STATUS=[0-9]+ of 56 spaces free" notify.txt
check "the watchdog is pinged about every second while the loop runs" bash -c '
  sleep 4; [ "$(grep -c "WATCHDOG=1" notify.txt)" -ge 3 ]'
check "the reader stops reading" wait_for 30 test -f reader_stopped
# The pipe fills and the loop blocks in a write: from then on, no ping.
check "a stalled loop pings no more (the service manager would restart it)" \
  wait_for 90 silent_for_4_s notify.txt
check "... though the process lives on" kill -0 $watcher
kill -KILL $watcher $reader 2>/dev/null; wait $watcher $reader 2>/dev/null
kill $listener $server 2>/dev/null; wait $listener $server 2>/dev/null
finish
