#include "monitor/input/frame_source.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/image_file.h"
#include "common/quiet_stderr.h"

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

namespace {

bool is_camera_number(const std::string& source) {
  return !source.empty() && source.find_first_not_of("0123456789") == std::string::npos;
}

class video_file_source : public frame_source {
 public:
  video_file_source(const std::string& path, int every) : every_(every) {
    const quiet_stderr quiet;
    if (!capture_.open(path, cv::CAP_FFMPEG) && !capture_.open(path, cv::CAP_ANY)) {
      throw std::runtime_error("cannot open source \"" + path + "\" as a video");
    }
    fps_ = capture_.get(cv::CAP_PROP_FPS);
    total_ = static_cast<long>(capture_.get(cv::CAP_PROP_FRAME_COUNT));
  }

  bool next(source_frame& frame) override {
    // Frames between the ones classified are only grabbed, not converted.
    while (counts_.read % every_ != 0) {
      if (!capture_.grab()) return false;
      ++counts_.read;
    }
    if (!capture_.read(frame.image) || frame.image.empty()) return false;
    frame.lost = false;
    frame.index = counts_.read++;
    frame.position_s = fps_ > 0 ? std::optional<double>(frame.index / fps_) : std::nullopt;
    return true;
  }
  bool live() const override { return false; }
  long total() const override { return std::max(total_, 0L); }
  double fps() const override { return fps_; }
  source_counts counts() const override { return counts_; }

 private:
  cv::VideoCapture capture_;
  int every_;
  double fps_ = 0;
  long total_ = 0;
  source_counts counts_;
};

class folder_source : public frame_source {
 public:
  folder_source(const std::string& folder, int every) : every_(every) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      if (it->is_regular_file(error)) files_.push_back(it->path().string());
    }
    if (error) {
      throw std::runtime_error("cannot read source folder \"" + folder + "\": " + error.message());
    }
    if (files_.empty()) throw std::runtime_error("source folder \"" + folder + "\" holds no files");
    std::sort(files_.begin(), files_.end());
  }

  bool next(source_frame& frame) override {
    for (; counts_.read < static_cast<long>(files_.size()); ++counts_.read) {
      if (counts_.read % every_ != 0) continue;
      const std::string& file = files_[counts_.read];
      frame.image = read_image(file, cv::IMREAD_COLOR);
      if (frame.image.empty()) {
        ++counts_.unreadable;
        std::cerr << "warning: skipped \"" << file << "\": not an image that can be read"
                  << std::endl;
        continue;
      }
      frame.index = counts_.read++;
      frame.position_s.reset();
      frame.lost = false;
      return true;
    }
    return false;
  }
  bool live() const override { return false; }
  long total() const override { return static_cast<long>(files_.size()); }
  source_counts counts() const override { return counts_; }

 private:
  std::vector<std::string> files_;
  int every_;
  source_counts counts_;
};

// Reads the camera or stream as fast as it delivers, keeping only the
// newest frame; reconnects with a growing pause when it stops delivering.
class live_source : public frame_source {
 public:
  live_source(std::string name, double rate, const std::atomic<bool>& stop)
      : name_(std::move(name)), period_(1.0 / rate), stop_(stop) {
    if (!open()) throw std::runtime_error("cannot open source \"" + name_ + "\"");
    fps_ = capture_.get(cv::CAP_PROP_FPS);
    reader_ = std::thread([this] { read_loop(); });
  }

  ~live_source() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    arrived_.notify_all();
    reader_.join();
  }

  bool next(source_frame& frame) override {
    // Never more often than the rate allows, and always the newest frame;
    // a stop is noticed within a tenth of a second however slow the rate.
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_ && steady::now() < next_due_) {
      arrived_.wait_until(lock,
                          std::min(next_due_, steady::now() + std::chrono::milliseconds(100)));
    }
    const steady::time_point waiting = steady::now();
    while (!stop_ && latest_index_ <= handed_index_) {
      if (lost_ && steady::now() - waiting >= std::chrono::seconds(1)) {
        frame.image = cv::Mat();
        frame.lost = true;
        frame.position_s.reset();
        return true;
      }
      arrived_.wait_for(lock, std::chrono::milliseconds(100));
    }
    if (stop_) return false;
    frame.lost = false;
    frame.image = latest_;
    frame.index = latest_index_;
    frame.position_s.reset();
    handed_index_ = latest_index_;
    latest_ = cv::Mat();
    lock.unlock();
    next_due_ = steady::now() + period();
    return true;
  }
  bool live() const override { return true; }
  double fps() const override { return fps_; }
  source_counts counts() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_;
  }

 private:
  bool open() {
    const quiet_stderr quiet;
    if (is_camera_number(name_)) return capture_.open(std::stoi(name_));
    // Bounded waits, so a stalled stream is noticed and a stop is not held up.
    const std::vector<int> timeouts = {cv::CAP_PROP_OPEN_TIMEOUT_MSEC, 10000,
                                       cv::CAP_PROP_READ_TIMEOUT_MSEC, 5000};
    return capture_.open(name_, cv::CAP_FFMPEG, timeouts) || capture_.open(name_, cv::CAP_ANY);
  }

  steady::duration period() const {
    return std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(period_));
  }

  bool closing() {
    std::lock_guard<std::mutex> lock(mutex_);
    return closing_ || stop_;
  }

  void set_lost(bool lost) {
    std::lock_guard<std::mutex> lock(mutex_);
    lost_ = lost;
  }

  // Sleeps up to `seconds`, waking early for a stop.
  void pause(int seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(seconds), [this] { return closing_ || stop_; });
  }

  void read_loop() {
    int backoff = 1;
    const int longest = 30;
    bool lost = false;
    cv::Mat image;
    while (!closing()) {
      if (!capture_.isOpened()) {
        if (open()) {
          std::cerr << "source \"" << name_ << "\" is back" << std::endl;
          lost = false;
          set_lost(false);
          backoff = 1;
        } else {
          pause(backoff);
          backoff = std::min(backoff * 2, longest);
        }
        continue;
      }
      if (!capture_.read(image) || image.empty()) {
        if (!lost) {
          std::cerr << "warning: source \"" << name_
                    << "\" stopped delivering frames; retrying with a growing pause" << std::endl;
        }
        lost = true;
        set_lost(true);
        capture_.release();
        pause(backoff);
        backoff = std::min(backoff * 2, longest);
        continue;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        latest_ = image.clone();
        latest_index_ = counts_.read++;
      }
      arrived_.notify_all();
    }
  }

  const std::string name_;
  const double period_;
  const std::atomic<bool>& stop_;
  cv::VideoCapture capture_;
  double fps_ = 0;
  std::thread reader_;

  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  bool closing_ = false;
  bool lost_ = false;
  cv::Mat latest_;
  long latest_index_ = -1;
  long handed_index_ = -1;
  source_counts counts_;
  steady::time_point next_due_ = steady::now();
};

}  // namespace

std::unique_ptr<frame_source> open_frame_source(const std::string& source, int every, double rate,
                                                const std::atomic<bool>& stop) {
  if (is_camera_number(source) || source.find("://") != std::string::npos) {
    return std::make_unique<live_source>(source, rate, stop);
  }
  std::error_code error;
  if (fs::is_directory(source, error)) return std::make_unique<folder_source>(source, every);
  if (!fs::exists(source, error)) {
    throw std::runtime_error("cannot open source \"" + source + "\": no such file or folder");
  }
  return std::make_unique<video_file_source>(source, every);
}
