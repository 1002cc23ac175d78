// The monitor's own files read back a record at a time, so that a month of
// them costs no more memory than a line: the events (JSON lines, --events)
// and the states (a CSV row of every space's held state per frame,
// --states). Errors name the file and line.
#pragma once

#include <fstream>
#include <optional>
#include <string>
#include <vector>

enum class seen_state { none, free, occupied, unknown };  // none: before a first state

// Unix seconds as "2026-12-16T01:23:45Z", whole seconds.
std::string utc_text(double at_s);

struct monitor_event {
  double time_s = 0;
  std::string kind;  // "change", "overstay", "recovered", "source_lost", ...
  int space = 0;     // from 1; 0 for an event that is not a space's
  seen_state state = seen_state::none, previous = seen_state::none;
  std::string name;  // the space's, when it has one
  std::vector<std::string> categories;
  std::string condition;  // for "recovered": which condition ended
  int spaces = 0;         // for "map_changed": the new map's count
};

class events_reader {
 public:
  explicit events_reader(const std::string& path);
  // The next event; false at the end. A last line cut short (the monitor
  // stopped while writing it) is left out with a warning on stderr.
  bool next(monitor_event& event);

 private:
  std::string path_;
  std::ifstream in_;
  long line_ = 0;
};

struct states_row {
  double time_s = 0;
  long frame = 0;
  std::vector<seen_state> states;  // one per space of the map
};

class states_reader {
 public:
  explicit states_reader(const std::string& path);
  bool next(states_row& row);

 private:
  std::string path_;
  std::ifstream in_;
  long line_ = 0;
  std::size_t columns_ = 0, first_space_ = 0;
};
