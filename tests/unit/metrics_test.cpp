// The monitor's figures for Prometheus: what a scrape reads after frames.
#include "monitor/output/metrics.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

namespace {

// Each sample line as "name{labels}" -> value, labels as written.
std::map<std::string, double> samples(const std::string& text) {
  std::map<std::string, double> out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    // Cut at the last space, not the first: a label value may hold spaces itself, as the name of
    // the first test space does, while the number after the last one holds none.
    const auto cut = line.rfind(' ');
    // A series written twice would keep its last value here, and a value that is no number makes
    // stod throw, which fails the test.
    out[line.substr(0, cut)] = std::stod(line.substr(cut + 1));
  }
  return out;
}

// Space 2 has neither name nor category. Space 3 has two categories, so it counts in both:
// "disabled" covers two spaces, "electric" one.
std::vector<space_details> three_spaces() {
  std::vector<space_details> details(3);
  // A quote, a backslash and a line break: the three characters that the text format wants escaped
  // inside a label value.
  details[0].name = "A \"1\"\\north\nrow";
  details[0].categories = {"disabled"};
  details[2].categories = {"disabled", "electric"};
  return details;
}

// The samples are looked up by their text, so the labels must stand here in the order in which the
// monitor writes them.
const std::string lot = "lot=\"north\",camera=\"gate\"";

TEST(Metrics, CountsByStateCategoryAndSpaceAgree) {
  monitor_metrics metrics(three_spaces(), "north", "gate");
  held_states held(3, 1);
  // With a hold of 1 a single update settles the states: spaces 1 and 3 occupied, space 2 free.
  metrics.frame({false, 0, 0.004, 1, 0}, held.update({1, 0, 1}), untrusted::none);
  const auto got = samples(metrics.text());
  EXPECT_EQ(got.at("parking_spaces{" + lot + ",state=\"occupied\"}"), 2);
  EXPECT_EQ(got.at("parking_spaces{" + lot + ",state=\"free\"}"), 1);
  EXPECT_EQ(got.at("parking_spaces{" + lot + ",state=\"unknown\"}"), 0);
  EXPECT_EQ(got.at("parking_map_spaces{" + lot + "}"), 3);
  EXPECT_EQ(got.at("parking_category_spaces{" + lot + ",category=\"disabled\",state=\"occupied\"}"),
            2);
  // The one electric space is occupied. Its free series must still be there with 0, as at() throws
  // on a missing key.
  EXPECT_EQ(got.at("parking_category_spaces{" + lot + ",category=\"electric\",state=\"free\"}"), 0);
  // A name of the user's is escaped, so that the line still parses.
  EXPECT_EQ(got.at("parking_space_state{" + lot +
                   ",space=\"1\",name=\"A \\\"1\\\"\\\\north\\nrow\",state=\"occupied\"}"),
            1);
  EXPECT_EQ(got.at("parking_space_state{" + lot + ",space=\"2\",name=\"\",state=\"free\"}"), 1);
  EXPECT_EQ(got.at("parking_space_state{" + lot + ",space=\"2\",name=\"\",state=\"occupied\"}"), 0);
  EXPECT_EQ(got.at("parking_build_info{" + lot + ",version=\"" PARKING_VERSION_FOR_TESTS "\"}"), 1);
}

