// The live reader's loop with a link of the test's own, in milliseconds:
// the newest frame, lost ticks, the doubling pause and its cap, a source
// back again, one that ended opened again at once (and one that ends as
// soon as it opens not hammered), a refused sign-in, a read stuck in its
// library, a link that throws.
#include "monitor/input/live_reader.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using steady = std::chrono::steady_clock;

// What the fake link does, set by the test while the reader runs.
struct script {
  std::atomic<bool> opens{true}, reads{true}, stuck{false}, refuses{false};
  std::atomic<int> read_ms{1};
  std::atomic<int> failing_reads{0};  // reads that fail before the rest do as `reads` says
  std::atomic<int> throwing_reads{0},
      throwing_makes{0};  // ... that throw, links that cannot be made
  std::atomic<long> delivered{0};
  std::mutex mutex;
  std::vector<steady::time_point> open_times;
};

class fake_link : public live_link {
 public:
  explicit fake_link(std::shared_ptr<script> s) : s_(std::move(s)) {}
  bool open() override {
    {
      std::lock_guard<std::mutex> lock(s_->mutex);
      s_->open_times.push_back(steady::now());
    }
    open_ = s_->opens && !s_->refuses;
    read_failed_ = false;
    return open_;
  }
  bool is_open() const override { return open_; }
  bool read(picture& image) override {
    while (s_->stuck) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(s_->read_ms));
    if (s_->throwing_reads > 0) {
      --s_->throwing_reads;
      throw std::bad_alloc();
    }
    if (s_->failing_reads > 0 || !s_->reads) {
      if (s_->failing_reads > 0) --s_->failing_reads;
      read_failed_ = true;
      return false;
    }
    // Each picture holds its number, so the test can tell which it got.
    image = picture(cv::Mat(1, 1, CV_32S, cv::Scalar(static_cast<int>(s_->delivered++))));
    return true;
  }
  void release() override { open_ = false; }
  // As a stream's: a read that failed says only that the stream ended.
  stream_failure why_not() override {
    if (read_failed_) return {};
    return {s_->refuses ? "the camera refused the sign-in (401)" : "connection refused",
            s_->refuses};
  }
  double fps() const override { return 25; }

 private:
  std::shared_ptr<script> s_;
  bool open_ = false, read_failed_ = false;
};

live_reader_settings quick(double rate = 50) {
  live_reader_settings settings;
  settings.name = "rtsp://cam/stream";
  settings.rate = rate;
  settings.timings.lost_tick_s = 0.01;
  settings.timings.first_pause_s = 0.01;
  settings.timings.longest_pause_s = 0.02;
  settings.timings.close_wait = std::chrono::milliseconds(50);
  return settings;
}

live_link_factory links(const std::shared_ptr<script>& s) {
  return [s](std::function<bool()>) {
    if (s->throwing_makes > 0) {
      --s->throwing_makes;
      throw std::runtime_error("the OpenCV module is not installed");
    }
    return std::make_unique<fake_link>(s);
  };
}

std::vector<steady::time_point> opens_of(script& s) {
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.open_times;
}

TEST(LiveReader, HandsOverTheNewestFrameSkippingTheOlder) {
  const auto s = std::make_shared<script>();
  const std::atomic<bool> stop{false};
  const auto reader = open_live_reader(quick(20), links(s), stop);
  source_frame first, second;
  ASSERT_TRUE(reader->next(first));
  ASSERT_TRUE(reader->next(second));
  EXPECT_FALSE(second.lost);
  // 50 ms apart at 20 a second, while the link gives one every millisecond
  // or so: frames between were dropped, and the picture is the one numbered.
  EXPECT_GT(second.index, first.index + 1);
  EXPECT_EQ(second.image.bgr().at<int>(0, 0), second.index);
  EXPECT_GE(reader->counts().read, second.index + 1);
}

TEST(LiveReader, ALostSourceTicksUntilItIsBackAndThePauseDoublesUpToItsCap) {
  const auto s = std::make_shared<script>();
  const std::atomic<bool> stop{false};
  const auto reader = open_live_reader(quick(), links(s), stop);
  source_frame frame;
  ASSERT_TRUE(reader->next(frame));
  ASSERT_FALSE(frame.lost);
  // Delivering for longer than the first pause: tried again at once when it
  // stops, and every lost frame carries the reason that attempt gave.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  s->reads = false;
  s->opens = false;
  int lost = 0;
  const steady::time_point end = steady::now() + std::chrono::milliseconds(1200);
  while (steady::now() < end) {
    ASSERT_TRUE(reader->next(frame));
    if (frame.lost) {
      ++lost;
      EXPECT_EQ(frame.lost_reason, "connection refused");
    }
  }
  EXPECT_GE(lost, 10);  // a tick every 10 ms, not one at the end
  const std::vector<steady::time_point> tries = opens_of(*s);
  // Never sooner than the pause: 10 ms, then 20 ms and no longer after. A
  // pause that kept doubling would have made six attempts in the 1.2 s.
  ASSERT_GE(tries.size(), 4u);
  for (std::size_t k = 2; k < tries.size(); ++k) {
    EXPECT_GE(tries[k] - tries[k - 1], std::chrono::milliseconds(k == 2 ? 9 : 19)) << k;
  }
  EXPECT_GE(tries.size(), 15u);
  // Back: frames again, and the pause starts over.
  s->opens = true;
  s->reads = true;
  bool back = false;
  for (int i = 0; i < 200 && !back; ++i) {
    ASSERT_TRUE(reader->next(frame));
    back = !frame.lost;
  }
  EXPECT_TRUE(back);
}

