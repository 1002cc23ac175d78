// The usage report's reading of the monitor's times and its tallies.
#include <gtest/gtest.h>

#include "common/calendar.h"
#include "report/monitor_files.h"
#include "report/usage_figures.h"
#include "report/usage_tally.h"

namespace {

TEST(Report, TimesAsTheMonitorAndPeopleWriteThem) {
  const double day = 1797638400;  // 2026-12-19T00:00:00Z
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"2026-12-19T01:02:03.500Z", day + 3723.5},
      {"2026-12-19T01:02:03Z", day + 3723},
      {"2026-12-19T01:02Z", day + 3720},
      {"2026-12-19", day},
      {"2026-12-19T01:02:03", std::nullopt},  // no zone: not the monitor's
      {"2026-13-19", std::nullopt},
      {"2026-12-19T25:00Z", std::nullopt},
      {"19/12/2026", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_iso_time(text), want) << text;
}

monitor_event change(double t, seen_state state, seen_state previous) {
  monitor_event e;
  e.time_s = t;
  e.kind = "change";
  e.space = 1;
  e.state = state;
  e.previous = previous;
  return e;
}

monitor_event condition(double t, const char* kind, const char* ended = "") {
  monitor_event e;
  e.time_s = t;
  e.kind = kind;
  e.condition = ended;
  return e;
}

states_row row(double t, seen_state state) { return {t, 0, {state}}; }

// One space: free at 0, a car at 100, dark from 200 to 300 (unknown), the
// car seen again at 300, gone at 400, the last frame at 500.
camera_usage one_day(std::optional<double> from, std::optional<double> to, lot_usage& lot) {
  using s = seen_state;
  usage_tally tally("north", from, to, lot);
  tally.row(row(0, s::none));
  tally.event(change(0, s::free, s::none));
  tally.event(change(100, s::occupied, s::free));
  tally.event(condition(200, "frame_dark"));
  tally.event(change(200, s::unknown, s::occupied));
  tally.event(condition(300, "recovered", "frame_dark"));
  tally.event(change(300, s::occupied, s::unknown));
  tally.event(change(400, s::free, s::occupied));
  tally.row(row(500, s::free));
  return tally.finish();
}

TEST(Report, AStayCutByUnknownCountsAsTheMonitorCountsIt) {
  lot_usage lot;
  const camera_usage c = one_day(std::nullopt, std::nullopt, lot);
  ASSERT_EQ(c.spaces.size(), 1u);
  EXPECT_DOUBLE_EQ(c.spaces[0].occupied_s, 200);
  EXPECT_DOUBLE_EQ(c.spaces[0].free_s, 200);
  // From the end of the dark stretch to the car leaving.
  ASSERT_EQ(c.spaces[0].stays_s.size(), 1u);
  EXPECT_FLOAT_EQ(c.spaces[0].stays_s[0], 100);
  EXPECT_DOUBLE_EQ(c.blind_s.at("frame_dark"), 100);
  const stay_figures f = figures_of({&c.spaces[0]});
  EXPECT_DOUBLE_EQ(f.occupied_share, 0.5);
  // The lot's minutes: 500 s of one space, 100 of them unknown.
  double occupied = 0, unknown = 0;
  for (const auto& [minute, seconds] : lot.minutes) {
    occupied += seconds[0];
    unknown += seconds[2];
  }
  EXPECT_DOUBLE_EQ(occupied, 200);
  EXPECT_DOUBLE_EQ(unknown, 100);
}

TEST(Report, OnlyTheWindowCounts) {
  lot_usage lot;
  const camera_usage c = one_day(150.0, 450.0, lot);
  EXPECT_DOUBLE_EQ(c.spaces[0].occupied_s, 150);  // 150-200 and 300-400
  EXPECT_DOUBLE_EQ(c.spaces[0].free_s, 50);       // 400-450
  EXPECT_EQ(c.spaces[0].stays_s.size(), 1u);      // it ended at 400, within
  EXPECT_DOUBLE_EQ(c.blind_s.at("frame_dark"), 100);
}

TEST(Report, TheTimeBetweenTwoRunsIsNobodys) {
  using s = seen_state;
  lot_usage lot;
  usage_tally tally("north", std::nullopt, std::nullopt, lot);
  tally.event(change(0, s::occupied, s::none));
  tally.row(row(100, s::occupied));
  // The monitor was stopped, and started again an hour later.
  tally.row(row(3700, s::none));
  tally.event(change(3700, s::free, s::none));
  tally.row(row(3800, s::free));
  const camera_usage c = tally.finish();
  EXPECT_DOUBLE_EQ(c.spaces[0].occupied_s, 100);
  EXPECT_DOUBLE_EQ(c.spaces[0].free_s, 100);
  EXPECT_TRUE(c.spaces[0].stays_s.empty());  // the car was never seen leave
  ASSERT_EQ(c.notes.size(), 1u);
  EXPECT_NE(c.notes[0].find("started again"), std::string::npos);
}

TEST(Report, MediansOfOddAndEvenCounts) {
  space_usage a, b;
  a.stays_s = {10, 30, 20};
  b.stays_s = {40};
  EXPECT_DOUBLE_EQ(figures_of({&a}).median_stay_s, 20);
  EXPECT_DOUBLE_EQ(figures_of({&a, &b}).median_stay_s, 25);
  EXPECT_DOUBLE_EQ(figures_of({&a, &b}).longest_stay_s, 40);
  EXPECT_DOUBLE_EQ(figures_of({&a, &b}).mean_stay_s, 25);
}

}  // namespace
