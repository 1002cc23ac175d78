/*
 * Reads back the monitor's two logs one record at a time: events as a JSON object per line, and
 * states as CSV with a column per space. Each reader opens its file on construction, and next()
 * fills the caller's record and returns true, or returns false at the end. Both count lines so
 * that errors can name them. A malformed line throws, except for an unfinished last line, which is
 * reported on stderr and treated as the end.
 */
#include "report/monitor_files.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "common/calendar.h"
#include "common/input_file.h"

namespace {

std::runtime_error bad_line(const std::string& path, long line, const std::string& what) {
  return std::runtime_error("\"" + path + "\" line " + std::to_string(line) + ": " + what);
}

// Anything other than the three known names, a missing key's null included, becomes none; the
// caller decides whether that is an error.
seen_state state_named(const nlohmann::json& value) {
  if (!value.is_string()) return seen_state::none;
  const std::string& name = value.get_ref<const std::string&>();
  return name == "free"       ? seen_state::free
         : name == "occupied" ? seen_state::occupied
         : name == "unknown"  ? seen_state::unknown
                              : seen_state::none;
}

std::vector<std::string> cells_of(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream in(line);
  for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
  // getline yields no cell after a final comma, so "a,b," would count as two cells instead of
  // three.
  if (!line.empty() && line.back() == ',') cells.emplace_back();
  return cells;
}

}  // namespace

