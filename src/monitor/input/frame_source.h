// Where the monitor's frames come from: a video file, a folder of images (in
// the order of the times they record, else of their names), a camera or a
// stream. A file or folder is read frame by frame; a live source is read on
// its own thread and the newest frame is taken, so the monitor never falls
// behind it.
#pragma once

#include <atomic>
#include <memory>
#include <opencv2/core.hpp>
#include <optional>
#include <string>

#include "common/heartbeat.h"
#include "monitor/input/picture.h"
#include "monitor/input/source_name.h"

struct source_frame {
  picture image;                     // made BGR or gray when wanted
  long index = 0;                    // in the source, from 0
  std::optional<double> position_s;  // seconds into a file
  // When it was taken, seconds since the epoch, for a file or folder (see
  // frame_times.h); a live frame is taken now.
  std::optional<double> taken_s;
  // A live source that stopped delivering: no image, said about once a
  // second until frames come again, with why when that is known.
  bool lost = false;
  std::string lost_reason;
};

struct source_counts {
  long read = 0;        // frames taken from the source, unreadable ones included
  long unreadable = 0;  // frames that could not be decoded
};

class frame_source {
 public:
  virtual ~frame_source() = default;
  // The next frame to classify; false at the end of a file or folder, or
  // once `stop` is set.
  virtual bool next(source_frame& frame) = 0;
  virtual bool live() const = 0;
  // Frames in a file or folder, for progress; 0 when not known.
  virtual long total() const { return 0; }
  // Frames a second of the source, 0 when it has none.
  virtual double fps() const { return 0; }
  // Seconds of the source's clock between two frames taken, as a rule:
  // the median for a folder, infinite when it holds one frame, 0 when the
  // times tell no pace (a folder copied within a second, a video without
  // a frame rate).
  virtual double spacing_s() const = 0;
  virtual source_counts counts() const = 0;
  // Where a recorded source's times come from, for a line on stderr.
  virtual std::string time_note() const { return {}; }
  // Ends a wait in `next` at once, so that `stop`, set just before, is
  // seen; from any thread.
  virtual void wake() {}
};

struct source_settings {
  std::string source;      // as given: digits, a URL, a folder or a file
  int every = 1;           // thins a file or folder
  double rate = 2;         // frames a second from a live source
  double replay_rate = 0;  // a file or folder replayed at this pace; 0: as fast as it reads
  std::optional<source_credentials> credentials;  // a stream's sign-in
  std::string rtsp_transport = "tcp";
  bool retry_at_start = true;  // a live source that cannot be opened yet is retried
  bool poll = false;           // an http(s) URL is a still image, fetched every 1/`rate` seconds
  // A stream may have only its keyframes decoded when they come at least
  // every 1/`rate` seconds; off, every frame is decoded.
  bool keyframes_only = true;
  // ... each by a decoder made for it and let go: for a process of many
  // cameras, whose heap is one (stream_decoder.h).
  bool decoder_per_keyframe = false;
  // Beaten from every wait of `next` and of the first open, but not while
  // a live source's reading is stuck in a call past its library's timeout.
  heartbeat alive;
  bool follow = false;  // a folder is followed: each new picture as it is written
};

// Opens the source: digits are a camera number, a name with "://" a
// stream, a folder its images, anything else a video file. A live source
// that cannot be opened is retried as one lost later, unless
// `retry_at_start` is off or it refused the sign-in. Throws, naming
// the source for people and why, when it cannot be opened; a camera that
// refuses the sign-in says so.
std::unique_ptr<frame_source> open_frame_source(const source_settings& settings,
                                                const std::atomic<bool>& stop);

// Whether a source address is a file or folder here, by the same reading:
// neither a camera number nor a URL.
bool is_local_source(const std::string& source);
