// The parking map reader and the check the test run makes, on any text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "parking/parking_map.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<space> spaces(spaces_num);
  try {
    const int records = parse_parking_map(text, "parking_map.txt", spaces.data(), spaces_num);
    check_parking_map("parking_map.txt", spaces.data(), records);
  } catch (const parking_map_error&) {
  }
  return 0;
}
