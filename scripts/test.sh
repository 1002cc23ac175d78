#!/usr/bin/env bash
# Sets up, builds and runs every test: the unit tests and the end-to-end runs
# in real windows on a virtual X server, then the unit tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

"$root/scripts/setup.sh"
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
sudo_tee() { as_root tee "$1" >/dev/null && as_root chmod 755 "$1"; }
# The status page is checked in a real browser, the API with a real client.
"$root/scripts/install_packages.sh" chromium fonts-liberation libgl1-mesa-dri curl
# The pages' scripts are parsed by Node on their own.
"$root/scripts/install_packages.sh" nodejs
# The map page is driven in that browser by Selenium.
"$root/scripts/install_packages.sh" python3-selenium chromium-driver
# A real RTSP camera: GStreamer's RTSP server with its H.264 encoder.
"$root/scripts/install_packages.sh" python3-gi gir1.2-gst-rtsp-server-1.0 gstreamer1.0-plugins-base \
  gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly gstreamer1.0-libav
# The service unit is checked with systemd's own tool, which needs no running systemd.
"$root/scripts/install_packages.sh" systemd
# The Debian package is checked with Debian's own tool.
"$root/scripts/install_packages.sh" lintian
# The city data models' schemas are checked with a real validator.
"$root/scripts/install_packages.sh" python3-jsonschema
# The metrics are scraped by a real Prometheus, which a test starts on
# loopback; the package's own service would listen on every address, so it
# is neither started nor enabled when it comes with the tests.
if ! dpkg-query -W -f='${Status}' prometheus 2>/dev/null | grep -q "install ok installed"; then
  no_start=/usr/sbin/policy-rc.d
  [ -e "$no_start" ] || { printf '#!/bin/sh\nexit 101\n' | sudo_tee "$no_start" && made_no_start=1; }
  "$root/scripts/install_packages.sh" prometheus python3-prometheus-client
  [ -z "${made_no_start:-}" ] || as_root rm -f "$no_start"
  if [ -d /run/systemd/system ]; then as_root systemctl disable --now prometheus || true; fi
fi
"$root/scripts/install_packages.sh" python3-prometheus-client
# The tests share nothing but the machine (each has its own scratch folder,
# ports and X server), so they run two at a time on a two-core machine.
(cd build && ctest -j "$(nproc)" --output-on-failure)

echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
BUILD_DIR=build-sanitize BUILD_TYPE=RelWithDebInfo CMAKE_ARGS="-DPARKING_SANITIZE=ON" BUILD_TARGET=unit_tests \
  "$root/scripts/setup.sh"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-sanitize && ctest -j "$(nproc)" --output-on-failure -E '^e2e_')
