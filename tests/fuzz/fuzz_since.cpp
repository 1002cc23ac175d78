// The status API's `since` parameter: taken only when it is an event number
// or an ISO time, and then used to pick events.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "monitor/output/status_board.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string since(reinterpret_cast<const char*>(data), size);
  static const std::unique_ptr<status_board> board = [] {
    auto b = std::make_unique<status_board>(3, 10);
    for (int i = 0; i < 12; ++i) {
      b->event("2026-12-16T10:00:0" + std::to_string(i % 10) + ".000Z", "{\"event\": \"x\"}");
    }
    return b;
  }();
  if (since_accepted(since)) board->events_json(since);
  return 0;
}
