// The model read on any bytes: refused with dlib::serialization_error, or a
// network that labels an input; never a crash, a hang or a huge allocation.
#include <cstddef>
#include <cstdint>
#include <string>

#include "classifier/model_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  occupancy_net net;
  try {
    read_model_bytes(net, bytes, "LeNetTest.dat");
  } catch (const dlib::serialization_error&) {
  }
  return 0;
}
