#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <opencv2/imgcodecs.hpp>
#include <random>
#include <sstream>

#include "classifier/frame_inputs.h"
#include "classifier/network.h"
#include "classifier/thread_policy.h"
#include "demo_lot/scene.h"
#include "fixtures.h"
#include "monitor/input/frame_watch.h"
#include "monitor/options.h"
#include "monitor/output/frame_store.h"
#include "monitor/output/mqtt_publisher.h"
#include "monitor/output/outputs.h"
#include "monitor/output/records.h"
#include "monitor/output/service_notice.h"
#include "monitor/output/status_board.h"
#include "monitor/state/change_gate.h"
#include "monitor/state/dwell.h"
#include "monitor/state/hold.h"
#include "parking/parking_map.h"
#include "parking/space_patches.h"
#include "test_nets.h"
#include "work_dir.h"

namespace fs = std::filesystem;

namespace {

// "F.O." -> held states after each frame: F free, O occupied, . none yet.
std::string run_hold(int hold, const std::string& labels) {
  held_states held(1, hold);
  std::string seen;
  for (const char c : labels) {
    held.update({c == '1' ? 1ul : 0ul});
    // Whether there is a state at all has to be asked first, since held() gives an optional that
    // is empty until enough frames have agreed.
    seen += !held.held(0) ? '.' : *held.held(0) == space_state::occupied ? 'O' : 'F';
  }
  return seen;
}

TEST(HeldStates, ChangeOnlyAfterEnoughFramesInARowAgree) {
  // In "0001101110" with a hold of 3, the zero at the sixth frame ends a run of two ones. The next
  // run starts at the seventh frame and is complete at the ninth, so the first O stands there; the
  // last zero is a run of one and changes nothing.
  struct {
    int hold;
    const char* labels;
    const char* held;
  } cases[] = {
      {1, "0101", "FOFO"},              // every raw label
      {3, "000", "..F"},                // first state after three frames
      {3, "0001000", "..FFFFF"},        // one frame of a passer-by is no change
      {3, "00011000", "..FFFFFF"},      // nor two
      {3, "000111", "..FFFO"},          // three are
      {3, "0001101110", "..FFFFFFOO"},  // an interrupted run starts again
      {2, "1100110", ".OOFFOO"},
  };
  for (const auto& c : cases) EXPECT_EQ(run_hold(c.hold, c.labels), c.held) << c.labels;
}

TEST(HeldStates, ChangesNameTheSpaceAndThePreviousState) {
  held_states held(3, 2);
  EXPECT_TRUE(held.update({0, 1, 0}).empty());
  // Spaces 1 and 2 have now given the same label twice and get their first state. Space 3 gave 0,
  // then 1, so its run is one frame long.
  const auto first = held.update({0, 1, 1});
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].space, 0);
  EXPECT_FALSE(first[0].previous);
  EXPECT_EQ(first[1].state, space_state::occupied);
  EXPECT_EQ(held.count(space_state::free), 1);
  EXPECT_EQ(held.count(space_state::occupied), 1);  // space 3 is not yet known
  // The second 1 in a row for space 3, but the first for space 1, which stays free for one more
  // frame.
  const auto second = held.update({1, 1, 1});
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].space, 2);
  EXPECT_FALSE(second[0].previous);
  const auto third = held.update({1, 1, 1});
  ASSERT_EQ(third.size(), 1u);
  EXPECT_EQ(third[0].space, 0);
  EXPECT_EQ(third[0].previous, space_state::free);
  // Two labels for three spaces: the number of labels must match the number of spaces.
  EXPECT_THROW(held.update({1, 1}), std::invalid_argument);
}

TEST(HeldStates, UnknownUntilEnoughFramesAgreeAgain) {
  held_states held(2, 2);
  held.update({0, 1});
  held.update({0, 1});
  // Losing the view is reported like any other change, one per space, with the state held before
  // it.
  const auto lost = held.mark_unknown();
  ASSERT_EQ(lost.size(), 2u);
  EXPECT_EQ(lost[1].state, space_state::unknown);
  EXPECT_EQ(lost[1].previous, space_state::occupied);
  EXPECT_TRUE(held.mark_unknown().empty());  // already unknown: no new change
  EXPECT_EQ(held.count(space_state::unknown), 2);
  // The run before the loss does not count: two new frames must agree.
  EXPECT_TRUE(held.update({0, 1}).empty());
  const auto back = held.update({0, 1});
  ASSERT_EQ(back.size(), 2u);
  // The previous state is now "unknown", unlike the empty one of a space that gets its first
  // state.
  EXPECT_EQ(back[0].previous, space_state::unknown);
  EXPECT_EQ(back[0].state, space_state::free);
}

// The default hold at a source's pace: a space seen free, then occupied
// from frame 10 on, with a passer-by (two occupied frames) before; when is
// the change held, in seconds of the source's clock after the car came, and
// is the passer-by filtered? From 10 frames a second to one an hour.
TEST(HeldStates, TheDefaultHoldFollowsTheSourcesPace) {
  // Stands for a source that holds a single frame, so that no second one ever sets a pace.
  const double inf = std::numeric_limits<double>::infinity();
  struct {
    double spacing_s;  // 0: the times tell no pace (the frames given 1 s apart)
    double held_after_s;
    bool passer_by_filtered;
    const char* says;
  } cases[] = {
      {0.1, 0.2, true, "3 frames in a row must agree before a state changes (frames 0.1 s apart"},
      {0.5, 1.0, true, "3 frames in a row must agree before a state changes (frames 0.5 s apart"},
      {0.9, 1.8, true, "3 frames in a row"},
      {1, 1, false, "2 frames in a row must agree before a state changes (frames 1 s apart"},
      {2, 0, false, "every frame decides, as the frames are 2 s apart"},
      {5, 0, false, "every frame decides, as the frames are 5 s apart"},
      {300, 0, false, "every frame decides, as the frames are 5 min apart"},
      {3600, 0, false, "every frame decides, as the frames are 1 h apart"},
      {inf, 0, false, "every frame decides, as the source holds one"},
      {0, 2, true, "3 frames in a row must agree before a state changes, as the source's times"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("frames " + std::to_string(c.spacing_s) + " s apart");
    // The two zeros mean that neither a number of frames nor a time was given, so the rule comes
    // from the spacing alone.
    const hold_rule rule = choose_hold(0, 0, c.spacing_s);
    EXPECT_NE(rule.why.find(c.says), std::string::npos) << rule.why;
    held_states held(1, rule.frames, rule.seconds);
    // An infinite step cannot be used for the times: 0 times infinity is not a number. An hour
    // takes its place, and one second where the pace is not known.
    const double step = std::isinf(c.spacing_s) ? 3600 : c.spacing_s > 0 ? c.spacing_s : 1;
    bool passer_by_seen = false;
    double held_at = -1;
    // Ends once the car is held. With frames 0.5 s apart and three needed, that is at k = 12, so
    // (12 - 10) * 0.5 = 1 s after it came; if it never happens, held_at stays at -1 and fails the
    // comparison below.
    for (int k = 0; k < 20 && held_at < 0; ++k) {
      // The passer-by fills two frames, k = 2 and 3. A rule of three frames filters it, while a
      // rule of two, as at one frame a second, already takes it for a car.
      const bool occupied = k == 2 || k == 3 || k >= 10;
      for (const state_change& change : held.update({occupied ? 1ul : 0ul}, k * step)) {
        // Changes to free are expected as well: the first state, and the return after a passer-by
        // who was held.
        if (change.state != space_state::occupied) continue;
        if (k < 10) passer_by_seen = true;
        if (k >= 10) held_at = (k - 10) * step;
      }
    }
    EXPECT_EQ(!passer_by_seen, c.passer_by_filtered);
    EXPECT_DOUBLE_EQ(held_at, c.held_after_s);
  }
  // Given, --hold and --hold-for keep their meaning at any pace.
  EXPECT_EQ(choose_hold(3, 0, 3600).frames, 3);
  EXPECT_EQ(choose_hold(3, 0, 3600).seconds, 0);
  // With a time alone, two frames are still asked for; a number given beside it, as in the last
  // check, takes the place of that two.
  EXPECT_EQ(choose_hold(0, 60, 0.1).frames, 2);
  EXPECT_EQ(choose_hold(0, 60, 0.1).seconds, 60);
  EXPECT_EQ(choose_hold(4, 60, 0.1).frames, 4);
}

TEST(FrameStore, KeepsOneAPeriodTheNewestFewNamedByTheirTimes) {
  work_dir dir;
  // The colons become dashes, as some file systems refuse them in names, and the fraction of a
  // second is dropped.
  EXPECT_EQ(frame_store::file_name("2026-05-01T12:00:00.250Z"), "2026-05-01T12-00-00Z.jpg");
  // At most one picture per 1800 s, and no more than two files in the folder.
  frame_store store("kept", 1800, 2);
  const cv::Mat frame(48, 64, CV_8UC3, cv::Scalar(10, 200, 30));
  const char* times[] = {"2026-05-01T12:00:00.000Z", "2026-05-01T12:20:00.000Z",
                         "2026-05-01T12:40:00.000Z", "2026-05-01T13:00:00.000Z",
                         "2026-05-01T13:20:00.000Z"};
  // The offers come 1200 s apart. The one at 1200 is too soon after 0, 2400 is kept, 3600 is only
  // 1200 after that, and 4800 is kept; the limit of two then drops the picture from 0.
  for (int k = 0; k < 5; ++k)
    store.offer([&] { return frame; }, {times[k], k, std::nullopt, 1200.0 * k});
  // Kept at 12:00, 12:40 and 13:20 (the newest two stay); 12:20 and 13:00
  // came too soon after the one before.
  EXPECT_EQ(store.kept(),
            (std::vector<std::string>{"2026-05-01T12-40-00Z.jpg", "2026-05-01T13-20-00Z.jpg"}));
  EXPECT_EQ(cv::imread("kept/2026-05-01T13-20-00Z.jpg").size(), frame.size());

  write_file("taken", "a file where the folder would go");
  try {
    // The constructor alone must throw: a folder that cannot be used is reported at the start, not
    // when the first picture is due.
    frame_store("taken", 1800, 2);
    ADD_FAILURE() << "a file taken for the folder";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("\"taken\""), std::string::npos) << e.what();
  }
}

TEST(MonitorRecords, EventLinesAndStateRows) {
  using namespace std::chrono;
  // The last three digits are the milliseconds, 7 here, which must be written as 007 so that times
  // sort and compare as text.
  const auto time = system_clock::time_point(milliseconds(1765848225007));
  EXPECT_EQ(iso_time(time), "2025-12-16T01:23:45.007Z");

  const frame_stamp stamp{"2025-12-16T01:23:45.007Z", 42, 4.2};
  held_states held(3, 1);
  const frame_stamp live{"t", 3, std::nullopt};
  // Before any state, the cells of the spaces are empty and the three counts are 0. This differs
  // from a space marked unknown, which shows "?" and is counted, as the last check of this test
  // has it.
  EXPECT_EQ(states_row(live, held), "3,t,,0,0,0,,,");
  held.update({1, 0, 1});
  // The counts come from the held states, not from the change passed in, so they still say one
  // free and two occupied. Space index 0 is written as 1, and 1200.04 s is rounded to one decimal.
  EXPECT_EQ(
      change_event(stamp, {0, space_state::free, space_state::occupied},
                   {"2025-12-16T01:23:45.007Z", "2025-12-16T01:03:45.007Z", 1200.04}, held),
      "{\"event\": \"change\", \"time\": \"2025-12-16T01:23:45.007Z\", \"frame\": 42, "
      "\"position_s\": 4.200, \"space\": 1, \"state\": \"free\", \"previous\": \"occupied\", "
      "\"since\": \"2025-12-16T01:23:45.007Z\", \"previous_since\": \"2025-12-16T01:03:45.007Z\", "
      "\"occupied_s\": 1200.0, \"free\": 1, \"occupied\": 2, \"unknown\": 0}");
  // What is missing is written in two ways: position, previous state and previous_since become
  // null, but occupied_s is left out altogether, so that "free" follows directly.
  EXPECT_NE(change_event(live, {0, space_state::free, std::nullopt}, {"t", "", std::nullopt}, held)
                .find("\"position_s\": null, \"space\": 1, \"state\": \"free\", \"previous\": "
                      "null, \"since\": \"t\", \"previous_since\": null, \"free\""),
            std::string::npos);
  EXPECT_EQ(overstay_event(live, {4, "s", 3600.01, 1800}),
            "{\"event\": \"overstay\", \"time\": \"t\", \"frame\": 3, \"position_s\": null, "
            "\"space\": 5, \"state\": \"occupied\", \"since\": \"s\", \"occupied_s\": 3600.0, "
            "\"allowed_s\": 1800.0}");
  EXPECT_EQ(json_object().text("a", "say \"hi\"\\\n").str(),
            "{\"a\": \"say \\\"hi\\\"\\\\\\u000a\"}");

  EXPECT_EQ(states_header(3), "frame,time,position_s,free,occupied,unknown,1,2,3");
  EXPECT_EQ(states_row(stamp, held), "42,2025-12-16T01:23:45.007Z,4.200,1,2,0,1,0,1");
  held.mark_unknown();
  EXPECT_EQ(states_row(live, held), "3,t,,0,0,3,?,?,?");
}

