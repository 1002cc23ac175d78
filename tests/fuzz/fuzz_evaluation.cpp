// The evaluation report's reading of the prediction and ground-truth files:
// the input is split at its first NUL byte into the two files.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

#include "interactive/evaluation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  std::istringstream predictions(input.substr(0, split));
  std::istringstream truth(split == std::string::npos ? "" : input.substr(split + 1));
  static std::ostringstream sink;
  sink.str("");
  std::streambuf* const old = std::cout.rdbuf(sink.rdbuf());
  evaluation(predictions, truth);
  std::cout.rdbuf(old);
  return 0;
}
