#include "monitor/input/frame_source.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <mutex>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/image_file.h"
#include "common/log_line.h"
#include "monitor/input/frame_times.h"
#include "monitor/input/library_logs.h"
#include "monitor/input/snapshot_link.h"
#include "monitor/input/stream_decoder.h"
#include "monitor/input/stream_probe.h"

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

namespace {

bool is_camera_number(const std::string& source) {
  return !source.empty() && source.find_first_not_of("0123456789") == std::string::npos;
}

// A file or folder replayed at a pace when asked (a demo, a test of a
// setup); read as fast as it can be otherwise.
class replay_pace {
 public:
  replay_pace(double rate, const std::atomic<bool>& stop, heartbeat alive)
      : rate_(rate), stop_(stop), alive_(std::move(alive)) {}
  // Waits for the next frame's turn; false once a stop is asked for.
  bool wait() {
    if (rate_ > 0) {
      // In short steps, so a stop is not held up by a slow pace.
      while (!stop_ && steady::now() < due_) {
        alive_();
        const steady::time_point step =
            std::min(due_, steady::now() + std::chrono::milliseconds(100));
        std::this_thread::sleep_until(alive_.slice_end(step));
      }
      due_ = std::max(due_, steady::now() - std::chrono::seconds(1)) +
             std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(1 / rate_));
    }
    return !stop_;
  }

 private:
  double rate_;
  const std::atomic<bool>& stop_;
  heartbeat alive_;
  steady::time_point due_ = steady::now();
};

class video_file_source : public frame_source {
 public:
  video_file_source(const std::string& path, int every, replay_pace pace)
      : path_(path), every_(every), pace_(pace) {
    {
      const quiet_opencv_log quiet;
      // FFmpeg, or OpenCV's own reader of numbered pictures; not any backend
      // at all: GStreamer, tried on a file that is no video, writes its
      // complaints to stderr past every logger of ours.
      if (!capture_.open(path, cv::CAP_FFMPEG) && !capture_.open(path, cv::CAP_IMAGES)) {
        throw std::runtime_error("cannot open source \"" + path + "\" as a video");
      }
    }
    fps_ = capture_.get(cv::CAP_PROP_FPS);
    total_ = static_cast<long>(capture_.get(cv::CAP_PROP_FRAME_COUNT));
    if (const auto created = video_creation_time(path)) {
      start_s_ = *created;
      note_ = "parking_monitor: the times of \"" + path +
              "\" are its recorded creation time plus the position in it";
    } else {
      start_s_ = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                     .count();
      note_ = "parking_monitor: \"" + path +
              "\" records no creation time; its times are this run's start plus the position in "
              "it";
    }
  }

  bool next(source_frame& frame) override {
    if (!pace_.wait()) return false;
    // Frames between the ones classified are only grabbed, not converted.
    while (counts_.read % every_ != 0) {
      if (!capture_.grab()) return false;
      ++counts_.read;
    }
    if (!capture_.read(frame.image) || frame.image.empty()) {
      // An end before any frame is a file that is no video, not a short one.
      if (counts_.read == 0) {
        throw std::runtime_error("source \"" + path_ + "\" holds no frame that can be read");
      }
      return false;
    }
    frame.lost = false;
    frame.index = counts_.read++;
    frame.position_s = fps_ > 0 ? std::optional<double>(frame.index / fps_) : std::nullopt;
    // A file without a frame rate still knows where it is.
    frame.taken_s = start_s_ + (frame.position_s ? *frame.position_s
                                                 : capture_.get(cv::CAP_PROP_POS_MSEC) / 1e3);
    return true;
  }
  bool live() const override { return false; }
  long total() const override { return std::max(total_, 0L); }
  double fps() const override { return fps_; }
  double spacing_s() const override { return fps_ > 0 ? every_ / fps_ : 0; }
  source_counts counts() const override { return counts_; }
  std::string time_note() const override { return note_; }

 private:
  cv::VideoCapture capture_;
  std::string path_;
  std::string note_;
  int every_;
  replay_pace pace_;
  double fps_ = 0;
  long total_ = 0;
  double start_s_ = 0;  // since the epoch
  source_counts counts_;
};

