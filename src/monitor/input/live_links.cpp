/*
 * Puts three kinds of live source behind one interface: a numbered camera through OpenCV, a stream
 * through a decoder, and a still image fetched again and again. A factory function for each kind
 * hands back the link, which the reader then opens and reads until a read fails. The reader
 * releases a link before it asks `why_not`, so the reason has to outlast `release`. Nothing here
 * takes a lock, since a link's calls all come from the reader's own thread.
 */
#include <unistd.h>

#include <memory>

extern "C" {
#include <libavutil/error.h>
}

#include "common/opencv_module.h"
#include "monitor/input/library_logs.h"
#include "monitor/input/live_link.h"
#include "monitor/input/stream_decoder.h"

namespace {

class capture_link : public live_link {
 public:
  explicit capture_link(std::string number) : number_(std::move(number)) {}

  bool open() override {
    // Lives until `open` returns, so reads run with OpenCV's log level put back.
    const quiet_opencv_log quiet;
    // `std::stoi` throws when the text does not start with a number; `guarded_link` in the reader
    // turns that into a failed open.
    capture_ = loaded_opencv_module().open_camera(std::stoi(number_));
    return capture_ != nullptr;
  }
  bool is_open() const override { return capture_ != nullptr; }
  // A backend may hand out its own buffer, which it writes again.
  bool read(picture& image) override {
    // An empty picture counts as a failed read, so the reader releases the camera and opens it
    // again.
    if (!capture_ || !capture_->read(picture_) || picture_.empty()) return false;
    cv::Mat copy = image.reusable();
    // `copyTo` allocates anew when the offered buffer differs in size or type, so `copy` may no
    // longer be the buffer `image` offered and has to be wrapped again.
    picture_.copyTo(copy);
    image = picture(copy);
    return true;
  }
  void release() override { capture_.reset(); }
  // OpenCV says only that it failed: what the device node tells.
  stream_failure why_not() override {
    const std::string device = "/dev/video" + number_;
    // Asked before the permissions, because the second check fails for a missing device too and
    // would blame the group.
    if (access(device.c_str(), F_OK) != 0) return {"this machine has no " + device, false};
    if (access(device.c_str(), R_OK | W_OK) != 0) {
      return {"no permission to use " + device + " (the user needs the video group)", false};
    }
    return {device +
                " would not open or gave no picture: busy with another program, or not "
                "a camera",
            false};
  }
  double fps() const override { return capture_ ? capture_->fps() : 0; }

 private:
  std::string number_;
  std::unique_ptr<video_reader> capture_;
  cv::Mat picture_;
};

class decoder_link : public live_link {
 public:
  decoder_link(const std::string& url, const std::string& name, const std::string& rtsp_transport,
               double every_s, std::function<bool()> cancelled, bool decoder_per_keyframe)
      // One thread: many cameras share the machine, and a frame's latency
      // matters less than the cores they all take.
      : decoder_(url, name, rtsp_transport, every_s, std::move(cancelled), 1, decoder_per_keyframe),
        url_(url) {}

  bool open() override { return decoder_.open(link_open_timeout_ms); }
  bool is_open() const override { return decoder_.is_open(); }
  bool read(picture& image) override { return decoder_.read(image, link_read_timeout_ms); }
  void release() override { decoder_.release(); }
  // From the attempt that failed: a stream that simply ended gives no
  // reason, and the reader's next attempt to open it tells.
  stream_failure why_not() override {
    if (decoder_.error() == AVERROR_EOF) return {};
    return failure_of(decoder_.error(), url_);
  }
  double fps() const override { return decoder_.fps(); }

 private:
  stream_decoder decoder_;
  std::string url_;
};

class polled_link : public live_link {
 public:
  polled_link(const std::string& url, const std::optional<source_credentials>& credentials,
              double every_s, std::function<bool()> cancelled)
      : link_(url, credentials, std::move(cancelled)), every_s_(every_s) {}

  bool open() override {
    // The picture that proves the source works is kept for the first `read`, which saves a second
    // request.
    open_ = link_.fetch(first_);
    return open_;
  }
  bool is_open() const override { return open_; }
  bool read(picture& image) override {
    if (!first_.empty()) {
      image = picture(first_);
      // Given out once: with a period of 5 s, the first read returns at once, the reader pauses
      // for about 5 s, and the next read fetches.
      first_ = cv::Mat();
      return true;
    }
    cv::Mat fetched;
    // `open_` stays true after a failed fetch; it is the caller's `release` that leads to a new
    // open.
    if (!link_.fetch(fetched)) return false;
    image = picture(fetched);
    return true;
  }
  void release() override {
    open_ = false;
    first_ = cv::Mat();
  }
  stream_failure why_not() override { return link_.failure(); }
  // A period of 5 s gives 0.2 frames a second.
  double fps() const override { return 1 / every_s_; }
  double poll_every_s() const override { return every_s_; }

 private:
  snapshot_link link_;
  double every_s_;
  bool open_ = false;
  cv::Mat first_;
};

}  // namespace

std::unique_ptr<live_link> camera_link(const std::string& number) {
  return std::make_unique<capture_link>(number);
}

std::unique_ptr<live_link> stream_link(const std::string& url, const std::string& name,
                                       const std::string& rtsp_transport, double every_s,
                                       std::function<bool()> cancelled, bool decoder_per_keyframe) {
  return std::make_unique<decoder_link>(url, name, rtsp_transport, every_s, std::move(cancelled),
                                        decoder_per_keyframe);
}

std::unique_ptr<live_link> still_link(const std::string& url,
                                      const std::optional<source_credentials>& credentials,
                                      double every_s, std::function<bool()> cancelled) {
  return std::make_unique<polled_link>(url, credentials, every_s, std::move(cancelled));
}
