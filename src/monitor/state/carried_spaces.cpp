/*
 * Matches the spaces of two maps by exact corner values, using an ordered index over the old map.
 */
#include "monitor/state/carried_spaces.h"

#include <algorithm>
#include <array>
#include <map>

std::vector<std::optional<int>> carried_spaces(const std::vector<space>& before,
                                               const std::vector<space>& after) {
  using corners = std::array<std::int32_t, 8>;
  // The built-in array is copied into a std::array, which has the ordering a map key needs. Corner
  // order counts: the same corners listed from another start do not match.
  const auto key = [](const space& s) {
    corners c;
    std::copy(std::begin(s.corners), std::end(s.corners), c.begin());
    return c;
  };
  // A lot of thousands of spaces is looked up, not searched pairwise.
  std::multimap<corners, int> old;
  for (std::size_t i = 0; i < before.size(); ++i) old.emplace(key(before[i]), static_cast<int>(i));
  std::vector<std::optional<int>> from(after.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    const auto found = old.find(key(after[i]));
    if (found == old.end()) continue;
    from[i] = found->second;
    // Each match is used up, so with two identical old spaces and three identical new ones, the
    // third new one gets none.
    old.erase(found);
  }
  return from;
}
