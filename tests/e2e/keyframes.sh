#!/usr/bin/env bash
# Streams whose keyframes come at least as often as --rate takes frames are
# decoded keyframes only: an H.264 stream of a still lot (a keyframe every
# 2 s, 25 fps) served by ffmpeg on 127.0.0.1, watched at --rate 0.5 as it
# is, with --decode-every-frame and with --keep-memory, gives the same
# states as the picture itself, from a small share of the frames decoded; a stream with a keyframe
# every 4 s is decoded in full, and the monitor says how to set the camera.
#   keyframes.sh MONITOR TRAIN GENERATOR
monitor="$1" trainer="$2" generator="$3"
source "$(dirname "$0")/lib.sh"

make_video_lot "$scratch/lot"
cd "$scratch/lot"
mkdir still
ffmpeg -v error -i lot.mp4 -frames:v 1 lot.png
for gop in 2 4; do
  ffmpeg -v error -loop 1 -i lot.png -t 12 -r 25 -c:v libx264 -preset veryfast \
    -g $((25 * gop)) -keyint_min $((25 * gop)) -sc_threshold 0 -pix_fmt yuv420p "gop$gop.mp4"
done
# The picture as the stream carries it, compression and all.
ffmpeg -v error -i gop2.mp4 -frames:v 1 still/frame.png
"$monitor" --quiet --hold 1 --states still.csv still >/dev/null 2>&1

# watch NAME GOP ARGS...: the stream served for one monitor, watched 9 s.
watch() {
  local name="$1" gop="$2" port pid
  shift 2
  port=$(free_port)
  ffmpeg -v error -re -stream_loop -1 -i "gop$gop.mp4" -c copy -f mpegts -listen 1 \
    "http://127.0.0.1:$port/cam.ts" >/dev/null 2>&1 &
  local server=$!
  sleep 0.5
  "$monitor" --quiet --hold 1 --frozen-after 1000 --states "$name.csv" "$@" \
    "http://127.0.0.1:$port/cam.ts" >/dev/null 2>"$name.err" &
  pid=$!
  sleep 9
  kill -TERM $pid
  wait $pid
  kill $server 2>/dev/null
  wait $server 2>/dev/null
}
watch keys 2 --rate 0.5 &
watch every 2 --rate 0.5 --decode-every-frame &
watch long 4 --rate 0.5 &
watch kept 2 --rate 0.5 --keep-memory &
wait

check "keyframes every 2 s at --rate 0.5: only they are decoded, and the monitor says so" \
  grep -q 'sends a keyframe every 2.0 s, no more than the 2.0 s between the frames taken: only keyframes are decoded' keys.err
check "... far fewer frames read than when every frame is decoded" bash -c '
  read_of() { sed -n "s/^parking_monitor: \([0-9]*\) frames read.*/\1/p" "$1"; }
  k=$(read_of keys.err) e=$(read_of every.err)
  [ -n "$k" ] && [ -n "$e" ] && [ $((k * 2)) -lt "$e" ]'
check "... and every frame taken gives the states of the picture itself, as decoding every frame does" bash -c '
  want=$(tail -n 1 still.csv | cut -d, -f4-)
  [ "$(tail -n +2 keys.csv | wc -l)" -ge 3 ] && [ "$(tail -n +2 every.csv | wc -l)" -ge 3 ] &&
  [ -z "$(tail -n +2 keys.csv | cut -d, -f4- | grep -vxF "$want")" ] &&
  [ -z "$(tail -n +2 every.csv | cut -d, -f4- | grep -vxF "$want")" ]'
check "--keep-memory: the same states of the picture itself" bash -c '
  want=$(tail -n 1 still.csv | cut -d, -f4-)
  [ "$(tail -n +2 kept.csv | wc -l)" -ge 3 ] && [ -z "$(tail -n +2 kept.csv | cut -d, -f4- | grep -vxF "$want")" ]'
check "keyframes every 4 s: every frame decoded, with how to set the camera" bash -c '
  grep -q "sends a keyframe every 4.0 s, more than the 2.0 s between the frames taken: every frame is decoded; set the camera.s keyframe (I-frame, GOP) interval to 2 s or less" long.err &&
  ! grep -q "only keyframes" long.err && [ "$(tail -n +2 long.csv | wc -l)" -ge 3 ]'
check "--decode-every-frame never decodes keyframes only" bash -c '! grep -q "keyframe" every.err'
finish
