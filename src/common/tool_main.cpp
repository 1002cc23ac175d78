/*
 * Wraps a program's body so that its result or its exception becomes the exit status. Help and
 * version are answered before the body runs, help first when both are given.
 */
#include "common/tool_main.h"

#include <exception>
#include <filesystem>
#include <iostream>

#include "common/command_line.h"
#include "common/error_line.h"
#include "common/log_line.h"

namespace {

std::string program_name(int argc, char** argv) {
  // The folders are dropped: "/opt/bin/tool" gives "tool", and an empty argument list gives an
  // empty name.
  return std::filesystem::path(argc > 0 ? argv[0] : "").filename().string();
}

}  // namespace

const char* parking_version() { return PARKING_VERSION; }

int tool_main(int argc, char** argv, const std::string& usage, const std::function<int()>& body) {
  if (wants_help(argc, argv)) {
    std::cout << usage;
    return 0;
  }
  if (wants_version(argc, argv)) {
    std::cout << program_name(argc, argv) << " " << parking_version() << std::endl;
    return 0;
  }
  try {
    return body();
  } catch (const usage_error& e) {
    // The whole usage would push the one line that matters off the screen.
    log_line(log_level::error, "error: " + one_line(e.what()));
    log_line(log_level::info, "(see " + program_name(argc, argv) + " --help)");
    return 2;
  } catch (const std::exception& e) {
    log_line(log_level::error, "error: " + one_line(e.what()));
    return 1;
  }
}