TEST(LiveReader, AStreamThatEndsIsOpenedAgainAtOnceUnlessItEndedAsSoonAsItOpened) {
  const auto s = std::make_shared<script>();
  const std::atomic<bool> stop{false};
  live_reader_settings settings = quick();
  settings.timings.first_pause_s = settings.timings.longest_pause_s = 0.5;
  {
    const auto reader = open_live_reader(settings, links(s), stop);
    source_frame frame;
    ASSERT_TRUE(reader->next(frame));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // past the first pause
    s->failing_reads = 1;
    // Opened again at once, long before a pause would have ended: no
    // frame lost meanwhile.
    const steady::time_point end = steady::now() + std::chrono::milliseconds(300);
    while (steady::now() < end) {
      ASSERT_TRUE(reader->next(frame));
      EXPECT_FALSE(frame.lost);
    }
    EXPECT_EQ(s->failing_reads, 0);
    EXPECT_EQ(opens_of(*s).size(), 2u);
  }
  // One that ends as soon as it opens: the pause between every attempt.
  const auto t = std::make_shared<script>();
  t->reads = false;
  settings.timings.first_pause_s = settings.timings.longest_pause_s = 0.02;
  const auto reader = open_live_reader(settings, links(t), stop);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::vector<steady::time_point> tries = opens_of(*t);
  ASSERT_GE(tries.size(), 3u);
  for (std::size_t k = 1; k < tries.size(); ++k) {
    EXPECT_GE(tries[k] - tries[k - 1], std::chrono::milliseconds(19)) << k;
  }
}

TEST(LiveReader, ASignInRefusedAtStartIsAnErrorNotARetry) {
  const auto s = std::make_shared<script>();
  s->refuses = true;
  const std::atomic<bool> stop{false};
  try {
    open_live_reader(quick(), links(s), stop);
    FAIL() << "opened";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("rtsp://cam/stream"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("refused the sign-in"), std::string::npos) << e.what();
  }
}

TEST(LiveReader, ASourceThatCannotOpenAtStartIsRetriedOrRefusedAsAsked) {
  const auto s = std::make_shared<script>();
  s->opens = false;
  const std::atomic<bool> stop{false};
  live_reader_settings once = quick();
  once.retry_at_start = false;
  EXPECT_THROW(open_live_reader(once, links(s), stop), std::runtime_error);
  const auto reader = open_live_reader(quick(), links(s), stop);
  source_frame frame;
  ASSERT_TRUE(reader->next(frame));
  EXPECT_TRUE(frame.lost);
}

TEST(LiveReader, ALinkThatThrowsFailsThatAttemptAndIsRetried) {
  const auto s = std::make_shared<script>();
  s->throwing_makes = 2;  // the first open, and its first retry
  const std::atomic<bool> stop{false};
  live_reader_settings once = quick();
  once.retry_at_start = false;
  try {
    open_live_reader(once, links(s), stop);
    FAIL() << "opened";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("the OpenCV module is not installed"), std::string::npos)
        << e.what();
  }
  s->throwing_makes = 2;
  const auto reader = open_live_reader(quick(), links(s), stop);
  source_frame frame;
  ASSERT_TRUE(reader->next(frame));
  EXPECT_TRUE(frame.lost);
  EXPECT_EQ(frame.lost_reason, "the OpenCV module is not installed");
  while (frame.lost) ASSERT_TRUE(reader->next(frame));  // made on a later retry
  // A read that throws is a read that failed: opened again, delivering on.
  s->throwing_reads = 1;
  const long before = s->delivered;
  while (s->delivered < before + 5) ASSERT_TRUE(reader->next(frame));
  EXPECT_EQ(s->throwing_reads, 0);
  EXPECT_FALSE(frame.lost);
}

TEST(LiveReader, AReadStuckInItsLibraryDoesNotHoldUpTheClose) {
  const auto s = std::make_shared<script>();
  std::atomic<bool> stop{false};
  auto reader = open_live_reader(quick(), links(s), stop);
  source_frame frame;
  ASSERT_TRUE(reader->next(frame));
  s->stuck = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // into the read
  stop = true;
  reader->wake();
  EXPECT_FALSE(reader->next(frame));
  auto closed = std::async(std::launch::async, [&reader] { reader.reset(); });
  EXPECT_EQ(closed.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  s->stuck = false;  // the thread left behind ends on its own, with its state
  closed.wait();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace
