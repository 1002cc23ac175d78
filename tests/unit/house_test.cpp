// The shared parsers and writers: host:port, the monitor's options file,
// reading and replacing a file, the condition tracker and the API's `since`.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/input_file.h"
#include "common/replace_file.h"
#include "map_editor/editor_state.h"
#include "monitor/input/frame_checks.h"
#include "monitor/options.h"
#include "monitor/output/annotated_output.h"
#include "monitor/output/status_board.h"
#include "monitor/state/condition_tracker.h"
#include "monitor/state/hold.h"
#include "parking/ground_truth.h"
#include "parking/space_disc.h"
#include "work_dir.h"

namespace {

TEST(HostPort, NamesAddressesAndPorts) {
  struct row {
    const char* text;
    const char* host;
    std::optional<int> port;
  };
  const row rows[] = {
      {"broker.lan", "broker.lan", std::nullopt},
      {"broker.lan:1884", "broker.lan", 1884},
      {"192.0.2.7", "192.0.2.7", std::nullopt},
      {"192.0.2.7:8883", "192.0.2.7", 8883},
      {"[::1]", "::1", std::nullopt},
      {"[::1]:1883", "::1", 1883},
      {"[2001:db8::7]:80", "2001:db8::7", 80},
      {"::1", "::1", std::nullopt},  // a bare IPv6 address is taken whole
      {"2001:db8::7", "2001:db8::7", std::nullopt},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    const host_port parsed = parse_host_port("--mqtt", r.text);
    EXPECT_EQ(parsed.host, r.host);
    EXPECT_EQ(parsed.port, r.port);
  }
}

TEST(HostPort, RefusalsSayWhatIsWrong) {
  struct row {
    const char* text;
    const char* reason;
  };
  const row rows[] = {
      {"", "names no host"},
      {":1883", "names no host"},
      {"[]:1883", "names no host"},
      {"host:", "whole number from 1 to 65535"},
      {"host:0", "whole number from 1 to 65535"},
      {"host:65536", "whole number from 1 to 65535"},
      {"host:http", "whole number from 1 to 65535"},
      {"[::1", "needs its ]"},
      {"[::1]1883", "after ] comes :PORT"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    try {
      parse_host_port("--mqtt", r.text);
      ADD_FAILURE() << "accepted";
    } catch (const usage_error& e) {
      EXPECT_NE(std::string(e.what()).find("--mqtt"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(r.reason), std::string::npos) << e.what();
    }
  }
}

monitor_options parse(std::vector<const char*> args) {
  args.insert(args.begin(), "parking_monitor");
  return parse_monitor_options(static_cast<int>(args.size()), const_cast<char**>(args.data()));
}

std::string refusal(std::vector<const char*> args) {
  try {
    parse(std::move(args));
  } catch (const std::exception& e) {
    return e.what();
  }
  return "accepted";
}

TEST(MonitorOptions, TheBrokerAndTheServerShareOneAddressReader) {
  EXPECT_EQ(parse({"--mqtt", "[::1]:1884", "v.mp4"}).out.mqtt.host, "::1");
  EXPECT_EQ(parse({"--mqtt", "[::1]:1884", "v.mp4"}).out.mqtt.port, 1884);
  EXPECT_EQ(parse({"--mqtt", "::1", "v.mp4"}).out.mqtt.host, "::1");
  EXPECT_EQ(parse({"--mqtt", "::1", "v.mp4"}).out.mqtt.port, 1883);  // the default port
  EXPECT_EQ(parse({"--http", "[::1]:8080", "v.mp4"}).out.http.address, "::1");
  EXPECT_NE(refusal({"--http", "::1", "v.mp4"}).find("needs a port"), std::string::npos);
}

TEST(MonitorOptions, HomeAssistantDiscoveryIsUnambiguous) {
  // The word after --ha-discovery is the source, never a prefix.
  const monitor_options plain = parse({"--mqtt", "b", "--ha-discovery", "rtsp://cam/stream"});
  EXPECT_EQ(plain.source, "rtsp://cam/stream");
  EXPECT_EQ(plain.out.mqtt.ha_prefix, "homeassistant");
  EXPECT_EQ(parse({"--mqtt", "b", "--ha-prefix", "ha", "v.mp4"}).out.mqtt.ha_prefix, "ha");
  EXPECT_EQ(
      parse({"--mqtt", "b", "--ha-prefix", "ha", "--ha-discovery", "v.mp4"}).out.mqtt.ha_prefix,
      "ha");
  EXPECT_EQ(parse({"--mqtt", "b", "--ha-discovery=ha", "v.mp4"}).out.mqtt.ha_prefix, "ha");
  EXPECT_FALSE(parse({"--mqtt", "b", "v.mp4"}).out.mqtt.ha_prefix);
}

TEST(MonitorOptions, AnOptionsFileTheCommandLineOverrides) {
  const work_dir dir;
  write_file("north.conf",
             "# the north camera\n"
             "source rtsp://cam1/stream\n"
             "--hold 5\n"
             "  map   maps/north map.txt  \n"
             "\n"
             "all-spaces\n"
             "events /var/lib/parking/north.jsonl\n");
  const monitor_options from_file = parse({"--options", "north.conf"});
  EXPECT_EQ(from_file.source, "rtsp://cam1/stream");
  EXPECT_EQ(from_file.hold, 5);
  EXPECT_EQ(from_file.map, "maps/north map.txt");  // the rest of the line, blanks and all
  EXPECT_EQ(from_file.refresh, 1);
  EXPECT_EQ(from_file.out.events, "/var/lib/parking/north.jsonl");

  const monitor_options overridden = parse({"--options", "north.conf", "--hold", "2", "v.mp4"});
  EXPECT_EQ(overridden.hold, 2);
  EXPECT_EQ(overridden.source, "v.mp4");
  EXPECT_EQ(overridden.map, "maps/north map.txt");

  struct row {
    const char* text;
    const char* reason;
  };
  const row rows[] = {
      {"hold\nsource v.mp4\n", "line 1: --hold needs a value"},
      {"source v.mp4\nhold x\n", "line 2: --hold takes a whole number"},
      {"source v.mp4\nholdd 3\n", "line 2: unknown option \"--holdd\""},
      {"source a.mp4\nsource b.mp4\n", "line 2: a second source \"b.mp4\""},
      {"options other.conf\n", "line 1: an options file cannot name another"},
      {"hold 3\n", "no source given"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    write_file("bad.conf", r.text);
    const std::string why = refusal({"--options", "bad.conf"});
    EXPECT_NE(why.find(r.reason), std::string::npos) << why;
    if (std::string(r.reason).rfind("line", 0) == 0) {
      EXPECT_NE(why.find("options file \"bad.conf\""), std::string::npos) << why;
    }
  }
  EXPECT_NE(refusal({"--options", "none.conf"}).find("none.conf"), std::string::npos);
}

TEST(ReadWholeFile, EveryByteOrNothing) {
  const work_dir dir;
  const std::string bytes("a\0b\r\n\xff", 6);
  write_file("bytes.bin", bytes);
  write_file("empty.txt", "");
  std::filesystem::create_directory("folder");
  EXPECT_EQ(read_whole_file("bytes.bin"), bytes);
  EXPECT_EQ(read_whole_file("empty.txt"), "");
  // A folder opens as a stream on Linux but cannot be read: nothing, not "".
  EXPECT_EQ(read_whole_file("folder"), std::nullopt);
  EXPECT_EQ(read_whole_file("missing.txt"), std::nullopt);
}

TEST(ReplaceFile, WritesWholeAndAFailureLeavesTheOldFile) {
  const work_dir dir;
  write_file("map.txt", "old map\n");
  chmod("map.txt", 0640);
  replace_file("map.txt", "new map\n", "parking map");
  EXPECT_EQ(read_file("map.txt"), "new map\n");
  struct stat after {};
  stat("map.txt", &after);
  EXPECT_EQ(after.st_mode & 0777, 0640u);  // the file keeps its mode

  // A folder where the file should be cannot be replaced: the error names
  // what and where, and nothing is left beside it.
  std::filesystem::create_directory("taken");
  std::filesystem::create_directory("taken/inner");
  try {
    replace_file("taken", "x", "parking map");
    ADD_FAILURE() << "replaced a folder";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot write parking map \"taken\""), std::string::npos)
        << e.what();
  }
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 2);  // map.txt and taken
}

TEST(ReplaceFile, TheEditorsFailedSaveKeepsTheUsersMap) {
  const work_dir dir;
  const std::string old_map = "1\n4->1,1;9,1;9,9;1,9;\n";
  write_file("parking_map.txt", old_map);
  editor_state editor;
  for (const cv::Point corner :
       {cv::Point(10, 10), cv::Point(60, 10), cv::Point(60, 60), cv::Point(10, 60)}) {
    editor.click(corner);
  }
  // A disk that fills part way through the save (a file size limit stands
  // in for it, and holds for root too): the save fails and says so, and
  // the user's map is whole.
  bool saved = true;
  {
    const file_size_limit full_disk(8);
    saved = editor.save("parking_map.txt");
  }
  EXPECT_FALSE(saved);
  EXPECT_NE(editor.message().find("not saved"), std::string::npos) << editor.message();
  EXPECT_EQ(read_file("parking_map.txt"), old_map);

  EXPECT_TRUE(editor.save("parking_map.txt")) << editor.message();
  EXPECT_EQ(read_file("parking_map.txt").rfind("1\n4->10,10;60,10;60,60;10,60;", 0), 0u);
}

TEST(GroundTruth, OneReaderForEveryUse) {
  const work_dir dir;
  struct row {
    const char* text;
    std::vector<int> labels;
  };
  const row good[] = {
      {"1\n0\n1\n", {1, 0, 1}},
      {"1 0\n\t1\r\n", {1, 0, 1}},  // any white space, Windows line ends
      {"", {}},
      {"0\n\n\n1", {0, 1}},  // blank lines, no end of line at the end
  };
  for (const row& r : good) {
    SCOPED_TRACE(r.text);
    write_file("truth.txt", r.text);
    EXPECT_EQ(read_ground_truth("truth.txt", "ground truth"), r.labels);
  }
  struct bad_row {
    const char* text;
    const char* reason;
  };
  const bad_row bad[] = {
      {"1\n0\n2\n", "ground truth \"truth.txt\" line 3: a label is 0 or 1, not \"2\""},
      {"1\n0 x\n", "line 2: a label is 0 or 1, not \"x\""},
      {"01\n", "line 1: a label is 0 or 1, not \"01\""},
      {"-1\n", "line 1: a label is 0 or 1, not \"-1\""},
  };
  for (const bad_row& r : bad) {
    SCOPED_TRACE(r.text);
    write_file("truth.txt", r.text);
    try {
      read_ground_truth("truth.txt", "ground truth");
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(r.reason), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(read_ground_truth("none.txt", "ground truth"), std::runtime_error);
}

TEST(ConditionTracker, StartsEndsAndHowLongEachLasted) {
  condition_tracker tracker;
  EXPECT_FALSE(tracker.update(untrusted::none, 0));
  auto change = tracker.update(untrusted::frame_dark, 10);
  ASSERT_TRUE(change);
  EXPECT_FALSE(change->ended);
  EXPECT_EQ(change->started, untrusted::frame_dark);
  EXPECT_FALSE(tracker.update(untrusted::frame_dark, 12));  // still dark: nothing new
  // From one condition straight to another: the first ends as the second starts.
  change = tracker.update(untrusted::frame_frozen, 15.5);
  ASSERT_TRUE(change && change->ended);
  EXPECT_EQ(change->ended->condition, untrusted::frame_dark);
  EXPECT_DOUBLE_EQ(change->ended->lasted_s, 5.5);
  EXPECT_EQ(change->started, untrusted::frame_frozen);
  change = tracker.update(untrusted::none, 20);
  ASSERT_TRUE(change && change->ended);
  EXPECT_EQ(change->ended->condition, untrusted::frame_frozen);
  EXPECT_DOUBLE_EQ(change->ended->lasted_s, 4.5);
  EXPECT_EQ(change->started, untrusted::none);
  EXPECT_EQ(tracker.active(), untrusted::none);
}

TEST(StatusApi, SinceIsANumberOrAnIsoTime) {
  for (const char* good : {"0", "12", "2026-12-16", "2026-12-16T10:00Z", "2026-12-16T10:00:00Z",
                           "2026-12-16T10:00:00.123Z"}) {
    EXPECT_TRUE(since_accepted(good)) << good;
  }
  for (const char* bad : {"abc", "", "-1", "12a", "2026-12-16 10:00", "yesterday",
                          "2026-12-16T10:00:00+01:00", "1234567890123456789"}) {
    EXPECT_FALSE(since_accepted(bad)) << bad;
  }
}

}  // namespace

namespace {

// A wall clock the test moves by hand.
struct hand_clock {
  std::chrono::steady_clock::time_point at{};
  void advance(double seconds) {
    at += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
  }
};

TEST(StatusBoard, HealthPictureAndHistoryKeepTime) {
  hand_clock wall;
  const double six_hours = 6 * 3600;
  status_board board(2, 100, six_hours, [&wall] { return wall.at; });
  held_states held(2, 1);
  const auto changes = held.update({1, 0});
  std::vector<dwell_note> notes(changes.size());
  const auto frame = [&](double clock_s, untrusted condition = untrusted::none) {
    board.frame({"2026-12-16T10:00:00.000Z", 1, std::nullopt, clock_s}, {}, {}, held, condition);
  };
  board.frame({"2026-12-16T10:00:00.000Z", 0, std::nullopt, 0}, changes, notes, held,
              untrusted::none);

  // Healthy while frames come; stalled 15 s after the last one.
  wall.advance(status_board::stale_s - 0.5);
  EXPECT_TRUE(board.healthy());
  wall.advance(1);
  EXPECT_FALSE(board.healthy());
  frame(20);
  EXPECT_TRUE(board.healthy());

  // A picture at most four times a second.
  EXPECT_TRUE(board.wants_picture());  // none yet
  board.picture(cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(0)));
  wall.advance(0.2);
  EXPECT_FALSE(board.wants_picture());
  wall.advance(0.1);
  EXPECT_TRUE(board.wants_picture());

  // One sample a second of the source's clock, the oldest trimmed after six
  // hours.
  status_board chart(2, 100, six_hours, [&wall] { return wall.at; });
  for (double t = 0; t <= 3; t += 0.25) {
    chart.frame({"t", 0, std::nullopt, t}, {}, {}, held, untrusted::none);
  }
  const auto samples = [&] {
    const std::string json = chart.history_json();
    return std::count(json.begin(), json.end(), '[') - 2;  // the columns' and the list's own
  };
  EXPECT_EQ(samples(), 4);  // 0, 1, 2, 3
  chart.frame({"t", 0, std::nullopt, six_hours + 0.5}, {}, {}, held, untrusted::none);
  EXPECT_EQ(samples(), 4);  // 1, 2, 3 and the new one: the first is over six hours old
  EXPECT_EQ(chart.history_json().find("[0.0,"), std::string::npos);
}

TEST(AnnotatedFrame, GreyDiscsAndTheUnknownBanner) {
  const std::vector<space> spaces = {
      space{{20, 60, 60, 60, 60, 100, 20, 100}, 0},
      space{{100, 60, 140, 60, 140, 100, 100, 100}, 0},
      space{{180, 60, 220, 60, 220, 100, 180, 100}, 0},
  };
  const cv::Mat frame(120, 1200, CV_8UC3, cv::Scalar(90, 90, 90));
  held_states held(3, 1);
  held.update({1, 0, 1});
  const auto colour_at = [](const cv::Mat& image, const space& s) {
    return image.at<cv::Vec3b>(disc_centre(s));
  };
  const auto banner_width = [](const cv::Mat& image) {
    int width = 0;  // the banner is black from the left edge, row 2
    while (width < image.cols && image.at<cv::Vec3b>(2, width) == cv::Vec3b(0, 0, 0)) ++width;
    return width;
  };
  const cv::Mat known = annotate_frame(frame, spaces, held, "2026-12-16T10:00:00.000Z");
  EXPECT_EQ(colour_at(known, spaces[0]), cv::Vec3b(0, 0, 255));  // red: occupied
  EXPECT_EQ(colour_at(known, spaces[1]), cv::Vec3b(0, 255, 0));  // green: free

  held.mark_unknown();
  const cv::Mat unknown = annotate_frame(frame, spaces, held, "2026-12-16T10:00:00.000Z");
  for (const space& s : spaces) EXPECT_EQ(colour_at(unknown, s), cv::Vec3b(160, 160, 160));
  EXPECT_GT(banner_width(unknown), banner_width(known)) << "the banner says UNKNOWN";
  // A space not known yet is grey too.
  held_states fresh(3, 3);
  const cv::Mat first = annotate_frame(frame, spaces, fresh, "t");
  EXPECT_EQ(colour_at(first, spaces[2]), cv::Vec3b(160, 160, 160));
}

}  // namespace

namespace {

// A frame of another size than the first is not scaled onto the map: every
// space is unknown until frames of the first size come again.
TEST(FrameChecks, AFrameOfAnotherSizeMakesTheSpacesUnknown) {
  const std::vector<space> spaces = {space{{20, 60, 60, 60, 60, 100, 20, 100}, 0}};
  frame_checks checks(spaces, "map.txt", "frames/", {10, 0, 20});
  cv::RNG rng(1);
  const auto frame_of = [&](int width, int height) {
    cv::Mat image(height, width, CV_8UC3);
    rng.fill(image, cv::RNG::UNIFORM, 0, 255);
    source_frame frame;
    frame.image = picture(image);
    return frame;
  };
  struct row {
    int width, height;
    untrusted seen;
  };
  const row rows[] = {
      {320, 240, untrusted::none},
      {640, 480, untrusted::frame_size},
      {320, 200, untrusted::frame_size},
      {320, 240, untrusted::none},
  };
  double t = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.width) + " x " + std::to_string(r.height));
    source_frame frame = frame_of(r.width, r.height);
    const frame_check c = checks.check(frame, t += 1, false);
    EXPECT_EQ(c.seen, r.seen);
    EXPECT_EQ(frame.image.size(), cv::Size(r.width, r.height)) << "the frame is not scaled";
  }
}

}  // namespace