// The cast drops the fraction of a second. gmtime_r fills the local struct, where gmtime would use
// one shared by the whole process.
std::string utc_text(double at_s) {
  const std::time_t t = static_cast<std::time_t>(at_s);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

events_reader::events_reader(const std::string& path)
    : path_(path), in_(open_input_file(path, "events file")) {}

// Skips blank lines, then checks the fields common to all events before those its kind needs.
bool events_reader::next(monitor_event& event) {
  std::string line;
  while (std::getline(in_, line)) {
    ++line_;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    nlohmann::json record;
    try {
      record = nlohmann::json::parse(line);
    } catch (const nlohmann::json::parse_error&) {
      // getline sets eof here only when the line ended without a newline, so this is the file's
      // last line and was not finished. A bad line that has its newline is an error.
      if (in_.eof()) {
        std::cerr << "warning: \"" << path_ << "\" line " << line_
                  << " is cut short (the monitor stopped while writing it); left out\n";
        return false;
      }
      throw bad_line(path_, line_, "not a JSON event");
    }
    // The order matters: contains() comes before [], which would add a null member for a missing
    // key.
    if (!record.is_object() || !record.contains("event") || !record["event"].is_string() ||
        !record.contains("time") || !record["time"].is_string()) {
      throw bad_line(path_, line_, "an event needs \"event\" and \"time\"");
    }
    const std::optional<double> at = parse_iso_time(record["time"].get<std::string>());
    if (!at) throw bad_line(path_, line_, "\"time\" is not an ISO time in UTC");
    // Clears what the caller's object held from the previous event, such as its categories.
    event = monitor_event{};
    event.time_s = *at;
    event.kind = record["event"].get<std::string>();
    // Fetches a required count or space number. A value written as 3.0 is refused, since the JSON
    // parser keeps it as a floating-point number.
    const auto whole = [&](const char* key) {
      const auto found = record.find(key);
      if (found == record.end() || !found->is_number_integer() || found->get<long>() < 1) {
        throw bad_line(path_, line_,
                       std::string("a \"") + event.kind + "\" event needs \"" + key +
                           "\", a whole number from 1");
      }
      return found->get<int>();
    };
    if (event.kind == "change" || event.kind == "overstay") {
      event.space = whole("space");
      event.state = state_named(record.value("state", nlohmann::json()));
      event.previous = state_named(record.value("previous", nlohmann::json()));
      // Only a change must carry a known state; an overstay without one is passed on with none.
      if (event.kind == "change" && event.state == seen_state::none) {
        throw bad_line(path_, line_, "a change needs \"state\": free, occupied or unknown");
      }
      if (record.contains("name") && record["name"].is_string()) event.name = record["name"];
      if (record.contains("categories") && record["categories"].is_array()) {
        for (const auto& c : record["categories"]) {
          if (c.is_string()) event.categories.push_back(c.get<std::string>());
        }
      }
    } else if (event.kind == "recovered") {
      event.condition = record.value("condition", "");
    } else if (event.kind == "map_changed") {
      event.spaces = whole("spaces");
    }
    // Other kinds are passed on with just their time and kind set.
    return true;
  }
  return false;
}

// Takes the header at once, so next() starts with the first row. The header fixes the cell count
// for each row: six leading columns, then one per space, so 62 cells mean 56 spaces.
states_reader::states_reader(const std::string& path)
    : path_(path), in_(open_input_file(path, "states file")) {
  std::string header;
  if (!std::getline(in_, header)) throw bad_line(path_, 1, "empty: no header");
  line_ = 1;
  const std::vector<std::string> cells = cells_of(header);
  if (cells.size() < 6 || cells[0] != "frame" || cells[1] != "time") {
    throw bad_line(path_, 1,
                   "not a states header (frame,time,position_s,free,occupied,unknown,1,...)");
  }
  columns_ = cells.size();
  first_space_ = 6;
}

bool states_reader::next(states_row& row) {
  std::string line;
  while (std::getline(in_, line)) {
    ++line_;
    if (line.empty()) continue;
    // One pass over the line, a cell at a time: a month of a big lot's rows
    // is gigabytes, and a string per cell would be most of the time.
    std::size_t cell = 0, begin = 0;
    std::string frame, time;
    // Resets the reused row, so an empty cell stays none instead of showing the previous row's
    // state.
    row.states.assign(columns_ - first_space_, seen_state::none);
    bool bad = false;
    // Runs one step past the last character, so that the end of the line closes the last cell as a
    // comma would.
    for (std::size_t at = 0; at <= line.size(); ++at) {
      if (at < line.size() && line[at] != ',') continue;
      const std::size_t length = at - begin;
      if (cell == 0) {
        frame = line.substr(begin, length);
      } else if (cell == 1) {
        time = line.substr(begin, length);
      } else if (cell >= first_space_ && cell < columns_) {
        seen_state& state = row.states[cell - first_space_];
        // Folds a cell into one character: itself when it has length 1, '\0' when empty, and 'x'
        // when longer, so that "10" is refused rather than read as 1.
        const char c = length == 1 ? line[begin] : length == 0 ? '\0' : 'x';
        if (c == '1') {
          state = seen_state::occupied;
        } else if (c == '0') {
          state = seen_state::free;
        } else if (c == '?') {
          state = seen_state::unknown;
        } else if (c != '\0') {
          throw bad_line(path_, line_,
                         "space " + std::to_string(cell - first_space_ + 1) + " is \"" +
                             line.substr(begin, length) + "\"; a state is 1, 0, ? or empty");
        }
      }
      // Counts cells beyond the header's too, so the message below can give the full number.
      ++cell;
      begin = at + 1;
      bad = cell > columns_;
    }
    if (bad || cell != columns_) {
      // As with events, a last line without its newline may be unfinished. With the right number
      // of cells it is still used.
      if (in_.eof()) {
        std::cerr << "warning: \"" << path_ << "\" line " << line_
                  << " is cut short (the monitor stopped while writing it); left out\n";
        return false;
      }
      throw bad_line(path_, line_,
                     std::to_string(cell) + " cells, the header has " + std::to_string(columns_));
    }
    const std::optional<double> at = parse_iso_time(time);
    if (!at) throw bad_line(path_, line_, "\"" + time + "\" is not an ISO time in UTC");
    row.time_s = *at;
    char* end = nullptr;
    row.frame = std::strtol(frame.c_str(), &end, 10);
    // The empty text needs its own test: strtol would return 0 for it with `end` at the
    // terminator, as if a number had been read.
    if (frame.empty() || *end != '\0') {
      throw bad_line(path_, line_, "\"" + frame + "\" is not a frame number");
    }
    return true;
  }
  return false;
}
