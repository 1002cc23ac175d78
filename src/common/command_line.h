// How every program and tool reads its command line: --help prints the
// usage with status 0; an unknown option, a missing value or a bad number
// is a usage_error, which the program reports in one line with status 2.
#pragma once

#include <stdexcept>
#include <string>

class usage_error : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

bool wants_help(int argc, char** argv);

// A decimal whole number from `least` to `most`, or a usage_error naming the option.
long whole_number(const std::string& option, const std::string& text, long least, long most);

// A decimal number above 0 and up to `most`, or a usage_error naming the option.
double positive_number(const std::string& option, const std::string& text, double most);

// The value after argv[i] for `option`, advancing i, or a usage_error.
std::string option_value(int argc, char** argv, int& i);