class folder_source : public frame_source {
 public:
  folder_source(const std::string& folder, int every, replay_pace pace)
      : folder_(folder), every_(every), pace_(pace) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      if (it->is_regular_file(error)) files_.push_back(it->path().string());
    }
    if (error) {
      throw std::runtime_error("cannot read source folder \"" + folder + "\": " + error.message());
    }
    if (files_.empty()) throw std::runtime_error("source folder \"" + folder + "\" holds no files");
    std::sort(files_.begin(), files_.end());
    take_times(folder);
  }

  bool next(source_frame& frame) override {
    if (!pace_.wait()) return false;
    for (; counts_.read < static_cast<long>(files_.size()); ++counts_.read) {
      if (counts_.read % every_ != 0) continue;
      const std::string& file = files_[counts_.read];
      frame.image = read_image(file, cv::IMREAD_COLOR);
      if (frame.image.empty()) {
        ++counts_.unreadable;
        // Held back until a picture is found: a folder of nothing but
        // such files is one error, not a screenful of warnings.
        skipped_.push_back("warning: skipped \"" + file + "\": not an image that can be read");
        if (handed_ > 0) tell_skipped();
        continue;
      }
      tell_skipped();
      frame.index = counts_.read++;
      frame.position_s.reset();
      frame.taken_s = times_[frame.index];
      frame.lost = false;
      ++handed_;
      return true;
    }
    if (handed_ == 0) {
      throw std::runtime_error("source folder \"" + folder_ +
                               "\" holds no picture that can be read (" +
                               std::to_string(counts_.unreadable) + " files tried)");
    }
    return false;
  }
  bool live() const override { return false; }
  long total() const override { return static_cast<long>(files_.size()); }
  double spacing_s() const override { return spacing_s_; }
  source_counts counts() const override { return counts_; }
  std::string time_note() const override { return note_; }

 private:
  // Each frame's own time, and how, said once. Times the frames record
  // (names, capture times) set their order; modification times, which a
  // copy changes, do not: the names' order stands, and a time that runs
  // back against it is taken as the time of the frame before.
  void take_times(const std::string& folder) {
    std::vector<std::pair<frame_time, std::string>> timed;
    int origins[3] = {0, 0, 0};
    for (const std::string& file : files_) {
      timed.emplace_back(time_of_frame_file(file), file);
      ++origins[static_cast<int>(timed.back().first.origin)];
    }
    const bool recorded = origins[static_cast<int>(time_origin::modified)] == 0;
    if (recorded) {
      std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) {
        return a.first.seconds < b.first.seconds;
      });
    }
    bool reordered = false;
    int backwards = 0;
    for (std::size_t k = 0; k < timed.size(); ++k) {
      reordered |= timed[k].second != files_[k];
      files_[k] = timed[k].second;
      double at = timed[k].first.seconds;
      if (k > 0 && at < times_.back()) {
        ++backwards;
        at = times_.back();
      }
      times_.push_back(at);
    }
    note_ = "parking_monitor: the times of the frames in \"" + folder + "\" are ";
    const char* separator = "";
    for (const time_origin origin :
         {time_origin::name, time_origin::capture, time_origin::modified}) {
      const int n = origins[static_cast<int>(origin)];
      if (n == 0) continue;
      note_ += separator;
      note_ += time_origin_text(origin);
      if (n < static_cast<int>(files_.size())) note_ += " (" + std::to_string(n) + ")";
      separator = ", ";
    }
    if (reordered) note_ += "; they are taken in the order of those times, not their names'";
    if (backwards > 0) {
      note_ += "\nwarning: " + std::to_string(backwards) + " of the frames in \"" + folder +
               "\" were modified before the frame named before them; each is taken at the time "
               "of that frame";
    }
    spacing_s_ = median_spacing();
    if (files_.size() > 1 && !recorded && times_.back() - times_.front() < 1) {
      spacing_s_ = 0;
      note_ += "\nwarning: the frames in \"" + folder +
               "\" were all modified within a second (copied?), so every stay and hold between "
               "them is about 0 s; put the time each was taken in its name "
               "(2024-05-01_12_00_00.jpg)";
    }
  }

  void tell_skipped() {
    for (const std::string& line : skipped_) log_line(log_level::warning, line);
    skipped_.clear();
  }

  // Between the frames taken (every `every_`th), readable or not.
  double median_spacing() const {
    std::vector<double> gaps;
    for (std::size_t k = every_; k < times_.size(); k += every_) {
      gaps.push_back(times_[k] - times_[k - every_]);
    }
    if (gaps.empty()) return std::numeric_limits<double>::infinity();
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    return gaps[gaps.size() / 2];
  }

  std::string folder_;
  std::string note_;
  std::vector<std::string> files_;
  std::vector<double> times_;  // since the epoch, in the order of `files_`
  double spacing_s_ = 0;
  int every_;
  replay_pace pace_;
  source_counts counts_;
  long handed_ = 0;
  std::vector<std::string> skipped_;  // not said yet
};

