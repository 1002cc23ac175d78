// Several cameras in one monitor: each camera's options and folder, the
// group's refusals, what the service manager is told for all of them, the
// network they share, lines that name their camera, and a library's log
// level and stderr that their overlapping opens and reads leave as they were.
#include "monitor/camera_group.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <opencv2/core/utils/logger.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "classifier/shared_classifier.h"
#include "common/log_line.h"
#include "common/quiet_stderr.h"
#include "monitor/input/library_logs.h"
#include "monitor/options.h"
#include "monitor/output/service_notice.h"
#include "work_dir.h"

namespace {

struct command_line {
  std::vector<std::string> words;
  std::vector<char*> pointers;
  explicit command_line(std::vector<std::string> given) : words(std::move(given)) {
    words.insert(words.begin(), "parking_monitor");
    for (std::string& w : words) pointers.push_back(w.data());
  }
  int argc() const { return static_cast<int>(pointers.size()); }
  char** argv() { return pointers.data(); }
};

std::vector<group_camera> group_of(std::vector<std::string> words) {
  command_line line(std::move(words));
  const monitor_options group = parse_monitor_options(line.argc(), line.argv());
  return read_camera_group(group.cameras, line.argc(), line.argv());
}

std::string group_refusal(std::vector<std::string> words) {
  try {
    group_of(std::move(words));
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(CameraGroup, EachCameraHasItsOwnOptionsAndFolder) {
  const work_dir dir;
  write_file("north.conf",
             "source rtsp://cam1/stream\n"
             "map north_map.txt\n"
             "events events.jsonl\n"
             "states /var/log/north.csv\n"
             "overstay 90\n"
             "model m.dat\n"
             "hold 5\n");
  write_file("south.conf",
             "source recorded/south.mp4\n"
             "events events.jsonl\n"
             "overstay limits.csv\n"
             "ensemble shipped\n"
             "source-credentials sign-in.txt\n");
  write_file("all.group", "cameras north.conf south.conf\nrate 0.5\n");

  const std::vector<group_camera> cameras =
      group_of({"--options", "all.group", "--hold", "2", "--refresh", "7"});
  ASSERT_EQ(cameras.size(), 2u);
  const monitor_options& north = cameras[0].options;
  const monitor_options& south = cameras[1].options;
  EXPECT_EQ(cameras[0].name, "north");
  EXPECT_EQ(cameras[1].name, "south");
  EXPECT_TRUE(std::filesystem::is_directory("north"));
  EXPECT_TRUE(std::filesystem::is_directory("south"));

  // A URL and an absolute path stay; a relative one is the camera's folder's.
  EXPECT_EQ(north.source, "rtsp://cam1/stream");
  EXPECT_EQ(north.map, "north/north_map.txt");
  EXPECT_EQ(north.out.events, "north/events.jsonl");
  EXPECT_EQ(north.out.states, "/var/log/north.csv");
  EXPECT_EQ(north.overstay, "90");  // minutes, not a file
  EXPECT_EQ(south.source, "south/recorded/south.mp4");
  EXPECT_EQ(south.map, "south/parking_map.txt");  // the default, in its folder
  EXPECT_EQ(south.overstay, "south/limits.csv");
  EXPECT_EQ(south.ensemble, std::vector<std::string>{"shipped"});
  EXPECT_EQ(south.source_credentials_file, "south/sign-in.txt");

  // The group's file and command line hold for every camera, the command
  // line winning over the camera's own file, which wins over the group's.
  EXPECT_EQ(north.rate, 0.5);
  EXPECT_EQ(north.hold, 2);
  EXPECT_EQ(south.hold, 2);
  EXPECT_EQ(south.refresh, 7);
  EXPECT_EQ(north.model, "north/m.dat");
  write_file("fast.conf", "source rtsp://cam3/stream\nevents e.jsonl\nrate 2\n");
  EXPECT_EQ(group_of({"--options", "all.group", "--cameras", "fast.conf"}).back().options.rate, 2);
  EXPECT_TRUE(north.quiet);  // no progress line for many cameras
}

TEST(CameraGroup, Refusals) {
  const work_dir dir;
  write_file("a.conf", "source rtsp://a/s\nevents e.jsonl\n");
  write_file("b.conf", "source rtsp://b/s\nevents /tmp/shared.jsonl\n");
  write_file("c.conf", "source rtsp://c/s\nevents /tmp/shared.jsonl\n");
  write_file("loud.conf", "source rtsp://d/s\n");
  write_file("sourceless.conf", "events e.jsonl\n");
  write_file("nested.conf", "source rtsp://e/s\nevents e.jsonl\ncameras a.conf\n");
  write_file("window.conf", "source rtsp://f/s\nevents e.jsonl\nshow\n");
  write_file("bad name.conf", "source rtsp://g/s\nevents e.jsonl\n");
  std::filesystem::create_directory("other");
  write_file("other/a.conf", "source rtsp://h/s\nevents e.jsonl\n");
  struct row {
    std::vector<std::string> words;
    const char* reason;
  };
  const row rows[] = {
      {{"rtsp://x/s", "--cameras", "a.conf"}, "each camera's source is in its own options file"},
      {{"--cameras", "a.conf", "--show"}, "one window shows one camera"},
      {{"--cameras", "window.conf"}, "one window shows one camera"},
      {{"--cameras", "a.conf", "other/a.conf"}, "are both camera a"},
      {{"--cameras", "bad name.conf"}, "letters, digits"},
      {{"--cameras", "b.conf", "c.conf"}, "cameras b and c would both write \"/tmp/shared.jsonl\""},
      {{"--events", "/tmp/one.jsonl", "--cameras", "a.conf", "loud.conf"},
       "cameras a and loud would both write \"/tmp/one.jsonl\""},
      {{"--cameras", "a.conf", "loud.conf"}, "camera loud: its events would go to standard output"},
      {{"--cameras", "sourceless.conf"}, "options file \"sourceless.conf\" names no source"},
      {{"--cameras", "nested.conf"}, "is one camera's and names no cameras"},
      {{"--cameras", "none.conf"}, "none.conf"},
      {{"--cameras"}, "--cameras needs at least one file"},
  };
  for (const row& r : rows) {
    std::string words;
    for (const std::string& w : r.words) words += w + " ";
    SCOPED_TRACE(words);
    const std::string why = group_refusal(r.words);
    EXPECT_NE(why.find(r.reason), std::string::npos) << why;
  }
  // One camera alone may write its events to standard output.
  EXPECT_EQ(group_of({"--cameras", "loud.conf"}).front().options.out.events, "");
}

TEST(ServiceGroup, ReadyStatusAndPingsSpeakForEveryCamera) {
  using namespace std::chrono_literals;
  std::vector<std::string> sent;
  service_group group(
      {"north", "south"}, [&sent](const std::string& s) { sent.push_back(s); }, 10s);
  const auto t0 = std::chrono::steady_clock::time_point() + 100s;
  const std::string north_free = "3 of 5 spaces free", south_free = "7 of 9 spaces free";

  group.report(0, &north_free, t0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], "STATUS=north: 3 of 5 spaces free; south: starting");  // not ready yet
  group.report(1, &south_free, t0 + 1s);
  ASSERT_EQ(sent.size(), 2u);
  // Both alive since the last ping (none yet), so a ping comes with READY.
  EXPECT_EQ(sent[1],
            "READY=1\nWATCHDOG=1\nSTATUS=north: 3 of 5 spaces free; south: 7 of 9 spaces free");

  // Within the period, or with one camera silent since the last ping: no ping.
  group.report(0, nullptr, t0 + 5s);
  group.report(0, nullptr, t0 + 12s);
  EXPECT_EQ(sent.size(), 2u);
  // The silent camera speaks: a ping, once.
  group.report(1, nullptr, t0 + 13s);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2], "WATCHDOG=1");
  group.report(0, &north_free, t0 + 14s);  // the same status: nothing new
  EXPECT_EQ(sent.size(), 3u);

