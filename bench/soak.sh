#!/usr/bin/env bash
# A soak under faults, on the demo lot's video and stills, for MINUTES
# (default 20): three monitors on this machine, one Mosquitto, all on
# loopback; a fault of each kind every cycle of CYCLE seconds (default 300);
# each monitor's memory, descriptors and threads sampled every 10 s. Prints
# one line per check and the figures: memory slope per hour after the
# first cycle, descriptor and thread growth, each fault's time to notice and
# to recover, changes lost or duplicated between the events file and MQTT,
# any half record. A benchmark, not a CI test (CI runs the short tests of
# each fault: full_disk.sh, snapshot.sh, follow_folder.sh, stopping.sh).
#   bench/soak.sh [MINUTES [CYCLE]]     (CYCLE at least 150 s; the faults
#   come at 20, 40, 60, 67 and 80% of it)
# The monitors: A a stream (MPEG-TS over HTTP from ffmpeg, 5 frames a
# second), B a camera's still URL (2 a second), C a folder a camera uploads
# into (--follow, a still every 2 s). The faults, each cycle: the broker
# killed for 20 s; the stream killed for 10 s; one answer of 50 MB to B; a
# JPEG cut short, an empty file and a non-picture uploaded to C; and, as
# root, C's states and events on a small tmpfs filled for 15 s.
set -euo pipefail
minutes="${1:-20}"
cycle="${2:-300}"
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh" >/dev/null
"$root/scripts/install_packages.sh" mosquitto mosquitto-clients ffmpeg python3 >/dev/null
monitor="$build/src/parking_monitor"