// One way to a live source's pictures, used on the source's own thread.
class live_link {
 public:
  virtual ~live_link() = default;
  virtual bool open() = 0;
  virtual bool is_open() const = 0;
  // The next picture, in `image`'s buffer or a new one, never one the link
  // writes again: the picture is handed on as it is.
  virtual bool read(cv::Mat& image) = 0;
  virtual void release() = 0;
  virtual stream_failure why_not() = 0;  // after a failed open or read
  virtual double fps() const = 0;
  // Seconds to wait between pictures; 0 for a source that sends its own.
  virtual double poll_every_s() const { return 0; }
};

constexpr int open_timeout_ms = 10000, read_timeout_ms = 5000;
// No call of a link blocks longer than its library's timeout (the longest,
// an open or a snapshot's fetch, 10 s); one that has run twice that long is
// hung, and the loop's heartbeat stops so that the service is restarted.
constexpr std::chrono::seconds hung_after(2 * open_timeout_ms / 1000);

// A camera number, through OpenCV.
class capture_link : public live_link {
 public:
  explicit capture_link(std::string number) : number_(std::move(number)) {}

  bool open() override {
    const quiet_opencv_log quiet;
    return capture_.open(std::stoi(number_));
  }
  bool is_open() const override { return capture_.isOpened(); }
  // A backend may hand out its own buffer, which it writes again.
  bool read(cv::Mat& image) override {
    if (!capture_.read(picture_) || picture_.empty()) return false;
    picture_.copyTo(image);
    return true;
  }
  void release() override { capture_.release(); }
  stream_failure why_not() override { return {}; }
  double fps() const override { return capture_.get(cv::CAP_PROP_FPS); }

 private:
  std::string number_;
  cv::VideoCapture capture_;
  cv::Mat picture_;
};

// A stream through FFmpeg's libraries: only its keyframes decoded when they
// come at least as often as the frames taken.
class decoder_link : public live_link {
 public:
  decoder_link(const std::string& url, const std::string& name, const std::string& rtsp_transport,
               double every_s, std::function<bool()> cancelled)
      : decoder_(url, name, rtsp_transport, every_s, std::move(cancelled)),
        url_(url),
        rtsp_transport_(rtsp_transport) {}

  bool open() override { return decoder_.open(open_timeout_ms); }
  bool is_open() const override { return decoder_.is_open(); }
  bool read(cv::Mat& image) override { return decoder_.read(image, read_timeout_ms); }
  void release() override { decoder_.release(); }
  stream_failure why_not() override {
    return why_stream_fails(url_, rtsp_transport_, open_timeout_ms);
  }
  double fps() const override { return decoder_.fps(); }

 private:
  stream_decoder decoder_;
  std::string url_, rtsp_transport_;
};

// A still-image URL fetched once a period; opening it is fetching the
// first picture.
class polled_link : public live_link {
 public:
  polled_link(const std::string& url, const std::optional<source_credentials>& credentials,
              double every_s, std::function<bool()> cancelled)
      : link_(url, credentials, std::move(cancelled)), every_s_(every_s) {}

