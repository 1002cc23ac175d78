// A sign of life from a loop that waits: what waits for its input beats at
// least every `every`, so that a watchdog can tell a long wait (a camera
// polled every five minutes) from a loop that hangs.
#pragma once

#include <chrono>
#include <functional>

struct heartbeat {
  std::function<void()> beat;  // empty when nothing listens
  std::chrono::steady_clock::duration every{};

  bool wanted() const { return static_cast<bool>(beat); }
  void operator()() const {
    if (beat) beat();
  }
  // The end of the next slice of a wait that runs to `deadline`: the
  // deadline itself when nothing listens, so that a wait no one watches
  // wakes no more often than before.
  std::chrono::steady_clock::time_point slice_end(
      std::chrono::steady_clock::time_point deadline) const {
    if (!wanted()) return deadline;
    const auto now = std::chrono::steady_clock::now();
    return deadline - now > every ? now + every : deadline;
  }
};
