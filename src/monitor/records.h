// The monitor's data records: an event line (JSON) per change of a space's
// held state, and a CSV row of every space's held state per classified frame.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "monitor/hold.h"

// "2026-12-16T01:23:45.678Z"
std::string iso_time(std::chrono::system_clock::time_point time);

struct frame_stamp {
  std::string time;  // ISO 8601, UTC
  long frame;
  std::optional<double> position_s;
};

// {"time": ..., "frame": ..., "position_s": ..., "space": n (from 1),
//  "state": ..., "previous": ..., "free": ..., "occupied": ...}
std::string event_line(const frame_stamp& stamp, const state_change& change, int free,
                       int occupied);

// frame,time,position_s,free,occupied,1,2,...,N
std::string states_header(int spaces);

// Held states as 1 (occupied), 0 (free), or empty before a space's first state.
std::string states_row(const frame_stamp& stamp, const held_states& held);
