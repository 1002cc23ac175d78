#!/usr/bin/env bash
# The Debian package as a site installs it: made by CPack from this build,
# installed with apt-get, the installed monitor run on a demo video with the
# installed model, its unit checked by systemd's own tool, its man page
# found, lintian without an error; then purged, leaving no file of it. It
# installs into the system, so it runs only as root on a machine that is
# not using the package already; it skips (77) otherwise.
#   package.sh BUILD_DIR TRAIN GENERATOR
build="$1" trainer="$2" generator="$3"
source "$(dirname "$0")/lib.sh"
if [ "$(id -u)" -ne 0 ] || dpkg-query -W parking-occupancy >/dev/null 2>&1; then
  echo "skipped: needs root and a machine without the package installed"
  exit 77
fi

(cd "$build" && cpack -G DEB -B "$scratch/package") >"$scratch/cpack.txt" 2>&1
deb=$(ls "$scratch"/package/parking-occupancy_*.deb 2>/dev/null | head -n 1)
check "the package is made" [ -n "$deb" ]
[ -n "$deb" ] || { cat "$scratch/cpack.txt"; finish; exit 1; }
echo "package: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"
dpkg-deb -I "$deb" | sed -n '/Depends/p'
lintian --fail-on error "$deb" >"$scratch/lintian.txt" 2>&1
status=$?
cat "$scratch/lintian.txt"
check "lintian finds no error" [ "$status" -eq 0 ]

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" \
  >"$scratch/install.txt" 2>&1
check "apt-get installs it" dpkg-query -W parking-occupancy
trap 'apt-get purge -y -qq parking-occupancy >/dev/null 2>&1; stop_brokers; rm -rf "$scratch"' EXIT
dpkg -L parking-occupancy >"$scratch/files.txt"

check "the programs in /usr/bin, a man page each" bash -c '
  for p in parking_occupancy parking_train parking_monitor parking_map_editor parking_label parking_adapt \
           parking_report cut_crops make_train_list augment_crops guess_crops; do
    [ -x "/usr/bin/$p" ] && man -w "$p" >/dev/null || { echo "missing: $p"; exit 1; }
  done'
check "the service user and the state folder are made" bash -c 'id parking && [ -d /var/lib/parking ]'
mkdir -p "$scratch/units"
cp /lib/systemd/system/parking-monitor@.service "$scratch/units/parking-monitor@north.service"
cp /lib/systemd/system/parking-monitors@.service "$scratch/units/parking-monitors@lot.service"
for unit in parking-monitor@north parking-monitors@lot; do
  check "the installed unit $unit names the installed monitor and passes systemd-analyze verify" bash -c '
    grep -q "^ExecStart=/usr/bin/parking_monitor " "$1" && systemd-analyze verify "$1"' \
    _ "$scratch/units/$unit.service"
done

# The installed monitor on a demo video, with the model installed beside it.
"$generator" "$scratch/lot" --seed 3 --train-frames 1 --test-frames 0 --video "$scratch/lot/lot.mp4" \
  --minutes 0.1 >/dev/null
cd "$scratch/lot" && rm -f LeNetTest.dat
/usr/bin/parking_monitor --quiet --states states.csv --events events.jsonl --video annotated.mp4 lot.mp4 \
  2>monitor_err.txt
check "the installed monitor labels the video with the installed model" bash -c '
  [ "$1" -eq 0 ] && grep -q "labelling with the shipped model /usr/share/parking_occupancy/models/general.dat" monitor_err.txt &&
  [ "$(wc -l <states.csv)" -eq 61 ]' _ $?
# The annotated video is written through OpenCV's modules, which the
# monitor loads from the install only when a run needs them.
check "the installed monitor writes its video through the installed OpenCV module" bash -c '
  grep -qx /usr/lib/parking_occupancy/parking_opencv_module.so "$1" &&
  [ "$(ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 annotated.mp4)" -eq 60 ] &&
  ! ldd /usr/bin/parking_monitor | grep -q -e libopencv_imgcodecs -e libopencv_videoio' _ "$scratch/files.txt"
