// A camera's still-image URL, fetched afresh for every frame: most cameras
// offer one, and a lot that needs a frame a minute needs no stream. Bounded
// waits, a sign-in (basic or digest) given apart from the URL, http and
// https only, and an answer that is not a picture said as such.
#pragma once

#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <optional>
#include <string>

#include "monitor/input/source_name.h"
#include "monitor/input/stream_failure.h"

// Whether SOURCE is to be polled for stills: an http(s) URL whose path ends
// in .jpg, .jpeg or .png, or any http(s) URL when `asked` (--poll).
bool is_polled_source(const std::string& source, bool asked);

class snapshot_link {
 public:
  // `cancelled` is asked now and then during a fetch, which it ends.
  snapshot_link(std::string url, std::optional<source_credentials> credentials,
                std::function<bool()> cancelled);
  ~snapshot_link();
  snapshot_link(const snapshot_link&) = delete;
  snapshot_link& operator=(const snapshot_link&) = delete;

  // One picture; false with `failure()` saying why.
  bool fetch(cv::Mat& image);
  const stream_failure& failure() const { return failure_; }

  // A camera that answers nothing, or stalls in its answer, for this long
  // has failed that fetch; a larger answer than this is no picture.
  static constexpr long connect_timeout_ms = 5000, fetch_timeout_ms = 10000;
  static constexpr long stalled_s = 5;
  static constexpr long largest_bytes = 32L << 20;

 private:
  struct curl_handle;
  std::string url_;
  std::optional<source_credentials> credentials_;
  std::function<bool()> cancelled_;
  std::unique_ptr<curl_handle> curl_;
  stream_failure failure_;
};
