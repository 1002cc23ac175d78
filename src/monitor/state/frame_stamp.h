// When a frame was taken, as the records tell it and as durations are
// measured: the wall time, its number, its place in a video.
#pragma once

#include <optional>
#include <string>

struct frame_stamp {
  std::string time;                  // ISO 8601, UTC
  long frame;                        // in the source, from 0
  std::optional<double> position_s;  // in a video file; none when live
  double clock_s = 0;  // the source's clock: the video's timeline, or seconds since start live
};
