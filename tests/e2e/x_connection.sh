#!/usr/bin/env bash
# The display check of the windowed programs under a virtual X server that
# resets when its last client leaves, as xvfb-run starts it.
#   x_connection.sh UNIT_TESTS
unit_tests="$1"
fd_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fd_file" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$fd_file"' EXIT
for _ in $(seq 100); do [ -s "$fd_file" ] && break; sleep 0.1; done
DISPLAY=":$(head -n 1 "$fd_file")" "$unit_tests" --gtest_filter='XDisplay.*'
