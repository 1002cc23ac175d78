// The monitor's data records: an event line (JSON) per change of a space's
// held state and per other thing worth telling (the view moved, the frames
// cannot be trusted, a car overstays), and a CSV row of every space's held
// state per classified frame.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "monitor/dwell.h"
#include "monitor/frame_stamp.h"
#include "monitor/hold.h"

// "2026-12-16T01:23:45.678Z"
std::string iso_time(std::chrono::system_clock::time_point time);

// Builds one JSON object a field at a time, in the order given.
class json_object {
 public:
  json_object& text(const char* key, const std::string& value);
  json_object& number(const char* key, double value, int decimals = 3);
  json_object& whole(const char* key, long value);
  json_object& null(const char* key);
  // A value already in JSON: a nested object, a list.
  json_object& json(const char* key, const std::string& value);
  json_object& object(const char* key, const json_object& value) { return json(key, value.str()); }
  std::string str() const { return body_ + "}"; }

 private:
  std::string body_ = "{";
};

// `text` as a JSON string, quoted and escaped.
std::string json_text(const std::string& text);

// {"event": KIND, "time": ..., "frame": ..., "position_s": ...}, to be
// completed with the kind's own fields.
json_object event_head(const char* kind, const frame_stamp& stamp);

// "change": space (from 1), state, previous, since, previous_since,
// occupied_s when a car left, and the counts after the frame.
std::string change_event(const frame_stamp& stamp, const state_change& change,
                         const dwell_note& note, const held_states& held);

// "overstay": space, since, occupied_s, allowed_s.
std::string overstay_event(const frame_stamp& stamp, const overstay& over);

// frame,time,position_s,free,occupied,unknown,1,2,...,N
std::string states_header(int spaces);

// Held states as 1 (occupied), 0 (free), ? (unknown), or empty before a
// space's first state.
std::string states_row(const frame_stamp& stamp, const held_states& held);

// space,occupied_share,stays,mean_stay_s: one row per space, then "lot".
void write_utilisation(const std::string& path, const dwell_log& dwell);