  // A camera whose run is over holds up nothing: the other pings alone.
  group.ended(1);
  group.report(0, nullptr, t0 + 24s);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[3], "WATCHDOG=1");
  group.stopping();
  group.stopping();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[4], "STOPPING=1");

  // Unwatched: readiness and status only.
  std::vector<std::string> unwatched;
  service_group quiet({"one"}, [&](const std::string& s) { unwatched.push_back(s); }, {});
  EXPECT_FALSE(quiet.watched());
  quiet.report(0, &north_free, t0);
  EXPECT_EQ(unwatched, std::vector<std::string>{"READY=1\nSTATUS=one: 3 of 5 spaces free"});
}

// Counts how many are inside it at once.
class counting_classifier : public space_classifier {
 public:
  explicit counting_classifier(unsigned long label) : label_(label) {}
  unsigned long label(const dlib::matrix<unsigned char>&) override {
    if (++inside_ > 1) overlapped = true;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    --inside_;
    return label_;
  }
  static inline std::atomic<bool> overlapped{false};

 private:
  unsigned long label_;
  std::atomic<int> inside_{0};
};

TEST(ClassifierPool, OneNetworkPerModelAndEngineTakenInTurn) {
  const work_dir dir;
  write_file("a.dat", "a");
  write_file("b.dat", "b");
  classifier_pool pool;
  int made = 0;
  const classifier_pool::maker make = [&made](const std::string& file) {
    ++made;
    return std::make_unique<counting_classifier>(file.find("b.dat") != std::string::npos ? 1 : 0);
  };
  const dlib::matrix<unsigned char> input(40, 40);
  std::vector<std::unique_ptr<space_classifier>> cameras;
  cameras.push_back(pool.get("onednn", "a.dat", make));
  cameras.push_back(pool.get("onednn", "./a.dat", make));  // the same file
  cameras.push_back(pool.get("onednn", "b.dat", make));
  cameras.push_back(pool.get("dlib", "a.dat", make));
  EXPECT_EQ(made, 3);
  EXPECT_EQ(cameras[1]->label(input), 0u);
  EXPECT_EQ(cameras[2]->label(input), 1u);

  // A failed make is not kept: the next camera tries again.
  const classifier_pool::maker failing =
      [](const std::string&) -> std::unique_ptr<space_classifier> {
    throw std::runtime_error("cannot read model file");
  };
  EXPECT_THROW(pool.get("onednn", "c.dat", failing), std::runtime_error);
  EXPECT_NO_THROW(pool.get("onednn", "c.dat", make));

  // Cameras on their own threads never run the one network at once.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      space_classifier& mine = *cameras[t % 2];
      for (int i = 0; i < 200; ++i) mine.label(input);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(counting_classifier::overlapped);
}