  bool open() override {
    open_ = link_.fetch(first_);
    return open_;
  }
  bool is_open() const override { return open_; }
  bool read(cv::Mat& image) override {
    if (!first_.empty()) {
      image = first_;
      first_ = cv::Mat();
      return true;
    }
    return link_.fetch(image);
  }
  void release() override {
    open_ = false;
    first_ = cv::Mat();
  }
  stream_failure why_not() override { return link_.failure(); }
  double fps() const override { return 1 / every_s_; }
  double poll_every_s() const override { return every_s_; }

 private:
  snapshot_link link_;
  double every_s_;
  bool open_ = false;
  cv::Mat first_;
};

// Reads the camera or stream as fast as it delivers (a still-image URL
// once a period), keeping only the newest frame; reconnects with a growing pause when it stops
// delivering. The reading, opening included, runs on its own thread: a stream that hangs in an open
// or a read (bounded only by the library's timeouts, many seconds) must not hold up a stop, so on
// closing the thread is given a moment and then left to end on its own with what it shares.
class live_source : public frame_source {
 public:
  live_source(const source_settings& settings, const std::atomic<bool>& stop)
      : shared_(std::make_shared<shared>()),
        period_(1.0 / settings.rate),
        stop_(stop),
        alive_(settings.alive) {
    shared_->name = source_for_people(settings.source);
    shared_->polled = is_polled_source(settings.source, settings.poll);
    // A polled camera is given its sign-in apart from the URL.
    shared_->url = settings.credentials && !shared_->polled
                       ? source_with_credentials(settings.source, *settings.credentials)
                       : settings.source;
    shared_->credentials = settings.credentials;
    shared_->poll_every_s = 1.0 / settings.rate;
    shared_->keyframes_only = settings.keyframes_only;
    shared_->rtsp_transport = settings.rtsp_transport;
    reader_ = std::thread([state = shared_] { read_loop(*state); });
    std::unique_lock<std::mutex> lock(shared_->mutex);
    while (!stop_ && shared_->first_open == opening::pending) {
      wait_step(lock, steady::now() + std::chrono::milliseconds(50));
    }
    if (shared_->first_open == opening::failed) {
      const stream_failure why = shared_->first_failure;
      const std::string name = shared_->name;
      const std::string reason = why.reason.empty() ? "" : ": " + why.reason;
      if (why.refused_sign_in) {
        // A retry would not mend a wrong password: an error now.
        lock.unlock();
        close();
        throw std::runtime_error("cannot open source \"" + name + "\"" + reason +
                                 "; check the user and password (--source-credentials)");
      }
      if (!settings.retry_at_start) {
        lock.unlock();
        close();
        throw std::runtime_error("cannot open source \"" + name + "\"" + reason);
      }
      // A service may well start before its camera: retried as a loss.
      log_line(log_level::warning, "warning: cannot open source \"" + name + "\"" + reason +
                                       "; retrying with a growing pause");
    }
  }

  ~live_source() override { close(); }

  bool next(source_frame& frame) override {
    // Never more often than the rate allows, and always the newest frame.
    // A stop wakes the waits (see `wake`): they do not look for one now and
    // then, since each look is a wake-up that the camera pays for.
    shared& s = *shared_;
    std::unique_lock<std::mutex> lock(s.mutex);
    while (!stop_ && steady::now() < next_due_) wait_step(lock, next_due_);
    const steady::time_point lost_after = steady::now() + std::chrono::seconds(1);
    while (!stop_ && s.latest_index <= handed_index_) {
      if (!s.lost) {
        wait_step(lock, steady::time_point::max());
      } else if (steady::now() < lost_after) {
        wait_step(lock, lost_after);
      } else {
        frame.image = cv::Mat();
        frame.lost = true;
        frame.lost_reason = s.lost_reason;
        frame.position_s.reset();
        return true;
      }
    }
    if (stop_) return false;
    frame.lost = false;
    frame.lost_reason.clear();
    frame.image = s.latest;
    frame.index = s.latest_index;
    frame.position_s.reset();
    handed_index_ = s.latest_index;
    s.latest = cv::Mat();
    lock.unlock();
    next_due_ = steady::now() + period();
    return true;
  }
  bool live() const override { return true; }
  double spacing_s() const override { return period_; }
  double fps() const override {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->fps;
  }
  void wake() override {
    // Under the lock: a wait that has looked at the stop but not begun yet
    // would miss the notice.
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->arrived.notify_all();
  }
  source_counts counts() const override {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->counts;
  }

