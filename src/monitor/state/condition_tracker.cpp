/*
 * Keeps one active condition and its start; a switch between two conditions ends one and starts
 * the other together.
 */
#include "monitor/state/condition_tracker.h"

std::optional<condition_change> condition_tracker::update(untrusted seen, double clock_s) {
  if (seen == active_) return std::nullopt;
  condition_change change{std::nullopt, seen};
  if (active_ != untrusted::none) change.ended = ended_condition{active_, clock_s - since_s_};
  active_ = seen;
  since_s_ = clock_s;
  return change;
}
