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
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
last_shot=""

# The frame is on screen once two captures of the window a moment apart are
# the same picture, not a blank window, and not the frame before: what can be
# seen, not a guess from the program's CPU use. Gives up after 20 s, saying so.
wait_until_shown() {
  local tries=0 a="$work/a.png" b="$work/b.png"
  while [ "$tries" -lt 80 ]; do
    tries=$((tries + 1))
    import -window "$win" "$a" 2>/dev/null || { sleep 0.25; continue; }
    sleep 0.25
    import -window "$win" "$b" 2>/dev/null || continue
    [ "$(compare -metric AE "$a" "$b" null: 2>&1)" = "0" ] || continue
    awk -v s="$(convert "$a" -format '%[fx:standard_deviation]' info:)" 'BEGIN { exit !(s > 0.02) }' ||
      continue
    if [ -n "$last_shot" ]; then
      [ "$(compare -metric AE "$a" "$last_shot" null: 2>&1)" != "0" ] || continue
    fi
    cp "$a" "$work/last.png"
    last_shot="$work/last.png"
    return 0
  done
  echo "answer_frames.sh: frame $frames did not show within 20 s" >&2
  return 1
}
frame_window() { xdotool search --name '^draw_frame$' 2>/dev/null | head -n 1; }

while alive; do
  if [ "$(labels)" -lt $(((frames + 1) * per_frame)) ]; then sleep 0.1; continue; fi
  win=$(frame_window)
  if [ -z "$win" ]; then sleep 0.1; continue; fi
  frames=$((frames + 1))
  # The window opens small; a screenshot is worth more at a readable size.
  [ -n "$shots" ] && [ "$frames" -eq 1 ] && xdotool windowsize "$win" 1000 640 2>/dev/null
  if [ -n "$shots" ] && wait_until_shown; then
    cp "$last_shot" "$(printf '%s/frame_%03d.png' "$shots" "$frames")"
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
