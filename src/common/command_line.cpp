/*
 * Turns argument strings into checked values, throwing a usage_error that names the option when
 * one is bad. option_value fetches the text after an option; the number and address parsers check
 * text already fetched. Nothing here keeps state: the position in the arguments is the caller's i.
 */
#include "common/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

bool wants_version(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--version") return true;
  }
  return false;
}

bool wants_help(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

long whole_number(const std::string& option, const std::string& text, long least, long most) {
  char* end = nullptr;
  // strtol reports overflow through errno and leaves it alone on success, so a value left by an
  // earlier call would reject good text.
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  // Empty text needs its own test: strtol then stops at the terminator, just as after a full
  // parse. "12x" stops at the x.
  if (text.empty() || *end != '\0' || errno != 0 || value < least || value > most) {
    throw usage_error(option + " takes a whole number from " + std::to_string(least) + " to " +
                      std::to_string(most) + ", not \"" + text + "\"");
  }
  return value;
}

double positive_number(const std::string& option, const std::string& text, double most) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // "nan" parses, and both comparisons with it are false, so only isfinite turns it away.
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

host_port parse_host_port(const std::string& option, const std::string& text) {
  host_port parsed;
  std::optional<std::string> port;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string::npos) {
      throw usage_error(option + " \"" + text + "\": an IPv6 address in brackets needs its ]");
    }
    // For "[::1]:80" close is 4, so the host is the three characters "::1" and rest is ":80".
    parsed.host = text.substr(1, close - 1);
    const std::string rest = text.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') {
      throw usage_error(option + " \"" + text + "\": after ] comes :PORT or nothing");
    }
    if (!rest.empty()) port = rest.substr(1);
  } else if (std::count(text.begin(), text.end(), ':') == 1) {
    const auto colon = text.find(':');
    parsed.host = text.substr(0, colon);
    // "name:" gives an empty port rather than none, which whole_number then refuses.
    port = text.substr(colon + 1);
  } else {
    parsed.host = text;  // a name, an IPv4 address or a bare IPv6 address
  }
  if (parsed.host.empty()) throw usage_error(option + " \"" + text + "\" names no host");
  if (port) parsed.port = static_cast<int>(whole_number(option + " port", *port, 1, 65535));
  return parsed;
}

bool plain_name(const std::string& name) {
  return !name.empty() && name.find_first_not_of(
                              "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                              "0123456789_-") == std::string::npos;
}