# The package's layout as its service runs a camera: the example options
# in /etc/parking (root's; read-only to the service), the state folder the
# service user's, a stream for a camera; a map saved from the map page
# lands in the state folder, and nothing warns that it could not.
install -d -o parking -g parking /var/lib/parking/north
stream_port=$(free_port) page_port=$(free_port)
serve_stream "$scratch/lot/lot.mp4" "$stream_port"
sed -e "s#^source .*#source http://127.0.0.1:$stream_port/lot.ts#" -e '/^source-credentials/d' \
  -e "s#^http .*#http 127.0.0.1:$page_port#" /usr/share/doc/parking-occupancy/examples/north.conf \
  >/etc/parking/north.conf
setpriv --reuid=parking --regid=parking --clear-groups -- bash -c \
  'cd /var/lib/parking/north && exec /usr/bin/parking_monitor --quiet --options /etc/parking/north.conf' \
  2>"$scratch/north_err.txt" &
north=$!
page="http://127.0.0.1:$page_port"
wait_for 60 bash -c '[ "$(curl -s -o /dev/null -w "%{http_code}" "$1/api/setup/frame?name=live")" = 200 ]' _ "$page"
frame_name=$(curl -s -D - -o /dev/null "$page/api/setup/frame?name=live" | tr -d '\r' |
  sed -n 's/^X-Frame-Name: //p')
jq -n --arg frame "$frame_name" '{version: 1, frame: $frame, spaces: [
  {corners: [[10, 10], [90, 10], [90, 90], [10, 90]]}, {corners: [[100, 10], [180, 10], [180, 90], [100, 90]]}]}' \
  >"$scratch/drawn.json"
check "the map page saves a map as the service user, into the camera's state folder" bash -c '
  [ "$(curl -s -o "$2" -w "%{http_code}" -H "Content-Type: application/json" \
       --data-binary @"$3" "$1/api/setup/map")" = 200 ] &&
  [ "$(stat -c %U /var/lib/parking/north/parking_map.txt)" = parking ] &&
  [ "$(head -n 1 /var/lib/parking/north/parking_map.txt)" = 2 ] &&
  [ -s /var/lib/parking/north/parking_map.reference.png ]' _ "$page" "$scratch/saved.txt" "$scratch/drawn.json" ||
  cat "$scratch/saved.txt" "$scratch/north_err.txt"
check "it warned of no folder it could not write" bash -c '! grep -q "cannot write" "$1"' _ "$scratch/north_err.txt"
kill -TERM "$north" "$server" 2>/dev/null
wait "$north" 2>/dev/null
rm -rf /var/lib/parking/north /etc/parking/north.conf

# The nightly report's service, its command run as the unit gives it (its
# file names its defaults) in the folder the monitor wrote.
unit=/lib/systemd/system/parking-report@.service
command=$(sed -n 's/^ExecStart=//p' "$unit")
for pair in $(sed -n 's/^Environment=//p' "$unit"); do declare "$pair"; done
command=${command//'${EVENTS}'/$EVENTS}
command=${command//'${STATES}'/$STATES}
check "the nightly report's units are installed, and pass systemd-analyze verify" bash -c '
  cp /lib/systemd/system/parking-report@.service "$1/units/parking-report@north.service" &&
  cp /lib/systemd/system/parking-report@.timer "$1/units/parking-report@north.timer" &&
  systemd-analyze verify "$1/units/parking-report@north.service" "$1/units/parking-report@north.timer"' \
  _ "$scratch"
read -ra words <<<"$command"
"${words[@]}" >report_out.txt 2>&1
check "its command makes the report from the monitor's files with the installed program" bash -c '
  [ "$1" -eq 0 ] && [[ "$2" == /usr/bin/parking_report* ]] && [ -s report/report.html ] &&
  file report/occupancy_by_hour.png | grep -q "PNG image"' _ $? "$command"

cd "$scratch"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq parking-occupancy >"$scratch/purge.txt" 2>&1
check "purged, no file of it is left" bash -c '
  ! dpkg-query -W parking-occupancy 2>/dev/null &&
  while read -r f; do [ -d "$f" ] || [ ! -e "$f" ] || { echo "left: $f"; exit 1; }; done <files.txt'
finish