// Frames at one a second; "F", "O" and "?" are the held states of one space.
struct dwell_run {
  held_states held{1, 1};
  dwell_log dwell{1, {30}};
  std::vector<dwell_note> notes;
  std::vector<double> overstays_at;
  double from_s = 0;  // the first frame's time on the next play
  void play(const std::string& states) {
    for (std::size_t k = 0; k < states.size(); ++k) {
      const double t = from_s + static_cast<double>(k);
      const frame_stamp now{"t" + std::to_string(static_cast<long>(t)), static_cast<long>(t),
                            std::nullopt, t};
      const auto changes =
          states[k] == '?' ? held.mark_unknown() : held.update({states[k] == 'O' ? 1ul : 0ul});
      for (const auto& note : dwell.record(changes, held, now)) notes.push_back(note);
      for (const auto& over : dwell.overstays(held, now)) overstays_at.push_back(over.occupied_s);
    }
    from_s += static_cast<double>(states.size());
  }
};

TEST(Dwell, StaysOverstaysAndUtilisation) {
  dwell_run run;
  // Free 10 s, a car for 40 s, free 10 s, unknown 10 s, a car for 50 s.
  run.play(std::string(10, 'F') + std::string(40, 'O') + std::string(10, 'F') +
           std::string(10, '?') + std::string(50, 'O') + "F");
  // One note per change: free at 0, occupied at 10, free at 50, unknown at 60, occupied at 70 and
  // free at 120. The final "F" is there to end the second stay.
  ASSERT_EQ(run.notes.size(), 6u);
  EXPECT_EQ(run.notes[1].since, "t10");
  EXPECT_EQ(run.notes[2].occupied_s, 40.0);
  EXPECT_EQ(run.notes[2].previous_since, "t10");
  EXPECT_FALSE(run.notes[4].occupied_s);  // unknown to occupied: no stay ended
  EXPECT_EQ(run.notes[5].occupied_s, 50.0);
  // Once per stay, at 30 s into it.
  EXPECT_EQ(run.overstays_at, (std::vector<double>{30, 30}));
  const space_use use = run.dwell.use(0);
  EXPECT_EQ(use.stays, 2);
  // The stays lasted 40 s and 50 s, so (40 + 50) / 2.
  EXPECT_DOUBLE_EQ(use.mean_stay_s, 45);
  // 90 s occupied and 10 + 10 s free make 110 s of known time out of 120.
  EXPECT_NEAR(use.occupied_share, 90.0 / 110, 1e-9);  // the unknown 10 s do not count
}

// A folder's frames of other days, a camera back after hours: the time
// between frames an hour or more apart is no state's, a stay across it has
// no length and no overstay, and the next stay is measured again.
TEST(Dwell, FramesHoursApartLeaveAGapOfNoStateAndNoStay) {
  dwell_run run;
  run.play("FF" + std::string(35, 'O'));  // a car from t2, overstaying at t32
  run.from_s = 86400;                     // the next day: still occupied, then free
  run.play(std::string(40, 'O') + "F" + std::string(20, 'O') + "F");
  ASSERT_EQ(run.notes.size(), 5u);
  EXPECT_FALSE(run.notes[2].occupied_s) << "a stay across a day has no length";
  EXPECT_EQ(run.notes[2].previous_since, "t2");
  EXPECT_EQ(run.notes[4].occupied_s, 20.0);
  EXPECT_EQ(run.overstays_at, (std::vector<double>{30})) << "none across the gap";
  const space_use use = run.dwell.use(0);
  EXPECT_EQ(use.stays, 1);
  EXPECT_DOUBLE_EQ(use.mean_stay_s, 20);
  // Seen: 36 s the first day, 61 s the next; occupied 34 + 40 + 20.
  EXPECT_NEAR(use.occupied_share, 94.0 / 97, 1e-9);
}

TEST(Dwell, AnOverstayIsToldAgainOnlyAfterTheSpaceWasFree) {
  dwell_run run;
  // Occupied 35 s, unknown 5 s, occupied 35 s more: one overstay.
  run.play(std::string(35, 'O') + std::string(5, '?') + std::string(35, 'O'));
  // The overstay is told at t = 30. The second stretch, from t = 40 on, also passes 30 s, yet
  // counts as the same stay because no free state came between.
  EXPECT_EQ(run.overstays_at.size(), 1u);
}

TEST(Dwell, OverstayLimitsFromMinutesOrAFile) {
  const work_dir dir;
  // A plain number is minutes for every space: 1.5 gives 90 s for both.
  EXPECT_EQ(overstay_limits("1.5", 2), (std::vector<double>{90, 90}));
  // Comments, blank lines and blanks around the numbers are allowed. Space 1 has no line and gets
  // 0; the others get 10 * 60 and 0.5 * 60 seconds.
  std::ofstream("limits.txt") << "# disabled spaces\n2,10\n\n3, 0.5  # short\n";
  EXPECT_EQ(overstay_limits("limits.txt", 3), (std::vector<double>{0, 600, 30}));
  const struct {
    const char* text;
    const char* error;
  } bad[] = {{"2;10\n", "line 1: expected"},
             {"4,10\n", "space must be 1..3"},
             {"1,-2\n", "minutes above 0"},
             {"1,10,3\n", "expected"}};
  for (const auto& b : bad) {
    std::ofstream("bad.txt") << b.text;
    try {
      overstay_limits("bad.txt", 3);
      ADD_FAILURE() << b.text;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(b.error), std::string::npos) << e.what();
      // The message must also name the file, so that a user with several knows which one to mend.
      EXPECT_NE(std::string(e.what()).find("bad.txt"), std::string::npos) << e.what();
    }
  }
  // "-3" is read as a number and refused as a bad value, while "none.txt" is taken for a file name
  // and fails because it cannot be read. The two throw different types.
  EXPECT_THROW(overstay_limits("-3", 3), std::invalid_argument);
  EXPECT_THROW(overstay_limits("none.txt", 3), std::runtime_error);
}