namespace {

// A hold in time means the same at any frame rate: the first frame from
// which a state has been seen for the hold (and in two frames at least).
TEST(HeldStates, AHoldInTimeMeansTheSameAtAnyFrameRate) {
  struct row {
    const char* what;
    double every_s;  // between frames
    double hold_s;
    int changed_at;  // the frame (from 0) at which the space turns occupied
  };
  const row rows[] = {
      {"two frames a second, a 2 s hold", 0.5, 2, 4},
      {"a frame a second, a 2 s hold", 1, 2, 2},
      {"a frame every ten minutes, a 60 s hold", 600, 60, 1},
      {"a frame every ten minutes, a 30 min hold", 600, 1800, 3},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    held_states held(1, 2, r.hold_s);
    int changed_at = -1;
    for (int frame = 0; frame < 20 && changed_at < 0; ++frame) {
      const auto changes = held.update({1}, frame * r.every_s);
      if (!changes.empty()) changed_at = frame;
    }
    EXPECT_EQ(changed_at, r.changed_at);
  }
  // A passer-by seen for less than the hold is no change, however many
  // frames show it.
  held_states held(1, 2, 2);
  held.update({0}, 0);
  held.update({0}, 2);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(held.update({1}, 2.1 + 0.3 * i).empty());
  EXPECT_TRUE(held.update({0}, 3.7).empty());
  EXPECT_EQ(held.count(space_state::free), 1);
}

TEST(MonitorOptions, HoldForTakesTwoFramesUnlessTold) {
  EXPECT_EQ(parse({"--hold-for", "60", "v.mp4"}).hold, 2);
  EXPECT_DOUBLE_EQ(parse({"--hold-for", "60", "v.mp4"}).hold_for, 60);
  EXPECT_EQ(parse({"--hold", "4", "--hold-for", "60", "v.mp4"}).hold, 4);
  EXPECT_EQ(parse({"v.mp4"}).hold, 3);
  EXPECT_NE(refusal({"--hold-for", "0", "v.mp4"}).find("--hold-for takes a number above 0"),
            std::string::npos);
}

}  // namespace
