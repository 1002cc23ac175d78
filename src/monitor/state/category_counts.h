// Free, occupied and unknown counts per category of space (electric,
// disabled, ...), beside the lot's totals: what a driver asks first.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "monitor/state/hold.h"
#include "parking/space_details.h"

struct state_counts {
  int free = 0, occupied = 0, unknown = 0, total = 0;
};

struct category_count {
  std::string category;
  state_counts counts;
};

// One entry per category any space has, in the order first met in the map;
// a space before its first state counts only in the total.
std::vector<category_count> count_by_category(
    const std::vector<space_details>& details,
    const std::vector<std::optional<space_state>>& states);
