// How a lot was used, tallied from the monitor's events and states as they
// are read, one camera at a time: each space's occupied and known time,
// its stays and overstays, by hour of day; the lot's occupancy by hour of
// the week and over the span; the time each camera could not see, by
// cause. A stay is counted as the monitor counts it: from the space's last
// change (a stretch of unknown cuts it) to the car leaving.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "report/monitor_files.h"

// The causes a camera cannot see by, as the monitor's events name them.
extern const char* const blind_causes[6];

struct space_usage {
  std::string name;
  std::vector<std::string> categories;
  double occupied_s = 0, free_s = 0;
  std::vector<float> stays_s;  // each car seen arrive and leave
  long overstays = 0;
  std::array<double, 24> occupied_by_hour_s{}, known_by_hour_s{};  // local hours of the day
};

struct camera_usage {
  std::string name;
  std::vector<space_usage> spaces;
  std::map<std::string, double> blind_s;  // by condition: source_lost, frame_dark, ...
  std::vector<std::string> notes;         // map changes, restarts, for people
  std::optional<double> first_s, last_s;  // the span its files cover
};

// The lot as a whole, every camera added in.
struct lot_usage {
  // Local time: 0 is Monday 00:00-01:00, 167 Sunday 23:00-24:00.
  std::array<double, 168> occupied_s{}, known_s{};
  // Space-seconds per minute (Unix minutes): occupied, free, unknown.
  std::map<long, std::array<double, 3>> minutes;
};

class usage_tally {
 public:
  // Only time within [from, to) is counted, when they are given.
  usage_tally(std::string camera, std::optional<double> from, std::optional<double> to,
              lot_usage& lot);

  void event(const monitor_event& event);
  void row(const states_row& row);
  // The span's end: every state still open is counted up to the last record.
  camera_usage finish();

 private:
  struct open_space {
    seen_state state = seen_state::none;
    double since_s = 0;    // of the last change, for a stay
    double counted_s = 0;  // counted up to here
  };
  void grow(int spaces);
  void count_up_to(int space, double until_s);
  void count_lot(double until_s);
  void close_all(double at_s);
  void seen(double at_s);
  int local_hour_of_week(double at_s);
  bool within(double at_s) const;

  std::optional<double> from_, to_;
  lot_usage& lot_;
  camera_usage usage_;
  std::vector<open_space> open_;
  std::array<int, 3> lot_counts_{};  // occupied, free, unknown now
  double lot_counted_s_ = 0;
  std::optional<double> last_s_;  // the last record's time
  std::map<std::string, double> open_conditions_;
  std::unordered_map<long, int> hour_of_week_;  // by quarter hour, the local clock's
};