TEST(FrameWatch, DarkBlindedAndFrozenFrames) {
  cv::RNG rng(3);
  // Each call draws fresh noise, so no two of these frames are the same picture, whatever their
  // mean.
  const auto noisy = [&](double mean, double spread) {
    cv::Mat frame(240, 320, CV_8U);
    rng.fill(frame, cv::RNG::NORMAL, mean, spread);
    return frame;
  };
  frame_watch watch(2.0);
  EXPECT_EQ(watch.check(noisy(110, 30), 0), untrusted::none);
  EXPECT_EQ(watch.check(noisy(6, 2), 1), untrusted::frame_dark);
  EXPECT_EQ(watch.check(noisy(40, 30), 2), untrusted::none);  // a dim but busy night
  EXPECT_EQ(watch.check(noisy(250, 3), 3), untrusted::frame_bright);
  // The same picture: not frozen until it has lasted two seconds.
  const cv::Mat still = noisy(110, 30);
  EXPECT_EQ(watch.check(still, 10), untrusted::none);
  // A clone has the same pixels in other memory, so the watch has to compare the pictures
  // themselves and not where they lie.
  EXPECT_EQ(watch.check(still.clone(), 11), untrusted::none);
  // The picture has been the same from 10 to 12, which just reaches the limit of 2 s.
  EXPECT_EQ(watch.check(still.clone(), 12), untrusted::frame_frozen);
  // A few changed frames are a keyframe of the frozen picture settling;
  // a run of them is live again.
  for (int i = 0; i < frame_watch::live_run - 1; ++i) {
    // One changed frame short of live_run, the watch must still say frozen; the next changed
    // frame, checked below, completes the run.
    EXPECT_EQ(watch.check(noisy(110, 30), 12.5 + 0.1 * i), untrusted::frame_frozen);
  }
  EXPECT_EQ(watch.check(noisy(110, 30), 13), untrusted::none);
  // Live noise of one or two grey levels on a still scene is not frozen.
  for (int t = 0; t < 5; ++t) {
    // Signed 16-bit values keep the negative half of the noise, which 8 bits would cut to 0. The
    // sum goes back to 8 bits at the end, limited to 0..255.
    cv::Mat frame, noise(still.size(), CV_16S);
    still.convertTo(frame, CV_16S);
    rng.fill(noise, cv::RNG::NORMAL, 0, 1.5);
    cv::Mat(frame + noise).convertTo(frame, CV_8U);
    EXPECT_EQ(watch.check(frame, 20 + t), untrusted::none);
  }
}

// A night of black frames (the same picture, as far as noise goes) longer
// than a picture may stay the same, then day again: the camera is not
// frozen, neither in the dark nor when the light comes back.
TEST(FrameWatch, ADarkStretchIsNotFrozen) {
  cv::RNG rng(4);
  frame_watch watch(2.0);
  // One clock runs through the three loops: a second of day, nine seconds of night, two of day.
  // The watch must not see time start again.
  double t = 0;
  for (; t < 1; t += 0.1) {
    cv::Mat day(240, 320, CV_8U);
    rng.fill(day, cv::RNG::NORMAL, 110, 30);
    EXPECT_EQ(watch.check(day, t), untrusted::none) << t;
  }
  const cv::Mat night(240, 320, CV_8U, cv::Scalar(4));
  // The pixels stay identical for nine seconds, far beyond the limit of two, but darkness has to
  // win over frozen throughout.
  for (; t < 10; t += 0.1) EXPECT_EQ(watch.check(night.clone(), t), untrusted::frame_dark) << t;
  // The very first bright frame must count. Had the night been taken for a frozen picture, a run
  // of live_run changed frames would be needed first.
  for (; t < 12; t += 0.1) {
    cv::Mat day(240, 320, CV_8U);
    rng.fill(day, cv::RNG::NORMAL, 110, 30);
    EXPECT_EQ(watch.check(day, t), untrusted::none) << t;
  }
}

// A picture frozen behind a running encoder: the same between keyframes, a
// few grey levels off at each and the frame after it. Frozen once it has lasted, at any keyframe
// interval; the same scene with live noise never.
TEST(FrameWatch, FrozenBehindAnEncoder) {
  cv::RNG rng(5);
  cv::Mat scene(240, 320, CV_8U);
  rng.fill(scene, cv::RNG::UNIFORM, 0, 255);
  // The noise is added to the scene itself, not to the frame shown before, so the shifts do not
  // pile up from one keyframe to the next.
  const auto shifted = [&](double sd) {
    cv::Mat frame, noise(scene.size(), CV_16S);
    scene.convertTo(frame, CV_16S);
    rng.fill(noise, cv::RNG::NORMAL, 0, sd);
    cv::Mat(frame + noise).convertTo(frame, CV_8U);
    return frame;
  };
  const double fps = 25, frozen_after = 2;
  for (const int keyframe_every : {3, 10, 12, 50}) {
    SCOPED_TRACE("a keyframe every " + std::to_string(keyframe_every) + " frames");
    frame_watch watch(frozen_after);
    double frozen_at = -1;
    cv::Mat shown = shifted(1.5);
    // Five seconds at 25 frames a second, so 125 frames: enough for the two seconds and the second
    // of grace allowed below.
    for (int i = 0; i < 5 * fps; ++i) {
      // A keyframe and the frame after it each shift the picture a little.
      if (i % keyframe_every <= 1) shown = shifted(1.5);
      if (watch.check(shown, i / fps) == untrusted::frame_frozen && frozen_at < 0) {
        frozen_at = i / fps;
      }
    }
    // Also fails when the watch never said frozen, because frozen_at is then still -1.
    EXPECT_GE(frozen_at, frozen_after);
    EXPECT_LE(frozen_at, frozen_after + 1);

    // A second watch, so that nothing seen of the frozen picture carries over. The noise here is
    // weaker than a keyframe's shift but new on every frame, and that is what marks the picture as
    // live.
    frame_watch live(frozen_after);
    bool ever_frozen = false;
    for (int i = 0; i < 5 * fps; ++i) {
      ever_frozen |= live.check(shifted(1.0), i / fps) == untrusted::frame_frozen;
    }
    EXPECT_FALSE(ever_frozen);
  }
}

