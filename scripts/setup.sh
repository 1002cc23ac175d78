#!/usr/bin/env bash
# Installs what the project needs on Debian 12, then configures and builds it.
# Safe to run again: packages already present are not touched.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config clang-format
  libdlib-dev libopencv-dev
  libopenblas-dev libopenblas0-pthread
  libgtest-dev
  libxcb1-dev xvfb xdotool imagemagick x11-utils
  ffmpeg gnuplot-nox jq help2man man-db
  libmosquitto-dev mosquitto mosquitto-clients openssl
  libcpp-httplib-dev nlohmann-json3-dev libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  libsystemd-dev libexif-dev libfftw3-dev libjpeg-dev libpng-dev zlib1g-dev
  libcurl4-openssl-dev libdnnl-dev
  # dnnl's CMake package looks for OpenCL even on the CPU; Debian only
  # recommends it, and recommendations are not installed here.
  ocl-icd-opencl-dev
)

"$(dirname "$0")/install_packages.sh" "${packages[@]}"

build_type="${BUILD_TYPE:-Release}"
build_dir="${BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE="$build_type" ${CMAKE_ARGS:-} >/dev/null
# BUILD_TARGET builds those targets (and what they need, separated by blanks)
# instead of everything.
targets=()
[ -n "${BUILD_TARGET:-}" ] && targets=(--target $BUILD_TARGET)
cmake --build "$build_dir" -j "$(nproc)" "${targets[@]}"
