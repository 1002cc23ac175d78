#!/usr/bin/env bash
# The display check of the windowed programs under a virtual X server that
# resets when its last client leaves, as xvfb-run starts it.
#   x_connection.sh UNIT_TESTS
unit_tests="$1"
source "$(dirname "$0")/lib.sh"
x_resets=yes with_display "$unit_tests" --gtest_filter='XDisplay.*'