std::string option_error(std::vector<const char*> args) {
  // The parser gets the words as main would, with the program's name in first place.
  args.insert(args.begin(), "parking_monitor");
  try {
    parse_monitor_options(static_cast<int>(args.size()), const_cast<char**>(args.data()));
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "";
}

TEST(MonitorOptions, DefaultsValuesAndRefusals) {
  const char* args[] = {"parking_monitor", "--hold", "5",        "--rate", "0.5",
                        "--every",         "2",      "--states", "s.csv",  "video.mp4"};
  // The count must match the array above: the program's name and nine words.
  const monitor_options o = parse_monitor_options(10, const_cast<char**>(args));
  EXPECT_EQ(o.source, "video.mp4");
  EXPECT_EQ(o.hold, 5);
  EXPECT_DOUBLE_EQ(o.rate, 0.5);
  EXPECT_EQ(o.every, 2);
  EXPECT_EQ(o.out.states, "s.csv");
  // This option and the next two were not given, so these are the defaults.
  EXPECT_EQ(o.map, "parking_map.txt");
  EXPECT_EQ(o.model, "LeNetTest.dat");
  EXPECT_EQ(o.out.events, "");

  // Each refusal for the reason under test: the option and what is wrong.
  struct row {
    std::vector<const char*> args;
    const char* reason;
  };
  // An option takes the word after it, whatever that is: in "--hold v" the source is read as the
  // number and refused as such, rather than reported as a missing source.
  const row refusals[] = {
      {{}, "no source given"},
      {{"--hold", "0", "v"}, "--hold takes a whole number from 1 to 1000000, not \"0\""},
      {{"--rate", "-1", "v"}, "--rate takes a number above 0, up to 1000, not \"-1\""},
      {{"--every", "2x", "v"}, "--every takes a whole number from 1 to 1000000, not \"2x\""},
      {{"v", "--map"}, "--map needs a value"},
      {{"--frobnicate", "v"}, "unknown option \"--frobnicate\""},
      {{"--hold", "v"}, "--hold takes a whole number from 1 to 1000000, not \"v\""},
      {{"a", "b"}, "a second source \"b\"; the monitor watches one"},
      {{"--overstay", "", "v"}, "--overstay needs minutes or a file"},
      {{"--mqtt-password", "secret", "v"}, "would show the password to anyone running ps"},
      {{"--mqtt", ":1883", "v"}, "--mqtt \":1883\" names no host"},
      // Ports fail for the port, on loopback, where no token is needed.
      {{"--http", "127.0.0.1:0", "v"}, "--http port takes a whole number from 1 to 65535"},
      {{"--http", ":80", "v"}, "--http \":80\" names no host"},
      {{"--http", "0.0.0.0:8080", "v"}, "--http-token-file"},
      {{"--lot", "north lot", "--mqtt", "b", "v"}, "--lot"},
      {{"--ensemble", "m.dat", "--model", "n.dat", "v"},
       "--model and --ensemble: one or the other"},
      {{"--ensemble", "m.dat", "--adapt-swap", "auto", "v"}, "--adapt-swap auto weighs"},
  };
  for (const row& r : refusals) {
    SCOPED_TRACE(r.reason);
    // The text is searched for the reason, as a bare refusal could come from another rule than the
    // one under test.
    EXPECT_NE(option_error(r.args).find(r.reason), std::string::npos) << option_error(r.args);
  }
}

TEST(ChangeGate, ClassifiesWhatChangedAndEverySpaceAtTheRefresh) {
  // Three spaces, with a refresh of each at the fourth frame after it was last classified.
  change_gate gate(3, 4);
  std::vector<dlib::matrix<unsigned char>> inputs(3);
  for (auto& m : inputs) m = dlib::uniform_matrix<unsigned char>(40, 40, 100);
  auto selected = gate.select(inputs);
  EXPECT_EQ(selected, (std::vector<int>{0, 1, 2}));  // never classified yet
  // The gate compares with the inputs handed over here, so after each selection it must be told
  // what was classified. Without that, the same spaces would be picked again.
  gate.classified(selected, inputs);
  // Two grey levels are below what counts as a change and thirty are above, so space index 1 is
  // left out and index 2 picked.
  inputs[1] = dlib::uniform_matrix<unsigned char>(40, 40, 102);  // noise-sized
  inputs[2] = dlib::uniform_matrix<unsigned char>(40, 40, 130);  // a car
  selected = gate.select(inputs);
  EXPECT_EQ(selected, (std::vector<int>{2}));
  gate.classified(selected, inputs);
  EXPECT_TRUE(gate.select(inputs).empty());
  EXPECT_TRUE(gate.select(inputs).empty());
  // Spaces 0 and 1 were classified at the first frame and this is the fifth. Space 2 was
  // classified at the second, so its turn comes one frame later.
  EXPECT_EQ(gate.select(inputs), (std::vector<int>{0, 1}));  // the fourth frame since
}

TEST(MonitorMap, AnyNumberOfSpacesWithTheProgramsRefusals) {
  work_dir dir;
  write_file("seven.txt", grid_map_text(7));
  EXPECT_EQ(load_parking_spaces("seven.txt", 10000).size(), 7u);
  write_file("one.txt", grid_map_text(1));
  EXPECT_EQ(load_parking_spaces("one.txt", 10000).size(), 1u);

  // A map is refused as a whole, with the record counted from 1. On screen y grows downwards, so
  // 0,0;9,0;9,9;0,9 runs clockwise and 20,0;20,9;29,9;29,0 the other way round. In 0,0;9,0;18,0
  // the three corners lie on one line and span no area.
  const std::pair<std::string, std::string> refused[] = {
      {"0\n", "at least one"},
      {"20000\n", "at most 10000"},
      {"2\n4->0,0;9,0;9,9;0,9;\n", "record 2: expected the point count"},
      {"1\n3->0,0;9,0;9,9;\n", "record 1: has 3 points"},
      {"1\n4->0,0;9,0;18,0;0,9;\n", "record 1: corners 1, 2 and 3"},
      // A count short of the records: the last would be dropped unseen.
      {"1\n4->0,0;9,0;9,9;0,9;\n4->20,0;29,0;29,9;20,9;\n",
       "record 2: the count says 1 records, but more follow"},
      // Counter-clockwise: its patch would come out mirrored.
      {"2\n4->0,0;9,0;9,9;0,9;\n4->20,0;20,9;29,9;29,0;\n",
       "record 2: its corners run counter-clockwise on screen"},
  };
  for (const auto& [text, message] : refused) {
    write_file("bad.txt", text);
    try {
      load_parking_spaces("bad.txt", 10000);
      ADD_FAILURE() << text;
    } catch (const parking_map_error& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("bad.txt"), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(load_parking_spaces("missing.txt", 10000), parking_map_error);
}

// The batch classifier against one-by-one labels, with a network trained
// briefly on real PKLot crops, over every space of the evaluation frames.
// The batch and one space at a time give the same outputs, on every space
// of the demo lot's frames (always there; the network fresh, so its
// outputs rather than its labels are compared).
TEST(BatchClassifier, SameOutputsAsOneByOneOnTheDemoLot) {
  occupancy_net net;
  demo_time_lapse lapse(5, 60);
  const std::vector<space> spaces = demo_spaces();
  // The warps depend on the spaces alone, so they are fitted once and used for every frame.
  const space_warps warps = fit_space_warps(spaces.data(), static_cast<int>(spaces.size()));
  float largest = 0;
  long compared = 0;
  for (int t = 0; t < 60; t += 20) {
    const frame_inputs road = make_frame_inputs(lapse.frame(t).image, warps);
    const std::vector<unsigned long> batch = classify_all(net, road.inputs);
    // subnet() leaves out the loss layer and gives the raw outputs, a row per space. They are
    // copied into a matrix because mat() merely refers to the network's own output, which the
    // single calls in the loop below overwrite.
    const dlib::matrix<float> together =
        dlib::mat(net.subnet()(road.inputs.begin(), road.inputs.end()));
    ASSERT_EQ(together.nr(), static_cast<long>(road.inputs.size()));
    for (std::size_t i = 0; i < road.inputs.size(); ++i) {
      EXPECT_EQ(batch[i], classify(net, road.inputs[i])) << "frame " << t << " space " << i + 1;
      const dlib::matrix<float> alone = dlib::mat(net.subnet()(road.inputs[i]));
      largest = std::max(largest, dlib::max(dlib::abs(dlib::rowm(together, i) - alone)));
      ++compared;
    }
  }
  // Three frames of 56 spaces, 168 in all: proof that the loops really ran and the largest
  // difference means something.
  EXPECT_EQ(compared, 3 * 56);
  // Not compared for equality, since a batch may add up its floating-point numbers in another
  // order than a single input.
  EXPECT_LT(largest, 1e-4f);
}

TEST(BatchClassifier, SameLabelsAsOneByOneOnRealFrames) {
  const fs::path pklot(PKLOT_DIR);
  if (!fs::exists(pklot / "eval" / "groundtruth.txt")) GTEST_SKIP() << "no PKLot data";
  occupancy_net& net = pklot_test_net();

  std::vector<space> spaces =
      load_parking_spaces((pklot / "eval" / "parking_map.txt").string().c_str(), 100);
  const space_warps warps = fit_space_warps(spaces.data(), static_cast<int>(spaces.size()));
  std::ifstream frames(pklot / "eval" / "test_images.txt");
  long labels = 0, differ = 0, occupied = 0;
  for (std::string frame; frames >> frame;) {
    const frame_inputs road =
        make_frame_inputs(cv::imread((pklot / "eval" / frame).string()), warps);
    const std::vector<unsigned long> batch = classify_all(net, road.inputs);
    ASSERT_EQ(batch.size(), road.inputs.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
      // The comparison counts as 0 or 1, so this adds up the labels that differ; the line after it
      // adds up the occupied ones in the same way.
      differ += batch[i] != classify(net, road.inputs[i]);
      occupied += batch[i];
      ++labels;
    }
  }
  // 62 frames of 56 spaces. A frame list cut short would otherwise pass with fewer comparisons.
  EXPECT_EQ(labels, 62 * 56);
  EXPECT_EQ(differ, 0);
  EXPECT_GT(occupied, 0) << "a network that says one label for all shows nothing";
  EXPECT_LT(occupied, labels);
}

}  // namespace

namespace {

std::vector<space_details> plain(int spaces) { return std::vector<space_details>(spaces); }

TEST(MqttOptions, DefaultsAndRefusals) {
  mqtt_options o;
  o.host = "broker";
  // The check also completes the options: with no prefix given, it builds one from the lot and,
  // where there is one, the camera.
  check_mqtt_options(o);
  EXPECT_EQ(o.prefix, "parking/lot");
  EXPECT_EQ(o.port, 1883);

  // Each case starts from options that would pass and spoils one thing, so the message returned
  // belongs to that change. The lambdas handed in capture nothing, which lets them turn into plain
  // function pointers.
  const auto refused = [](void (*change)(mqtt_options&)) {
    mqtt_options bad;
    bad.host = "broker";
    change(bad);
    try {
      check_mqtt_options(bad);
    } catch (const std::invalid_argument& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_NE(refused([](mqtt_options& m) { m.lot = "north lot"; }).find("--lot"), std::string::npos);
  // A slash parts the levels of a topic, so inside a lot's or a camera's name it would move the
  // topics below it.
  EXPECT_NE(refused([](mqtt_options& m) { m.lot = "a/b"; }).find("--lot"), std::string::npos);
  EXPECT_NE(refused([](mqtt_options& m) { m.camera = "east/2"; }).find("--camera"),
            std::string::npos);
  mqtt_options camera;
  camera.host = "broker";
  camera.lot = "north";
  camera.camera = "east";
  check_mqtt_options(camera);
  EXPECT_EQ(camera.prefix, "parking/north/camera/east");
  // Both are wildcards in MQTT, meant for subscribing; a topic that is published to may not
  // contain them.
  EXPECT_NE(refused([](mqtt_options& m) { m.prefix = "parking/#"; }).find("\"+\" or \"#\""),
            std::string::npos);
  EXPECT_NE(refused([](mqtt_options& m) { m.password_file = "pw"; }).find("--mqtt-user"),
            std::string::npos);
  EXPECT_NE(refused([](mqtt_options& m) { m.cert = "c"; }).find("go together"), std::string::npos);
  EXPECT_NE(refused([](mqtt_options& m) { m.cafile = "/no/such/ca.crt"; }).find("/no/such/ca.crt"),
            std::string::npos);
  // A user without a host: the comma makes both changes in the one statement.
  EXPECT_NE(refused([](mqtt_options& m) { m.host.clear(), m.user = "u"; }).find("--mqtt HOST"),
            std::string::npos);
}

TEST(MqttMessages, ChangesCarryTheCountsAndDiscoveryNamesEverySpace) {
  held_states held(3, 1);
  const auto changed = held.update({1, 0, 1});
  const auto sent = mqtt_messages::changes("parking/n", held, changed, "T");
  // One message for each of the three changed spaces, then five for the lot as a whole, the last
  // of them the full state as JSON.
  ASSERT_EQ(sent.size(), 3u + 5u);
  EXPECT_EQ(sent[0].topic, "parking/n/space/1");
  EXPECT_EQ(sent[0].payload, "occupied");
  EXPECT_EQ(sent[3].topic, "parking/n/free");
  EXPECT_EQ(sent[3].payload, "1");
  EXPECT_EQ(sent[5].topic, "parking/n/unknown");
  EXPECT_EQ(sent[7].payload,
            "{\"time\": \"T\", \"free\": 1, \"occupied\": 2, \"unknown\": 0, \"total\": 3, "
            "\"spaces\": {\"1\": \"occupied\", \"2\": \"free\", \"3\": \"occupied\"}}");
  // A frame that changes nothing sends nothing, not even the counts.
  EXPECT_TRUE(mqtt_messages::changes("parking/n", held, {}, "T").empty());
  // Unknown is published as such; Home Assistant is told to show it so.
  const auto lost = held.mark_unknown();
  EXPECT_EQ(mqtt_messages::changes("parking/n", held, lost, "T")[0].payload, "unknown");
  // What the publisher keeps for a reconnection is the whole state.
  const auto kept = mqtt_messages::after_frame("parking/n", held, lost, "T").retained;
  // A broker that comes back may have lost its retained messages, so the list kept for it must
  // equal the full state, topic by topic and in the same order.
  const auto whole = mqtt_messages::full_state("parking/n", held, "T");
  ASSERT_EQ(kept.size(), whole.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(kept[i].topic, whole[i].topic);
    EXPECT_EQ(kept[i].payload, whole[i].payload);
  }

  const auto configs = mqtt_messages::discovery("homeassistant", "parking/n", "n", "", plain(3));
  // One sensor for each of the three spaces and one for the number of free ones.
  ASSERT_EQ(configs.size(), 4u);
  EXPECT_EQ(configs[2].topic, "homeassistant/binary_sensor/parking_n/space_3/config");
  EXPECT_EQ(configs[3].topic, "homeassistant/sensor/parking_n/free/config");
  EXPECT_NE(configs[0].payload.find(
                "\"value_template\": \"{{ 'None' if value == 'unknown' else value }}\""),
            std::string::npos);
  // A topic may hold characters JSON must escape.
  const auto odd =
      mqtt_messages::discovery("homeassistant", R"(lots/"north"\1)", "n", "", plain(1));
  // The prefix is lots/"north"\1; in the payload the quotes and the backslash each get a backslash
  // before them.
  EXPECT_NE(odd[0].payload.find(R"("state_topic": "lots/\"north\"\\1/space/1")"),
            std::string::npos);

  // One of a lot's cameras: ids, config topics and the device are the
  // camera's, the area the lot's; a lot's only camera keeps today's names.
  const struct {
    const char* camera;
    const char* id;
    const char* device;
  } cases[] = {{"", "parking_n_space_1", "\"name\": \"Parking lot n\","},
               {"east", "parking_n_east_space_1", "\"name\": \"Parking lot n, camera east\","}};
  for (const auto& c : cases) {
    // The prefix is the same in both cases and names a camera even when none is given. The ids
    // must therefore come from the lot and the camera, not from the topics.
    const auto one =
        mqtt_messages::discovery("ha", "parking/n/camera/east", "n", c.camera, plain(1));
    const std::string unit = c.camera[0] ? std::string("parking_n_") + c.camera : "parking_n";
    EXPECT_EQ(one[0].topic, "ha/binary_sensor/" + unit + "/space_1/config") << c.camera;
    EXPECT_EQ(one[1].topic, "ha/sensor/" + unit + "/free/config") << c.camera;
    EXPECT_NE(one[0].payload.find(std::string("\"unique_id\": \"") + c.id + "\""),
              std::string::npos);
    EXPECT_NE(one[0].payload.find(c.device), std::string::npos) << one[0].payload;
    EXPECT_NE(one[0].payload.find("\"suggested_area\": \"Parking lot n\""), std::string::npos);
  }
}

}  // namespace

namespace {

TEST(StatusBoard, StateEventsSinceAndHealth) {
  // Two spaces, and a history that keeps three events.
  status_board board(2, 3);
  EXPECT_FALSE(board.healthy());  // no frame yet
  EXPECT_NE(board.state_json().find("\"time\": null"), std::string::npos);
  held_states held(2, 1);
  // No limits are given, as this test needs just the times of the changes.
  dwell_log dwell(2, {});
  frame_stamp stamp{"2026-12-16T10:00:00.000Z", 7, 0.7, 0.7};
  // The order of a live frame: labels to states, changes to notes, then all of it to the board,
  // which takes the "since" times from it.
  const auto changes = held.update({1, 0});
  const auto notes = dwell.record(changes, held, stamp);
  board.frame(stamp, changes, notes, held, untrusted::none);
  EXPECT_TRUE(board.healthy());
  EXPECT_EQ(board.state_json(),
            "{\"time\": \"2026-12-16T10:00:00.000Z\", \"frame\": 7, \"free\": 1, \"occupied\": 1, "
            "\"unknown\": 0, \"total\": 2, \"condition\": \"none\", \"spaces\": [{\"space\": 1, "
            "\"state\": \"occupied\", \"since\": \"2026-12-16T10:00:00.000Z\"}, {\"space\": 2, "
            "\"state\": \"free\", \"since\": \"2026-12-16T10:00:00.000Z\"}]}");
  stamp.clock_s = 1.0;
  // Nothing changed, but the condition alone makes the board unhealthy.
  board.frame(stamp, {}, {}, held, untrusted::source_lost);
  EXPECT_FALSE(board.healthy());

  // Four events into a history of three: the first is dropped.
  for (int i = 1; i <= 4; ++i) {
    const std::string time = "2026-12-16T10:00:0" + std::to_string(i) + ".000Z";
    board.event(time, "{\"event\": \"change\", \"time\": \"" + time +
                          "\", \"n\": " + std::to_string(i) + "}");
  }
  // Events are numbered from 1 as they come, and a reader asks for those after a number. After 0
  // there should be four, but first_kept says 2, which tells the reader that one was missed.
  const std::string all = board.events_json("0");
  EXPECT_EQ(all.find("\"n\": 1}"), std::string::npos);
  EXPECT_NE(all.find("\"next\": 4, \"first_kept\": 2"), std::string::npos);
  const std::string after_three = board.events_json("3");
  EXPECT_EQ(after_three.find("\"n\": 3}"), std::string::npos);
  EXPECT_NE(after_three.find("\"n\": 4}"), std::string::npos);
  // A time works in place of a number. This one lies between the second event, at 02.000, and the
  // third, at 03.000, so the answer starts with the third.
  const std::string after_time = board.events_json("2026-12-16T10:00:02.500Z");
  EXPECT_EQ(after_time.find("\"n\": 2}"), std::string::npos);
  EXPECT_NE(after_time.find("\"n\": 3}"), std::string::npos);
  EXPECT_NE(board.history_json().find("[0.7, \"2026-12-16T10:00:00.000Z\", 1, 1, 0]"),
            std::string::npos);
  // No picture has come yet, so there is nothing to hand out, not an empty image.
  EXPECT_FALSE(board.snapshot_jpeg());
  board.picture(cv::Mat(20, 30, CV_8UC3, cv::Scalar(0, 0, 255)));
  const auto jpeg = board.snapshot_jpeg();
  ASSERT_TRUE(jpeg);
  // The matrix is made as 20 rows by 30 columns, while a size names the width first.
  EXPECT_EQ(cv::imdecode(*jpeg, cv::IMREAD_COLOR).size(), cv::Size(30, 20));
}

TEST(MonitorOptions, HttpAndMetricsAddressesAndTheTokenRule) {
  // Wraps the options in a program name and a source, so that a refusal can only come from the
  // options themselves.
  const auto parse = [](std::vector<const char*> args) {
    args.insert(args.begin(), "parking_monitor");
    args.push_back("video.mp4");
    return parse_monitor_options(static_cast<int>(args.size()), const_cast<char**>(args.data()));
  };
  // A port alone means loopback: opening the page to the network has to be asked for by address.
  EXPECT_EQ(parse({"--http", "8080"}).out.http.address, "127.0.0.1");
  EXPECT_EQ(parse({"--http", "8080"}).out.http.port, 8080);
  // An IPv6 address has colons of its own, so brackets set it apart from the port; they are not
  // part of the address kept.
  EXPECT_EQ(parse({"--http", "[::1]:81"}).out.http.address, "::1");
  EXPECT_THROW(parse({"--http", "0.0.0.0:8080"}), std::invalid_argument);
  EXPECT_EQ(parse({"--http", "0.0.0.0:8080", "--http-insecure"}).out.http.address, "0.0.0.0");
  EXPECT_EQ(parse({"--http", "0.0.0.0:8080", "--http-token-file", "t"}).out.http.token_file, "t");
  // The metrics port has no sign-in: beyond loopback even --http-insecure
  // does not open it.
  EXPECT_EQ(parse({"--metrics", "9101"}).out.metrics.address, "127.0.0.1");
  EXPECT_EQ(parse({"--metrics", "9101"}).out.metrics.port, 9101);
  EXPECT_EQ(parse({"--metrics", "[::1]:9101"}).out.metrics.address, "::1");
  EXPECT_THROW(parse({"--metrics", "0.0.0.0:9101"}), std::invalid_argument);
  EXPECT_THROW(parse({"--metrics", "0.0.0.0:9101", "--http-insecure"}), std::invalid_argument);
}

}  // namespace

// A map saved while running: the states file keeps every row it held. The
// rows of a camera that had no map yet, and those of a map of another
// count, are moved aside whole; a file of nothing but its header is begun
// anew; a map of the same count goes on in the same file.
TEST(MonitorRecords, AMapSavedKeepsTheStatesRowsBeforeIt) {
  const work_dir dir;
  output_options options;
  options.events = "events.txt";
  options.states = "states.csv";
  const std::atomic<bool> stop{false};
  service_notice service;
  const auto lines_of = [](const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  const auto aside = [] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("."))
      if (entry.path().filename().string().rfind("states.csv.before-", 0) == 0)
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto frame = [](const char* time, long n) {
    frame_report report;
    report.stamp = {time, n, std::nullopt};
    return report;
  };
  {
    outputs out(options, {}, 5, stop, service);
    held_states none(0, 1);
    out.publish(frame("2026-01-01T00:00:00Z", 0), none, {}, {}, {});
    out.publish(frame("2026-01-01T00:00:01Z", 1), none, {}, {}, {});
    held_states two(2, 1);
    const dwell_log dwell(2, {});
    out.remap(std::vector<space_details>(2), two, dwell, {"2026-01-01T00:00:02Z", 2, std::nullopt},
              0);
    out.publish(frame("2026-01-01T00:00:03Z", 3), two, {}, {}, {});
    // The same count: the same file.
    out.remap(std::vector<space_details>(2), two, dwell, {"2026-01-01T00:00:04Z", 4, std::nullopt},
              2);
    out.publish(frame("2026-01-01T00:00:05Z", 5), two, {}, {}, {});
    held_states three(3, 1);
    out.remap(std::vector<space_details>(3), three, dwell_log(3, {}),
              {"2026-01-01T00:00:06Z", 6, std::nullopt}, 2);
    // Another count before any row: nothing but a header to keep.
    held_states four(4, 1);
    out.remap(std::vector<space_details>(4), four, dwell_log(4, {}),
              {"2026-01-01T00:00:07Z", 7, std::nullopt}, 3);
  }
  const std::vector<std::string> moved = aside();
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[0], "states.csv.before-2026-01-01T00-00-02Z");
  const std::vector<std::string> before_map = lines_of(moved[0]);
  ASSERT_EQ(before_map.size(), 3u);
  EXPECT_EQ(before_map[0], states_header(0));
  EXPECT_EQ(before_map[1].substr(0, 22), "0,2026-01-01T00:00:00Z");
  const std::vector<std::string> two_spaces = lines_of(moved[1]);
  ASSERT_EQ(two_spaces.size(), 3u);
  EXPECT_EQ(two_spaces[0], states_header(2));
  EXPECT_EQ(two_spaces[2].substr(0, 22), "5,2026-01-01T00:00:05Z");
  EXPECT_EQ(lines_of("states.csv"), std::vector<std::string>{states_header(4)});
}
