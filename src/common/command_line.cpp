#include "common/command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

bool wants_help(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

long whole_number(const std::string& option, const std::string& text, long least, long most) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || value < least || value > most) {
    throw usage_error(option + " takes a whole number from " + std::to_string(least) + " to " +
                      std::to_string(most) + ", not \"" + text + "\"");
  }
  return value;
}

double positive_number(const std::string& option, const std::string& text, double most) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(value) || value <= 0 || value > most) {
    throw usage_error(option + " takes a number above 0, up to " + std::to_string(int(most)) +
                      ", not \"" + text + "\"");
  }
  return value;
}

std::string option_value(int argc, char** argv, int& i) {
  const std::string option = argv[i];
  if (i + 1 >= argc) throw usage_error(option + " needs a value");
  return argv[++i];
}