work=$(mktemp -d)
pids=()
cleanup() {
  kill "${pids[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
  umount "$work/disk" 2>/dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
now() { date +%s.%N; }
log_fault() { echo "$(now) $*" >>faults.txt; }

"$build/tools/make_demo_lot" lot --seed 3 --train-frames 1 --test-frames 0 --video lot.mp4 \
  --minutes 1 >/dev/null
cp lot/parking_map.txt .
mkdir -p stills uploads
ffmpeg -v error -i lot.mp4 -vf "select=not(mod(n\,5))" -vsync vfr -q:v 3 stills/%04d.jpg
cp "$build/../models/general.dat" LeNetTest.dat 2>/dev/null || cp "$root/models/general.dat" LeNetTest.dat

mqtt=$(port) stream=$(port) camera=$(port)
printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$mqtt" >broker.conf
[ "$(id -u)" -ne 0 ] || echo "user root" >>broker.conf
start_broker() { mosquitto -c broker.conf >>broker.log 2>&1 & broker_pid=$!; pids+=($broker_pid); }
start_stream() {
  ffmpeg -v error -re -stream_loop -1 -i lot.mp4 -c:v mpeg4 -q:v 5 -f mpegts \
    -listen 1 "http://127.0.0.1:$stream/lot.ts" >/dev/null 2>&1 &
  stream_pid=$!
  pids+=($stream_pid)
}
start_broker
start_stream
python3 "$root/tests/e2e/snapshot_server.py" "$camera" stills viewer unused >camera.log 2>&1 &
pids+=($!)
sleep 1
mosquitto_sub -p "$mqtt" -F '%U %t %p' -t 'parking/#' >mqtt.log 2>/dev/null &
pids+=($!)
# The uploads: a still every 2 s, round and round the day.
(
  n=0
  while :; do
    for f in stills/*.jpg; do
      n=$((n + 1))
      cp "$f" "uploads/$(printf '%08d' $n).jpg"
      # Only the newest few stay, as an upload folder is emptied.
      ls uploads/*.jpg 2>/dev/null | head -n -20 | xargs -r rm -f
      sleep 2
    done
  done
) &
pids+=($!)

disk=""
if [ "$(id -u)" -eq 0 ] && mkdir -p disk && mount -t tmpfs -o size=2m tmpfs disk 2>/dev/null; then
  disk=disk/
fi
declare -A mon
run() {  # run NAME LOT FILES_DIR SOURCE OPTION...
  local name="$1" lot="$2" dir="$3" source="$4"
  shift 4
  "$monitor" --quiet --hold 1 --mqtt "127.0.0.1:$mqtt" --lot "$lot" --http "127.0.0.1:$(port)" \
    --events "${dir}$name.jsonl" --states "${dir}$name.csv" "$@" "$source" 2>"$name.err" &
  mon[$name]=$!
  pids+=($!)
}
run a soak_a "" "http://127.0.0.1:$stream/lot.ts" --rate 5
run b soak_b "" "http://127.0.0.1:$camera/huge-once.jpg" --rate 2
run c soak_c "$disk" uploads --follow

# Samples: time, private KiB, descriptors, threads, a line each 10 s.
(
  while :; do
    for name in a b c; do
      pid=${mon[$name]}
      [ -e "/proc/$pid" ] || continue
      private=$(awk '/^Private_(Clean|Dirty):/ { s += $2 } END { print s }' "/proc/$pid/smaps_rollup")
      echo "$(now) $private $(ls "/proc/$pid/fd" | wc -l) $(awk '/^Threads:/ { print $2 }' "/proc/$pid/status")" \
        >>"samples_$name.txt"
    done
    sleep 10
  done
) &
pids+=($!)

began=$(date +%s)
end=$((began + minutes * 60))
at() { # at PERCENT_OF_THE_CYCLE: sleep until then in this cycle, false past the end
  local t=$((cycle_start + $1 * cycle / 100))
  [ "$t" -lt "$end" ] || return 1
  sleep $((t - $(date +%s) > 0 ? t - $(date +%s) : 0))
}
cycle_start=$began
while [ "$(date +%s)" -lt "$end" ]; do
  at 20 && { log_fault broker_down; kill "$broker_pid"; sleep 20; start_broker; log_fault broker_up; } || break
  at 40 && { log_fault stream_down; kill "$stream_pid"; sleep 10; start_stream; log_fault stream_up; } || break
  at 60 && { log_fault huge_answer; touch huge; } || break
  at 67 && {
    log_fault bad_uploads
    head -c 3000 stills/0001.jpg >uploads/zz_cut.jpg
    : >uploads/zz_empty.jpg
    echo "not a picture" >uploads/zz_text.jpg
  } || break
  if [ -n "$disk" ]; then
    at 80 && {
      log_fault disk_full
      dd if=/dev/zero of=disk/filler bs=64k 2>/dev/null || true
      sleep 15
      rm -f disk/filler
      log_fault disk_free
    } || break
  fi
  cycle_start=$((cycle_start + cycle))
  at 0 || break
done
sleep $((end - $(date +%s) > 0 ? end - $(date +%s) : 0))
for name in a b c; do kill -TERM "${mon[$name]}" 2>/dev/null || true; done
for name in a b c; do wait "${mon[$name]}" 2>/dev/null || true; done
sleep 1

echo "soak: $minutes min, cycles of $cycle s, on $(nproc) processors, $(date -u +%Y-%m-%d)"
python3 - "$disk" "$cycle" <<'EOF'
import json, os, sys
disk, cycle = sys.argv[1], float(sys.argv[2])
faults = ([(float(t), k) for t, k in (l.split() for l in open("faults.txt"))]
          if os.path.exists("faults.txt") else [])
start = min(float(l.split()[0]) for n in "abc" for l in open(f"samples_{n}.txt"))

def slope(points):
    n = len(points)
    if n < 3: return float("nan")
    mx = sum(p[0] for p in points) / n; my = sum(p[1] for p in points) / n
    sxx = sum((p[0] - mx) ** 2 for p in points)
    return sum((p[0] - mx) * (p[1] - my) for p in points) / sxx if sxx else float("nan")

for name, label in (("a", "stream"), ("b", "still URL"), ("c", "followed folder")):
    rows = [list(map(float, l.split())) for l in open(f"samples_{name}.txt")]
    warm = [r for r in rows if r[0] - start >= cycle] or rows
    mib_h = slope([((r[0] - start) / 3600, r[1] / 1024) for r in warm])
    print(f"{label}: private memory {warm[0][1]/1024:.1f} to {warm[-1][1]/1024:.1f} MiB after the first cycle "
          f"(slope {mib_h:+.1f} MiB/h, highest {max(r[1] for r in warm)/1024:.1f}); descriptors "
          f"{int(warm[0][2])} to {int(warm[-1][2])}; threads {int(warm[0][3])} to {int(warm[-1][3])}")
    prefix = disk if name == "c" else ""
    if not os.path.exists(f"{prefix}{name}.jsonl"):
        print(f"{label}: FAILED: no events file; its stderr: {open(name + '.err').read()[:300]}")
        continue
    half = 0
    events = []
    for line in open(f"{prefix}{name}.jsonl"):
        try: events.append(json.loads(line))
        except ValueError: half += 1
    rows = open(f"{prefix}{name}.csv").read().split("\n")
    width = rows[0].count(",")
    half += sum(1 for r in rows[1:] if r and r.count(",") != width)
    half += 0 if not rows[-1] else 1
    print(f"{label}: half records {half}; events {len(events)}, "
          f"{sum(e['event'] == 'records_lost' for e in events)} records_lost")
    # Changes: the events file against MQTT, per space.
    lot = {"a": "soak_a", "b": "soak_b", "c": "soak_c"}[name]
    seen = {}
    for line in open("mqtt.log"):
        parts = line.split(" ", 2)
        if len(parts) < 3: continue
        topic, payload = parts[1], parts[2].strip()
        head = f"parking/{lot}/space/"
        if topic.startswith(head) and topic[len(head):].isdigit():
            seen.setdefault(int(topic[len(head):]), []).append(payload)
    last_event = {}
    for e in events:
        if e["event"] == "change": last_event[e["space"]] = e["state"]
    agree = sum(1 for s, st in last_event.items() if seen.get(s, [None])[-1] == st)
    dup = sum(sum(1 for x, y in zip(v, v[1:]) if x == y) for v in seen.values())
    print(f"{label}: final state on MQTT as in the events for {agree} of {len(last_event)} spaces; "
          f"repeated state messages (each reconnection republishes all) {dup}")
    # Faults: noticed and recovered, by the events that say so.
    lost = [(e["time"], e.get("reason", "")) for e in events if e["event"] == "source_lost"]
    back = [e for e in events if e["event"] == "recovered" and e.get("condition") == "source_lost"]
    print(f"{label}: source_lost {len(lost)} times, recovered {len(back)}; lasted "
          + ", ".join(f"{e['lasted_s']:.1f} s" for e in back[:8]))
for t, kind in faults:
    print(f"fault {kind} at {t - start:.0f} s")
EOF
for name in a b c; do
  echo "$name: $(grep -c '^warning' "$name.err") warnings; last: $(grep '^parking_monitor: [0-9]* frames read' "$name.err" | tail -1 | cut -c1-120)"
done
