// Which condition keeps the spaces from being read, frame after frame: a
// condition starts when a frame first shows it, and ends, with how long it
// lasted on the source's clock, when a frame shows another or none.
#pragma once

#include <optional>

#include "monitor/input/conditions.h"

struct ended_condition {
  untrusted condition;
  double lasted_s;
};

struct condition_change {
  std::optional<ended_condition> ended;  // none when the frames were trusted
  untrusted started;                     // none when they are trusted again
};

class condition_tracker {
 public:
  // What this frame showed; a change when it differs from the condition
  // that held until now.
  std::optional<condition_change> update(untrusted seen, double clock_s);
  untrusted active() const { return active_; }

 private:
  untrusted active_ = untrusted::none;
  double since_s_ = 0;
};