 private:
  enum class opening { pending, opened, failed };

  // What the reading thread and the monitor share; the thread keeps it alive
  // for as long as it runs.
  struct shared {
    std::string name;  // for people: no password
    std::string url;   // for the library: with the sign-in, unless polled
    std::string rtsp_transport;
    bool polled = false;
    std::optional<source_credentials> credentials;
    double poll_every_s = 0;  // between the pictures taken
    bool keyframes_only = true;
    stream_failure first_failure;
    std::string lost_reason;
    mutable std::mutex mutex;
    std::condition_variable arrived;
    bool closing = false;
    bool finished = false;
    bool lost = false;
    // Since when a call of the link's has been under way, if one is: one
    // past `hung_after` is hung.
    std::optional<steady::time_point> call_began;
    opening first_open = opening::pending;
    double fps = 0;
    cv::Mat latest;
    long latest_index = -1;
    source_counts counts;
  };

  void close() {
    if (!reader_.joinable()) return;
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->closing = true;
    shared_->arrived.notify_all();
    const bool ended = shared_->arrived.wait_for(lock, std::chrono::milliseconds(300),
                                                 [this] { return shared_->finished; });
    lock.unlock();
    if (ended) {
      reader_.join();
    } else {
      reader_.detach();  // stuck in the library; it ends on its own
    }
  }

  // One step of a wait on `arrived`, to `deadline` or a notice; cut short
  // for a beat of the heartbeat, which is given unless the reading hangs.
  void wait_step(std::unique_lock<std::mutex>& lock, steady::time_point deadline) {
    shared& s = *shared_;
    const steady::time_point end = alive_.slice_end(deadline);
    if (end == steady::time_point::max()) {
      s.arrived.wait(lock);
    } else {
      s.arrived.wait_until(lock, end);
    }
    if (!alive_.wanted() || (s.call_began && steady::now() - *s.call_began > hung_after)) return;
    lock.unlock();
    alive_();
    lock.lock();
  }

