#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for a bounded time, starting
# from the seed corpus in tests/fuzz/corpus/. Reports executions and findings;
# exits non-zero when a target found anything (its input is saved under
# tests/fuzz/findings/ to become a regression case).
#   scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 60)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds="${1:-60}"

packages=(clang libclang-rt-14-dev)
"$root/scripts/install_packages.sh" "${packages[@]}"
"$root/scripts/setup.sh" >/dev/null  # the project's own packages
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPARKING_FUZZ=ON -DPARKING_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target fuzz_parking_map fuzz_evaluation fuzz_model_read fuzz_ground_truth \
  fuzz_monitor_options fuzz_overstay fuzz_since fuzz_image_decode \
  >/dev/null

found=0
printf "%-16s %12s %10s %s\n" target executions exec/s findings
for target in parking_map evaluation model_read ground_truth monitor_options overstay since image_decode; do
  work=$(mktemp -d)
  cp -r "tests/fuzz/corpus/$target/." "$work/"
  findings="tests/fuzz/findings/$target"
  mkdir -p "$findings"
  log="$work/log.txt"
  # The model read forks a limited child per input; allow it more time each.
  status=0
  ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=0 \
    "build-fuzz/tests/fuzz/fuzz_$target" "$work" -max_total_time="$seconds" \
    -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$findings/" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  artifacts=$(find "$findings" -type f | wc -l)
  printf "%-16s %12s %10s %s\n" "$target" "${runs:-?}" "${rate:-?}" "$artifacts"
  if [ "$status" -ne 0 ] || [ "$artifacts" -gt 0 ]; then
    found=1
    grep -E "ERROR|SUMMARY|==[0-9]+==" "$log" | head -n 20 || tail -n 20 "$log"
  fi
  rm -rf "$work"
done
exit "$found"
