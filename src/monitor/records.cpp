/*
 * Turns state changes into JSON lines and held states into CSV rows by joining text. Spaces are
 * indexed from 0 in memory but numbered from 1 in both outputs, and states_header and states_row
 * must keep their columns in the same order.
 */
#include "monitor/records.h"

#include <cstdio>
#include <ctime>

std::string iso_time(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // Counts whole milliseconds, then splits them: 1678 gives second 1 and ".678".
  const auto ms = duration_cast<milliseconds>(time.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(ms % 1000));
  return text;
}

namespace {

// The caller picks the text for a missing position: null in JSON, an empty field in CSV.
std::string position_text(const std::optional<double>& position, const char* none) {
  if (!position) return none;
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", *position);
  return text;
}

}  // namespace

std::string event_line(const frame_stamp& stamp, const state_change& change, int free,
                       int occupied) {
  // The quotes belong to the value, because a missing previous state is a bare null.
  const std::string previous =
      change.previous ? std::string("\"") + state_name(*change.previous) + "\"" : "null";
  return "{\"time\": \"" + stamp.time + "\", \"frame\": " + std::to_string(stamp.frame) +
         ", \"position_s\": " + position_text(stamp.position_s, "null") +
         ", \"space\": " + std::to_string(change.space + 1) + ", \"state\": \"" +
         state_name(change.state) + "\", \"previous\": " + previous +
         ", \"free\": " + std::to_string(free) + ", \"occupied\": " + std::to_string(occupied) +
         "}";
}

std::string states_header(int spaces) {
  std::string header = "frame,time,position_s,free,occupied";
  for (int i = 1; i <= spaces; ++i) header += "," + std::to_string(i);
  return header;
}

std::string states_row(const frame_stamp& stamp, const held_states& held) {
  std::string row = std::to_string(stamp.frame) + "," + stamp.time + "," +
                    position_text(stamp.position_s, "") + "," +
                    std::to_string(held.count(space_state::free)) + "," +
                    std::to_string(held.count(space_state::occupied));
  for (int i = 0; i < held.size(); ++i) {
    row += ",";
    // The comma is added before this test, so a space without a state keeps its column.
    if (held.held(i)) row += *held.held(i) == space_state::occupied ? "1" : "0";
  }
  return row;
}
