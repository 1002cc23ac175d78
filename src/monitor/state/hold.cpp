/*
 * Turns raw labels into held states: each space has a candidate state, the length of its run and
 * the time the run began, and the candidate becomes the held state once the run is long enough in
 * frames and in time. mark_unknown() breaks all runs, so labels have to build up again. Every
 * change of a held state goes through hold_state(), which keeps the counts in step. choose_hold()
 * works out the frames and seconds such a hold can use, with a line explaining them.
 */
#include "monitor/state/hold.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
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
    // A run of 0 means the candidate is stale, from before mark_unknown() or never set, so even an
    // equal label starts a new run with a new start time.
    if (run_[i] > 0 && seen == candidate_[i]) {
      ++run_[i];
    } else {
      candidate_[i] = seen;
      run_[i] = 1;
      since_s_[i] = now_s;
    }
    // With a hold of 2 frames and 5 s, agreeing frames at 0, 3 and 6 s change the state at 6 s. A
    // space without a state differs from any label, so its first state is reported as a change
    // too.
    if (run_[i] >= hold_ && now_s - since_s_[i] >= hold_s_ && held_[i] != seen) {
      // Recorded before hold_state() overwrites the state it names as previous.
      changes.push_back({static_cast<int>(i), seen, held_[i]});
      hold_state(i, seen);
    }
  }
  return changes;
}

std::vector<state_change> held_states::mark_unknown() {
  std::vector<state_change> changes;
  for (std::size_t i = 0; i < held_.size(); ++i) {
    // Reset even for a space already unknown, so a run cannot span a bad frame. Such a space adds
    // no change, and repeated calls return an empty list.
    run_[i] = 0;
    if (held_[i] != space_state::unknown) {
      changes.push_back({static_cast<int>(i), space_state::unknown, held_[i]});
      hold_state(i, space_state::unknown);
    }
  }
  return changes;
}

held_states held_states::remapped(const std::vector<std::optional<int>>& from) const {
  held_states next(static_cast<int>(from.size()), hold_, hold_s_);
  for (std::size_t i = 0; i < from.size(); ++i) {
    if (!from[i]) continue;
    const std::size_t old = static_cast<std::size_t>(*from[i]);
    next.candidate_[i] = candidate_[old];
    next.run_[i] = run_[old];
    next.since_s_[i] = since_s_[old];
    // Going through hold_state() builds the new counts from the carried spaces alone; copying the
    // old counts would keep spaces that are gone.
    if (held_[old]) next.hold_state(i, *held_[old]);
  }
  return next;
}

void held_states::hold_state(std::size_t space, space_state state) {
  // A space without a state was never counted, so there is nothing to take off. The counts add up
  // to the number of spaces that have a state, and the enum's order is the index.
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

std::string span_text(double seconds) {
  struct unit {
    double seconds;
    const char* name;
  };
  // Largest unit first, as the first that fits is used: 5400 s gives "1.5 h", not "90 min".
  static const unit units[] = {{86400, "days"}, {3600, "h"}, {60, "min"}};
  char text[64];
  for (const unit& u : units) {
    if (seconds >= u.seconds) {
      std::snprintf(text, sizeof text, "%.3g %s", seconds / u.seconds, u.name);
      return text;
    }
  }
  std::snprintf(text, sizeof text, "%.3g s", seconds);
  return text;
}

hold_rule choose_hold(int frames_given, double seconds_given, double spacing_s) {
  hold_rule rule;
  // A hold in time comes first, and a frame count given with it replaces only the two-frame
  // default.
  if (seconds_given > 0) {
    rule.frames = frames_given > 0 ? frames_given : hold_for_frames;
    rule.seconds = seconds_given;
    rule.why = std::to_string(rule.frames) + " frames in a row, over " + span_text(seconds_given) +
               " of the source's clock, must agree before a state changes (--hold-for)";
    return rule;
  }
  if (frames_given > 0) {
    rule.frames = frames_given;
    rule.why = frames_given == 1
                   ? "every frame decides (--hold 1)"
                   : std::to_string(frames_given) +
                         " frames in a row must agree before a state changes (--hold)";
    return rule;
  }
  const std::string change = "; --hold N or --hold-for S to change it";
  // The negation also catches NaN, along with zero and negative spacings.
  if (!(spacing_s > 0)) {
    rule.frames = default_hold_frames;
    rule.why = std::to_string(rule.frames) +
               " frames in a row must agree before a state changes, as the source's times tell "
               "no pace" +
               change;
    return rule;
  }
  if (std::isinf(spacing_s)) {
    rule.why = "every frame decides, as the source holds one" + change;
    return rule;
  }
  // Enough frames to fill 2 s, within 1 to 3: a spacing of 0.04 s gives 50, cut to 3; 1 s gives 2;
  // 5 s gives 1. The small subtraction keeps a rounding error just above a whole number from
  // adding a frame.
  rule.frames = std::clamp(static_cast<int>(std::ceil(default_hold_s / spacing_s - 1e-6)), 1,
                           default_hold_frames);
  if (rule.frames == 1) {
    rule.why = "every frame decides, as the frames are " + span_text(spacing_s) + " apart, " +
               span_text(default_hold_s) + " or more" + change;
  } else {
    rule.why = std::to_string(rule.frames) +
               " frames in a row must agree before a state changes (frames " +
               span_text(spacing_s) + " apart; the default hold takes at most " +
               span_text(default_hold_s) + ")" + change;
  }
  return rule;
}