  // Runs one call of the link's that may block, marked for `wait_step`.
  template <typename Call>
  static auto blocking(shared& s, Call call) {
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      s.call_began = steady::now();
    }
    struct done {
      shared& s;
      ~done() {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.call_began.reset();
      }
    } marked{s};
    return call();
  }

  steady::duration period() const {
    return std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(period_));
  }

  static bool closing(shared& s) {
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.closing;
  }

  static void set_lost(shared& s, bool lost) {
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      s.lost = lost;
      if (!lost) s.lost_reason.clear();
    }
    s.arrived.notify_all();  // a wait for the next frame now ends in a second
  }

  // Why the source is lost, said once per reason: a password changed on the
  // camera is worth a line, the same refusal at every retry is not.
  static void note_reason(shared& s, const stream_failure& why) {
    bool news = false;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      news = why.reason != s.lost_reason && !s.closing;
      s.lost_reason = why.reason;
    }
    if (news && !why.reason.empty()) {
      log_line(log_level::warning, "warning: source \"" + s.name + "\": " + why.reason +
                                       "; retrying with a growing pause");
    }
  }

  // Sleeps up to `seconds`, waking early for a close.
  static void pause(shared& s, double seconds) {
    std::unique_lock<std::mutex> lock(s.mutex);
    s.arrived.wait_for(lock, std::chrono::duration<double>(seconds), [&s] { return s.closing; });
  }

  static std::unique_ptr<live_link> make_link(shared& s) {
    if (s.polled) {
      return std::make_unique<polled_link>(s.url, s.credentials, s.poll_every_s,
                                           [&s] { return closing(s); });
    }
    if (is_camera_number(s.url)) return std::make_unique<capture_link>(s.url);
    return std::make_unique<decoder_link>(s.url, s.name, s.rtsp_transport,
                                          s.keyframes_only ? s.poll_every_s : 0,
                                          [&s] { return closing(s); });
  }

  static void read_loop(shared& s) {
    const std::unique_ptr<live_link> link = make_link(s);
    live_link& capture = *link;
    const bool opened = blocking(s, [&] { return capture.open(); });
    const stream_failure first_failure =
        opened ? stream_failure{} : blocking(s, [&] { return capture.why_not(); });
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      s.first_open = opened ? opening::opened : opening::failed;
      s.first_failure = first_failure;
      if (opened) s.fps = capture.fps();
    }
    s.arrived.notify_all();
    int backoff = 1;
    const int longest = 30;
    // Not open at start: the monitor retries it as a source lost, or closes
    // it at once.
    bool lost = !opened;
    if (lost) {
      set_lost(s, true);
      {
        std::lock_guard<std::mutex> lock(s.mutex);  // said by the constructor
        s.lost_reason = first_failure.reason;
      }
      pause(s, backoff);
    }
    cv::Mat image;
    while (!closing(s)) {
      if (!capture.is_open()) {
        if (blocking(s, [&] { return capture.open(); })) {
          log_line(log_level::info, "source \"" + s.name + "\" is back");
          lost = false;
          set_lost(s, false);
          backoff = 1;
        } else {
          note_reason(s, blocking(s, [&] { return capture.why_not(); }));
          pause(s, backoff);
          backoff = std::min(backoff * 2, longest);
        }
        continue;
      }
      const steady::time_point began = steady::now();
      if (!blocking(s, [&] { return capture.read(image); })) {
        if (!lost && !closing(s)) {
          log_line(log_level::warning,
                   "warning: source \"" + s.name +
                       "\" stopped delivering frames; retrying with a growing pause");
        }
        lost = true;
        set_lost(s, true);
        capture.release();
        // Why, at once, so that the loss is reported with it.
        if (!closing(s)) note_reason(s, blocking(s, [&] { return capture.why_not(); }));
        pause(s, backoff);
        backoff = std::min(backoff * 2, longest);
        continue;
      }
      {
        // Handed on without a copy (a 1080p picture is 6 MB); the next is
        // read into the one not taken, if any, which no one else holds.
        std::lock_guard<std::mutex> lock(s.mutex);
        std::swap(s.latest, image);
        s.latest_index = s.counts.read++;
      }
      s.arrived.notify_all();
      // A polled camera: the next picture a period after this one was asked for.
      const double left_s =
          capture.poll_every_s() - std::chrono::duration<double>(steady::now() - began).count();
      if (left_s > 0) pause(s, left_s);
    }
    capture.release();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.finished = true;
    s.arrived.notify_all();
  }

  std::shared_ptr<shared> shared_;
  const double period_;
  const std::atomic<bool>& stop_;
  const heartbeat alive_;
  std::thread reader_;
  long handed_index_ = -1;
  steady::time_point next_due_ = steady::now();
};

}  // namespace

std::unique_ptr<frame_source> open_frame_source(const source_settings& settings,
                                                const std::atomic<bool>& stop) {
  // Once for every road to FFmpeg (OpenCV's, the decoder's, the probe's and
  // the creation time's): a damaged packet is skipped and the next decoded,
  // not a line on stderr naming the URL, password and all, for each one.
  drop_ffmpeg_log();
  const std::string& source = settings.source;
  const int every = settings.every;
  if (settings.poll && !is_polled_source(source, true)) {
    throw std::runtime_error("--poll fetches pictures from an http or https URL; \"" +
                             source_for_people(source) + "\" is not one");
  }
  if (is_camera_number(source) || source.find("://") != std::string::npos) {
    return std::make_unique<live_source>(settings, stop);
  }
  std::error_code error;
  const replay_pace pace(settings.replay_rate, stop, settings.alive);
  if (fs::is_directory(source, error)) return std::make_unique<folder_source>(source, every, pace);
  if (!fs::exists(source, error)) {
    throw std::runtime_error("cannot open source \"" + source + "\": no such file or folder");
  }
  return std::make_unique<video_file_source>(source, every, pace);
}
