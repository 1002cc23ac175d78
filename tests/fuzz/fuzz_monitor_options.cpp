// The monitor's options as users write them: the input is both a command
// line (words split at NUL bytes) and an options file (the same bytes).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "monitor/options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> words{"parking_monitor"};
  for (std::size_t start = 0; start <= input.size();) {
    const std::size_t end = std::min(input.find('\0', start), input.size());
    words.push_back(input.substr(start, end - start));
    start = end + 1;
  }
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  try {
    parse_monitor_options(static_cast<int>(argv.size()), argv.data());
  } catch (const std::exception&) {
    // refused, as it should be, with a message
  }

  static const std::string file = "/tmp/fuzz_options_" + std::to_string(getpid()) + ".conf";
  std::ofstream(file, std::ios::binary) << input;
  std::string option = "--options", path = file;
  char* from_file[] = {words[0].data(), option.data(), path.data()};
  try {
    parse_monitor_options(3, from_file);
  } catch (const std::exception&) {
  }
  return 0;
}
