#include "monitor/input/live_reader.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "common/log_line.h"

using steady = std::chrono::steady_clock;

namespace {

// A link whose exceptions (no memory for a picture, a library that could not
// be loaded, a fault in a decoder's own code) are that attempt's failure,
// retried as any other: thrown on the reader's thread, one would end the
// process and every camera in it. The link itself is made at its first
// open, so that a factory that throws fails that open.
class guarded_link : public live_link {
 public:
  guarded_link(live_link_factory make, std::function<bool()> cancelled)
      : make_(std::move(make)), cancelled_(std::move(cancelled)) {}

  bool open() override {
    return attempt([this] {
      if (!link_) link_ = make_(cancelled_);
      return link_->open();
    });
  }
  bool is_open() const override { return link_ && link_->is_open(); }
  bool read(picture& image) override {
    return attempt([&] { return link_->read(image); });
  }
  void release() override {
    if (link_) link_->release();
  }
  stream_failure why_not() override {
    if (thrown_) return {*thrown_};
    return link_ ? link_->why_not() : stream_failure{};
  }
  double fps() const override { return link_ ? link_->fps() : 0; }
  double poll_every_s() const override { return link_ ? link_->poll_every_s() : 0; }

 private:
  template <typename Call>
  bool attempt(Call call) {
    thrown_.reset();
    try {
      return call();
    } catch (const std::exception& e) {
      thrown_ = e.what();
      // Whatever the link was doing is not to be gone on with.
      if (link_) link_->release();
      return false;
    }
  }

  live_link_factory make_;
  std::function<bool()> cancelled_;
  std::unique_ptr<live_link> link_;
  std::optional<std::string> thrown_;
};

// Reads the camera or stream as fast as it delivers (a still-image URL
// once a period), keeping only the newest frame; reconnects with a growing pause when it stops
// delivering. The reading, opening included, runs on its own thread: a stream that hangs in an open
// or a read (bounded only by the library's timeouts, many seconds) must not hold up a stop, so on
// closing the thread is given a moment and then left to end on its own with what it shares.
class live_reader : public frame_source {
 public:
  live_reader(const live_reader_settings& settings, live_link_factory links,
              const std::atomic<bool>& stop)
      : shared_(std::make_shared<shared>()),
        period_(1.0 / settings.rate),
        stop_(stop),
        alive_(settings.alive) {
    shared_->name = settings.name;
    shared_->links = std::move(links);
    shared_->timings = settings.timings;
    reader_ = std::thread(under_log_tag([state = shared_] { read_loop(*state); }));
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

  ~live_reader() override { close(); }

  bool next(source_frame& frame) override {
    // Never more often than the rate allows, and always the newest frame.
    // A stop wakes the waits (see `wake`): they do not look for one now and
    // then, since each look is a wake-up that the camera pays for.
    shared& s = *shared_;
    std::unique_lock<std::mutex> lock(s.mutex);
    while (!stop_ && steady::now() < next_due_) wait_step(lock, next_due_);
    const steady::time_point lost_after = steady::now() + seconds(s.timings.lost_tick_s);
    while (!stop_ && s.latest_index <= handed_index_) {
      if (!s.lost) {
        wait_step(lock, steady::time_point::max());
      } else if (steady::now() < lost_after) {
        wait_step(lock, lost_after);
      } else {
        frame.image.release();
        frame.lost = true;
        frame.lost_reason = s.lost_reason;
        frame.position_s.reset();
        return true;
      }
    }
    if (stop_) return false;
    frame.lost = false;
    frame.lost_reason.clear();
    frame.index = s.latest_index;
    frame.position_s.reset();
    handed_index_ = s.latest_index;
    // Made BGR or gray by whoever wants it, off the reader's thread and
    // only for the frames taken.
    frame.image = std::exchange(s.latest, picture());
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
    live_link_factory links;
    live_timings timings;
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
    picture latest;
    long latest_index = -1;
    source_counts counts;
  };

  void close() {
    if (!reader_.joinable()) return;
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->closing = true;
    shared_->arrived.notify_all();
    const bool ended = shared_->arrived.wait_for(lock, shared_->timings.close_wait,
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
    if (!alive_.wanted() || (s.call_began && steady::now() - *s.call_began > s.timings.hung_after))
      return;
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

  static steady::duration seconds(double s) {
    return std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(s));
  }
  steady::duration period() const { return seconds(period_); }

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

  static void read_loop(shared& s) {
    guarded_link capture(s.links, [&s] { return closing(s); });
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
    double backoff = s.timings.first_pause_s;
    const double longest = s.timings.longest_pause_s;
    // Not open at start: the monitor retries it as a source lost, or closes
    // it at once.
    if (!opened) {
      set_lost(s, true);
      {
        std::lock_guard<std::mutex> lock(s.mutex);  // said by the constructor
        s.lost_reason = first_failure.reason;
      }
      pause(s, backoff);
    }
    steady::time_point opened_at = steady::now();
    picture image;
    while (!closing(s)) {
      if (!capture.is_open()) {
        if (blocking(s, [&] { return capture.open(); })) {
          opened_at = steady::now();
          log_line(log_level::info, "source \"" + s.name + "\" is back");
          set_lost(s, false);
          backoff = s.timings.first_pause_s;
        } else {
          note_reason(s, blocking(s, [&] { return capture.why_not(); }));
          pause(s, backoff);
          backoff = std::min(backoff * 2, longest);
        }
        continue;
      }
      const steady::time_point began = steady::now();
      if (!blocking(s, [&] { return capture.read(image); })) {
        capture.release();
        if (closing(s)) continue;
        log_line(log_level::warning, "warning: source \"" + s.name +
                                         "\" stopped delivering frames; retrying with a growing "
                                         "pause");
        // The read's own reason, if it has one (a stream that simply ended
        // has none), before the loss, so that the first lost frame has it.
        note_reason(s, blocking(s, [&] { return capture.why_not(); }));
        set_lost(s, true);
        // A source that delivered a while is opened again at once, above: a
        // camera that only restarted is back before a lost frame is due,
        // and one that is gone is said with the reason that attempt gives.
        // One that ended as soon as it opened waits, so it is not hammered.
        if (steady::now() - opened_at < seconds(s.timings.first_pause_s)) {
          pause(s, backoff);
          backoff = std::min(backoff * 2, longest);
        }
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

std::unique_ptr<frame_source> open_live_reader(const live_reader_settings& settings,
                                               live_link_factory links,
                                               const std::atomic<bool>& stop) {
  return std::make_unique<live_reader>(settings, std::move(links), stop);
}
