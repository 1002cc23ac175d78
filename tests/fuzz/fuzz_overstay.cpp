// The overstay limits: minutes on the command line, or a "space,minutes"
// file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>

#include "monitor/state/dwell.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  static const std::string file = "/tmp/fuzz_overstay_" + std::to_string(getpid()) + ".txt";
  std::ofstream(file, std::ios::binary) << input;
  try {
    read_overstay_file(file, 56);
  } catch (const std::exception&) {
  }
  if (input.find('\0') == std::string::npos && input.find('/') == std::string::npos) {
    try {
      overstay_limits(input, 56);  // minutes, or a file of that name if there is one
    } catch (const std::exception&) {
    }
  }
  return 0;
}