TEST(LogTag, EveryLineNamesTheCameraOnEveryThreadOfIt) {
  testing::internal::CaptureStderr();
  log_line(log_level::info, "alone");
  {
    const log_tag north("north");
    log_line(log_level::warning, "warning: one\ntwo");
    std::thread(under_log_tag([] { log_line(log_level::info, "from its reader"); })).join();
    {
      const log_tag inner("south");
      log_line(log_level::info, "inner");
    }
    log_line(log_level::info, "back");
  }
  log_line(log_level::info, "after");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "alone\nnorth: warning: one\nnorth: two\nnorth: from its reader\nsouth: inner\n"
            "north: back\nafter\n");
}

TEST(QuietOpencvLog, OverlappingCamerasPutTheLevelBackOnlyWhenTheLastIsDone) {
  namespace logging = cv::utils::logging;
  const logging::LogLevel before = logging::setLogLevel(logging::LOG_LEVEL_WARNING);
  auto first = std::make_unique<quiet_opencv_log>();
  auto second = std::make_unique<quiet_opencv_log>();
  first.reset();  // the first camera's open is over, the second's is not
  EXPECT_EQ(logging::getLogLevel(), logging::LOG_LEVEL_SILENT);
  second.reset();
  EXPECT_EQ(logging::getLogLevel(), logging::LOG_LEVEL_WARNING);
  logging::setLogLevel(before);
}

// Under the service manager too: the journal's stream is told by stderr's
// file, which a quiet read has turned away meanwhile.
TEST(QuietStderr, OverlappingReadsBringStderrBackAndTheProgramsLinesGetThrough) {
  for (const bool journal : {false, true}) {
    testing::internal::CaptureStderr();
    struct stat captured {};
    ASSERT_EQ(fstat(STDERR_FILENO, &captured), 0);
    const std::string stream =
        std::to_string(captured.st_dev) + ":" + std::to_string(captured.st_ino);
    if (journal) setenv("JOURNAL_STREAM", stream.c_str(), 1);
    auto first = std::make_unique<quiet_stderr>();
    auto second = std::make_unique<quiet_stderr>();
    std::fputs("a library's line, held back\n", stderr);
    log_line(log_level::warning, "warning: the program's own");
    first.reset();  // one camera's read is over, the other's is not
    std::fputs("still held back\n", stderr);
    second.reset();
    std::fputs("back\n", stderr);
    unsetenv("JOURNAL_STREAM");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string(journal ? "<4>" : "") + "warning: the program's own\nback\n");
  }
}

}  // namespace
