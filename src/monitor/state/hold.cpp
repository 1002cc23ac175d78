#include "monitor/state/hold.h"

#include <stdexcept>

held_states::held_states(int spaces, int hold, double hold_s)
    : hold_(hold),
      hold_s_(hold_s),
      held_(spaces),
      candidate_(spaces, space_state::free),
      run_(spaces, 0),
      since_s_(spaces, 0) {
  if (hold < 1) throw std::invalid_argument("the hold must be at least one frame");
}

std::vector<state_change> held_states::update(const std::vector<unsigned long>& labels,
                                              double now_s) {
  if (labels.size() != held_.size()) {
    throw std::invalid_argument("one label per space expected");
  }
  std::vector<state_change> changes;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const space_state seen = labels[i] != 0 ? space_state::occupied : space_state::free;
    if (run_[i] > 0 && seen == candidate_[i]) {
      ++run_[i];
    } else {
      candidate_[i] = seen;
      run_[i] = 1;
      since_s_[i] = now_s;
    }
    if (run_[i] >= hold_ && now_s - since_s_[i] >= hold_s_ && held_[i] != seen) {
      changes.push_back({static_cast<int>(i), seen, held_[i]});
      hold_state(i, seen);
    }
  }
  return changes;
}

std::vector<state_change> held_states::mark_unknown() {
  std::vector<state_change> changes;
  for (std::size_t i = 0; i < held_.size(); ++i) {
    run_[i] = 0;
    if (held_[i] != space_state::unknown) {
      changes.push_back({static_cast<int>(i), space_state::unknown, held_[i]});
      hold_state(i, space_state::unknown);
    }
  }
  return changes;
}

void held_states::hold_state(std::size_t space, space_state state) {
  if (held_[space]) --counts_[static_cast<int>(*held_[space])];
  ++counts_[static_cast<int>(state)];
  held_[space] = state;
}

const char* state_name(space_state state) {
  switch (state) {
    case space_state::free:
      return "free";
    case space_state::occupied:
      return "occupied";
    case space_state::unknown:
      break;
  }
  return "unknown";
}
