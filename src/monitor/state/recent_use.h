// Each space's share of time occupied over the last day of the source's
// clock, for the status page: 24 hourly slots a space (counters that roll
// over, never a history), the time a state was unknown left out.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "monitor/state/hold.h"

class recent_use {
 public:
  explicit recent_use(int spaces);

  // The states the frame before left held from then until `clock_s`; the
  // first call only starts the clock. A clock that goes back starts it again.
  void advance(const std::vector<std::optional<space_state>>& held, double clock_s);

  // Over the hours of the last day; none for a space never known in them.
  std::vector<std::optional<double>> occupied_shares() const;

 private:
  static constexpr int slots = 24;
  std::vector<std::array<float, slots>> occupied_s_, known_s_;
  std::array<long, slots> slot_hour_;  // which hour of the clock each slot holds
  std::optional<double> last_s_;
};
