// One way to a live source's pictures, used on the reader's own thread: a
// camera number (OpenCV), a stream (FFmpeg's libraries) or a still-image
// URL fetched once a period. The reader (live_reader.h) takes any link, so
// that its loop can be tested with a link of the test's own.
#pragma once

#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <optional>
#include <string>

#include "monitor/input/picture.h"
#include "monitor/input/snapshot_link.h"
#include "monitor/input/stream_failure.h"

class live_link {
 public:
  virtual ~live_link() = default;
  virtual bool open() = 0;
  virtual bool is_open() const = 0;
  // The next picture, in the buffer `image` may offer or a new one, never
  // one the link writes again: the picture is handed on as it is.
  virtual bool read(picture& image) = 0;
  virtual void release() = 0;
  virtual stream_failure why_not() = 0;  // after a failed open or read
  virtual double fps() const = 0;
  // Seconds to wait between pictures; 0 for a source that sends its own.
  virtual double poll_every_s() const { return 0; }
};

// No call of a link blocks longer than its library's timeout: the longest,
// an open or a snapshot's fetch, this long.
constexpr int link_open_timeout_ms = 10000, link_read_timeout_ms = 5000;

// Makes the link on the reader's thread; `cancelled` tells a long call of
// the link's that the reader is closing.
using live_link_factory =
    std::function<std::unique_ptr<live_link>(std::function<bool()> cancelled)>;

// A camera given by its number.
std::unique_ptr<live_link> camera_link(const std::string& number);
// A stream: `url` for the library (with the sign-in), `name` for people;
// only keyframes decoded when they come at least every `every_s` (0: every
// frame decoded), each by a decoder of its own with `decoder_per_keyframe`.
std::unique_ptr<live_link> stream_link(const std::string& url, const std::string& name,
                                       const std::string& rtsp_transport, double every_s,
                                       std::function<bool()> cancelled,
                                       bool decoder_per_keyframe = false);
// A still image fetched every `every_s`; opening it is fetching the first.
std::unique_ptr<live_link> still_link(const std::string& url,
                                      const std::optional<source_credentials>& credentials,
                                      double every_s, std::function<bool()> cancelled);
