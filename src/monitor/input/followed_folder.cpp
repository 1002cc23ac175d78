/*
 * Turns a directory into an endless queue of pictures, fed first by a listing and then by inotify
 * events. Taking a frame pops one path, decodes it and stamps its time; with the queue empty it
 * sleeps in poll until a file arrives, a heartbeat is due or another thread writes to the eventfd.
 * The queue, counts and last time have no lock, so one thread must do the reading, while waking
 * touches only the eventfd. The stop flag must be set before the wake, or the loop finds it clear
 * and sleeps again.
 */
#include "monitor/input/followed_folder.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>

#include "common/heap_settings.h"
#include "common/image_file.h"
#include "common/log_line.h"
#include "monitor/input/frame_times.h"

namespace fs = std::filesystem;

namespace {

class followed_folder : public frame_source {
 public:
  followed_folder(std::string folder, const std::atomic<bool>& stop, heartbeat alive)
      : folder_(std::move(folder)), stop_(stop), alive_(std::move(alive)) {
    std::error_code error;
    if (!fs::is_directory(folder_, error)) {
      throw std::runtime_error("cannot follow source folder \"" + folder_ + "\": not a folder");
    }
    watch_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // A file is taken once its writer has closed it, or when it is moved in
    // whole: never while an upload is still writing it.
    if (watch_ < 0 || wake_ < 0 ||
        ::inotify_add_watch(watch_, folder_.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
      // errno is copied first because the closes may overwrite it. They are called by hand since a
      // constructor that throws never runs its destructor.
      const std::string why = std::strerror(errno);
      close_all();
      throw std::runtime_error("cannot follow source folder \"" + folder_ + "\": " + why);
    }
    // Watched before it is listed, so that nothing written between is missed.
    std::vector<std::pair<double, std::string>> there;
    for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
      if (it->is_regular_file(error)) {
        there.emplace_back(time_of_frame_file(it->path().string()).seconds, it->path().string());
      }
    }
    // Pairs compare by time first, then by path, so files with equal times keep a fixed order.
    std::sort(there.begin(), there.end());
    for (const auto& file : there) queue_.push_back(file.second);
  }
  ~followed_folder() override { close_all(); }

  bool next(source_frame& frame) override {
    // An empty queue is not the end: only a stop returns false, and paths still queued then stay
    // unread.
    while (!stop_) {
      if (queue_.empty()) {
        wait_for_files();
        continue;
      }
      const std::string file = queue_.front();
      queue_.pop_front();
      // Counted before decoding, so an unreadable file uses up an index: if the first file is bad,
      // the second is frame 1.
      ++counts_.read;
      bool cut_short = false;
      frame.image = picture(read_whole_image(file, cv::IMREAD_COLOR, &cut_short));
      if (frame.image.empty()) {
        ++counts_.unreadable;
        give_back_free_pages();
        log_line(log_level::warning, "warning: skipped \"" + file + "\": " +
                                         (cut_short ? "a JPEG cut short, never read as a frame"
                                                    : "not an image that can be read"));
        continue;
      }
      frame.index = counts_.read - 1;
      frame.position_s.reset();
      // Its own time, never before the frame before it.
      const double at = time_of_frame_file(file).seconds;
      // File times of 100, 90 and 120 come out as 100, 100 and 120.
      last_s_ = std::max(at, last_s_);
      frame.taken_s = last_s_;
      frame.lost = false;
      return true;
    }
    return false;
  }
  bool live() const override { return false; }
  double spacing_s() const override { return 0; }
  source_counts counts() const override { return counts_; }
  std::string time_note() const override {
    return "parking_monitor: following \"" + folder_ +
           "\": each picture as it is written there, at the time its name or file records";
  }
  void wake() override {
    const std::uint64_t one = 1;
    if (::write(wake_, &one, sizeof one) < 0) {
      // Full only when woken already; the loop sees the stop either way.
    }
  }

 private:
  void wait_for_files() {
    pollfd fds[2] = {{watch_, POLLIN, 0}, {wake_, POLLIN, 0}};
    // With no heartbeat wanted, -1 lets poll sleep until a file or a wake; otherwise it returns at
    // least once per beat.
    const auto slice = alive_.wanted()
                           ? std::chrono::duration_cast<std::chrono::milliseconds>(alive_.every)
                           : std::chrono::milliseconds(-1);
    const int ready = ::poll(fds, 2, static_cast<int>(slice.count()));
    alive_();
    // A timeout or an interrupted poll goes back to the caller's loop, which looks at the stop
    // flag and waits again.
    if (ready <= 0) return;
    if (fds[1].revents & POLLIN) {
      // Reading resets the eventfd's counter; left set, it would make every later poll return at
      // once.
      std::uint64_t drained = 0;
      if (::read(wake_, &drained, sizeof drained) < 0) {
        // Drained by another read; nothing is lost.
      }
    }
    alignas(inotify_event) char buffer[8192];
    // The descriptor is non-blocking, so this empties all pending events and ends when read fails,
    // at once if only the wake fired.
    for (ssize_t n; (n = ::read(watch_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        // Events vary in length: a 16-byte header with a len of 16 moves on 32 bytes. Stepping
        // before the checks below keeps a skipped event from being read forever.
        at += sizeof(inotify_event) + event->len;
        if (event->len == 0 || (event->mask & IN_ISDIR)) continue;
        const std::string name = event->name;
        // A name starting with a dot is an upload's temporary file by custom.
        if (!name.empty() && name[0] != '.') queue_.push_back((fs::path(folder_) / name).string());
      }
    }
  }
  void close_all() {
    if (watch_ >= 0) ::close(watch_);
    if (wake_ >= 0) ::close(wake_);
    watch_ = wake_ = -1;
  }

  std::string folder_;
  // Held by reference, so the flag must outlive this source.
  const std::atomic<bool>& stop_;
  heartbeat alive_;
  int watch_ = -1, wake_ = -1;
  std::deque<std::string> queue_;
  source_counts counts_;
  double last_s_ = 0;
};

}  // namespace

std::unique_ptr<frame_source> follow_folder(const std::string& folder,
                                            const std::atomic<bool>& stop, heartbeat alive) {
  return std::make_unique<followed_folder>(folder, stop, std::move(alive));
}
