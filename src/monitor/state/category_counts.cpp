/*
 * Lists the categories first, then walks details and states in step, adding each space to every
 * category it has. A space with two categories counts in both, so totals can add up to more than
 * the lot.
 */
#include "monitor/state/category_counts.h"

std::vector<category_count> count_by_category(
    const std::vector<space_details>& details,
    const std::vector<std::optional<space_state>>& states) {
  std::vector<category_count> out;
  for (const std::string& c : categories_of(details)) out.push_back({c, {}});
  for (std::size_t i = 0; i < details.size() && i < states.size(); ++i) {
    for (category_count& entry : out) {
      if (!details[i].has(entry.category)) continue;
      state_counts& n = entry.counts;
      ++n.total;
      if (!states[i]) continue;
      if (*states[i] == space_state::free) ++n.free;
      if (*states[i] == space_state::occupied) ++n.occupied;
      if (*states[i] == space_state::unknown) ++n.unknown;
    }
  }
  return out;
}