TEST(Metrics, FramesConditionsAndComputeTimeAddUp) {
  monitor_metrics metrics(three_spaces(), "north", "");
  held_states held(3, 1);
  // Classified at 0 and 10 s; dark from 10 s, a lost tick at 30 s, read again at 40 s.
  metrics.frame({false, 0, 0.003, 2, 1.5}, held.update({0, 0, 0}), untrusted::none);
  metrics.frame({false, 10, 0.030, 4, 1.5}, {}, untrusted::frame_dark);
  // The lost tick leaves the count of frames taken at 4 and brings no compute time, so the
  // histogram below counts three frames, not four.
  metrics.frame({true, 30, 0, 4, 0}, {}, untrusted::source_lost);
  metrics.frame({false, 40, 2.0, 7, 0.5}, {}, untrusted::none);
  metrics.event("change");
  metrics.event("overstay");
  metrics.event("overstay");
  // The seconds follow from the clock: none from 0 to 10, dark from 10 to 30, lost from 30 to 40.
  // The condition that begins at 40 has no time yet.
  const auto got = samples(metrics.text());
  const std::string l = "lot=\"north\",camera=\"\"";
  EXPECT_EQ(got.at("parking_frames_total{" + l + ",outcome=\"classified\"}"), 2);
  EXPECT_EQ(got.at("parking_frames_total{" + l + ",outcome=\"untrusted\"}"), 1);
  EXPECT_EQ(got.at("parking_frames_total{" + l + ",outcome=\"lost\"}"), 1);
  EXPECT_EQ(got.at("parking_frames_total{" + l + ",outcome=\"skipped\"}"),
            4);  // 7 taken, 3 handled
  EXPECT_EQ(got.at("parking_source_frames_total{" + l + "}"), 7);
  // Each stretch goes to the condition in force during it.
  EXPECT_EQ(got.at("parking_condition_seconds_total{" + l + ",condition=\"none\"}"), 10);
  EXPECT_EQ(got.at("parking_condition_seconds_total{" + l + ",condition=\"frame_dark\"}"), 20);
  EXPECT_EQ(got.at("parking_condition_seconds_total{" + l + ",condition=\"source_lost\"}"), 10);
  EXPECT_EQ(got.at("parking_condition{" + l + ",condition=\"none\"}"), 1);
  EXPECT_EQ(got.at("parking_condition{" + l + ",condition=\"frame_dark\"}"), 0);
  // Cumulative buckets: 3 ms in le=0.005, 30 ms in le=0.05, 2 s only in +Inf.
  EXPECT_EQ(got.at("parking_frame_compute_seconds_bucket{" + l + ",le=\"0.002\"}"), 0);
  EXPECT_EQ(got.at("parking_frame_compute_seconds_bucket{" + l + ",le=\"0.005\"}"), 1);
  EXPECT_EQ(got.at("parking_frame_compute_seconds_bucket{" + l + ",le=\"0.05\"}"), 2);
  EXPECT_EQ(got.at("parking_frame_compute_seconds_bucket{" + l + ",le=\"1\"}"), 2);
  EXPECT_EQ(got.at("parking_frame_compute_seconds_bucket{" + l + ",le=\"+Inf\"}"), 3);
  EXPECT_EQ(got.at("parking_frame_compute_seconds_count{" + l + "}"), 3);
  // 0.003 + 0.030 + 2.0, compared with a tolerance because the sum is made in floating point.
  EXPECT_NEAR(got.at("parking_frame_compute_seconds_sum{" + l + "}"), 2.033, 1e-9);
  // Every kind is there from the start; counted as written.
  EXPECT_EQ(got.at("parking_events_total{" + l + ",kind=\"change\"}"), 1);
  EXPECT_EQ(got.at("parking_events_total{" + l + ",kind=\"view_lost\"}"), 0);
  // The two "overstay" events above show up in a counter of their own.
  EXPECT_EQ(got.at("parking_overstays_total{" + l + "}"), 2);
  EXPECT_EQ(got.at("parking_view_shift_pixels{" + l + "}"), 0.5);
}

TEST(Metrics, ANewMapChangesTheSeries) {
  monitor_metrics metrics(three_spaces(), "north", "");
  held_states held(1, 1);
  // From three spaces to one without name or category: the series of the old spaces 2 and 3 and of
  // their categories must go, not stay at their last value.
  metrics.remap(std::vector<space_details>(1), held);
  const auto got = samples(metrics.text());
  const std::string l = "lot=\"north\",camera=\"\"";
  EXPECT_EQ(got.at("parking_map_spaces{" + l + "}"), 1);
  EXPECT_EQ(got.at("parking_spaces{" + l + ",state=\"unknown\"}"), 1);  // no state yet
  EXPECT_EQ(got.count("parking_space_state{" + l + ",space=\"2\",name=\"\",state=\"free\"}"), 0u);
  EXPECT_EQ(metrics.text().find("category=\"disabled\""), std::string::npos);
}

}  // namespace
