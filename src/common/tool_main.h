// How every program and tool ends alike: --help (or -h) prints the usage on
// standard output, status 0, and --version "NAME VERSION"; a usage_error is
// "error: REASON" and "(see PROGRAM --help)" on stderr, status 2; any other
// error one line "error: ..." on stderr, status 1.
#pragma once

#include <functional>
#include <string>

// The version every program says, as the build names it.
const char* parking_version();

// Runs `body` (which returns the status on success) under those rules.
int tool_main(int argc, char** argv, const std::string& usage, const std::function<int()>& body);
