// The ground-truth reader, shared by the labelled run's check, cut_crops and
// the label tool.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>

#include "parking/ground_truth.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string file = "/tmp/fuzz_truth_" + std::to_string(getpid()) + ".txt";
  std::ofstream(file, std::ios::binary) << std::string(reinterpret_cast<const char*>(data), size);
  try {
    read_ground_truth(file, "ground truth");
  } catch (const std::runtime_error&) {
  }
  return 0;
}
