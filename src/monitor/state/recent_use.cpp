/*
 * Adds up seconds per space in a ring of hourly slots, indexed by the clock's hour modulo 24, and
 * divides occupied by known seconds when asked. advance splits the stretch since the last call at
 * hour boundaries and clears a slot when a new hour claims it. occupied_shares skips slots whose
 * stored hour has left the last day, so old sums need no separate sweep.
 */
#include "monitor/state/recent_use.h"

#include <algorithm>
#include <cmath>

recent_use::recent_use(int spaces) : occupied_s_(spaces), known_s_(spaces) { slot_hour_.fill(-1); }

void recent_use::advance(const std::vector<std::optional<space_state>>& held, double clock_s) {
  if (!last_s_ || clock_s < *last_s_) {
    last_s_ = clock_s;
    return;
  }
  // A long gap (a source lost for days) only clears the slots it passes.
  double at = std::max(*last_s_, clock_s - slots * 3600.0);
  // Each pass covers the part of the stretch inside one hour: from 7100 to 7300, slot 1 gets 100 s
  // up to 7200, then slot 2 gets 100 s.
  while (at < clock_s) {
    const long hour = static_cast<long>(std::floor(at / 3600));
    const int slot = static_cast<int>(hour % slots);
    // Hour 25 lands on slot 1 again, so the sums of hour 1 must go before new seconds are added.
    if (slot_hour_[slot] != hour) {
      slot_hour_[slot] = hour;
      for (auto& s : occupied_s_) s[slot] = 0;
      for (auto& s : known_s_) s[slot] = 0;
    }
    const double until = std::min(clock_s, (hour + 1) * 3600.0);
    const float seconds = static_cast<float>(until - at);
    const std::size_t n = std::min(held.size(), known_s_.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (held[i] == space_state::occupied) {
        occupied_s_[i][slot] += seconds;
        known_s_[i][slot] += seconds;
      } else if (held[i] == space_state::free) {
        known_s_[i][slot] += seconds;
      }
    }
    at = until;
  }
  last_s_ = clock_s;
}

std::vector<std::optional<double>> recent_use::occupied_shares() const {
  std::vector<std::optional<double>> shares(known_s_.size());
  if (!last_s_) return shares;
  const long now = static_cast<long>(std::floor(*last_s_ / 3600));
  for (std::size_t i = 0; i < known_s_.size(); ++i) {
    double occupied = 0, known = 0;
    for (int slot = 0; slot < slots; ++slot) {
      // With now at hour 30, hours 7 to 30 count and hour 6 is dropped; -1 marks a slot not yet
      // used.
      if (slot_hour_[slot] < 0 || slot_hour_[slot] <= now - slots) continue;
      occupied += occupied_s_[i][slot];
      known += known_s_[i][slot];
    }
    if (known > 0) shares[i] = occupied / known;
  }
  return shares;
}
