// How every program and tool reads its command line: --help prints the
// usage with status 0; an unknown option, a missing value or a bad number
// is a usage_error, which the program reports in one line with status 2.
#pragma once

#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>

class usage_error : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

bool wants_help(int argc, char** argv);
// Whether --version is among the arguments.
bool wants_version(int argc, char** argv);

// Letters, digits, "_" and "-" only, and at least one: a name that goes into
// topics, ids and folder names as it is (a lot, a camera).
bool plain_name(const std::string& name);

// A decimal whole number from `least` to `most`, or a usage_error naming the option.
long whole_number(const std::string& option, const std::string& text, long least, long most);

// A decimal number above 0 and up to `most`, or a usage_error naming the option.
double positive_number(const std::string& option, const std::string& text, double most);

// The value after argv[i] for `option`, advancing i, or a usage_error.
std::string option_value(int argc, char** argv, int& i);

struct host_port {
  std::string host;
  std::optional<int> port;
};

// "name", "name:port", "192.0.2.1:port", "[2001:db8::1]" or "[2001:db8::1]:port";
// an IPv6 address without brackets ("::1") is taken whole as the host, with
// no port. A usage_error naming `option` when the host is empty or the port
// is not a number from 1 to 65535.
host_port parse_host_port(const std::string& option, const std::string& text);
