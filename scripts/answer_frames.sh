#!/usr/bin/env bash
# Answers the program's "draw_frame" windows on an X display, as a person at
# the keyboard would: once a frame is up, optionally saves a screenshot of the
# window, then presses a key so the program goes on to the next frame.
#   answer_frames.sh PID WORKDIR [SCREENSHOT_DIR]
# Frame k is up once WORKDIR/out_prediction.txt holds all 56 labels of it;
# screenshots are named frame_001.png, frame_002.png, ... in frame order.
set -u
pid="$1"
workdir="$2"
shots="${3:-}"
per_frame=56
predictions="$workdir/out_prediction.txt"
frames=0

alive() { kill -0 "$pid" 2>/dev/null; }
labels() { [ -f "$predictions" ] && wc -l <"$predictions" || echo 0; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null || echo gone; }
wait_until_idle() {
  local before after tries=0
  before=$(cpu_ticks)
  while [ "$tries" -lt 50 ]; do
    sleep 0.3
    after=$(cpu_ticks)
    [ "$after" = gone ] && return 0
    # Busy, it uses about 30 ticks in that time; waiting, HighGUI's key loop
    # still wakes now and then.
    [ $((after - before)) -le 2 ] && return 0
    before="$after"
    tries=$((tries + 1))
  done
}
frame_window() { xdotool search --name '^draw_frame$' 2>/dev/null | head -n 1; }

while alive; do
  if [ "$(labels)" -lt $(((frames + 1) * per_frame)) ]; then sleep 0.1; continue; fi
  win=$(frame_window)
  if [ -z "$win" ]; then sleep 0.1; continue; fi
  frames=$((frames + 1))
  # The window opens small; a screenshot is worth more at a readable size.
  [ -n "$shots" ] && [ "$frames" -eq 1 ] && xdotool windowsize "$win" 1000 640 2>/dev/null
  # The frame is up once the program sits nearly idle in its wait for a key.
  # Then give the window a moment to paint.
  wait_until_idle
  sleep 0.3
  if [ -n "$shots" ]; then
    import -window "$win" "$(printf '%s/frame_%03d.png' "$shots" "$frames")" 2>/dev/null || true
  fi
  # A key that arrives before the program waits on the frame is taken by an
  # earlier wait; press again until the program moves on or ends.
  while alive && [ "$(labels)" -le $((frames * per_frame)) ]; do
    xdotool key --window "$win" space 2>/dev/null || true
    for _ in $(seq 20); do
      alive && [ "$(labels)" -le $((frames * per_frame)) ] || break
      sleep 0.1
    done
  done
done
echo "$frames"
