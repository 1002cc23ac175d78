// Whether a frame can be trusted at all: a black or blinded frame, or a
// stream that repeats the same picture, says nothing about the spaces.
#pragma once

#include <opencv2/core.hpp>

#include "monitor/input/conditions.h"

class frame_watch {
 public:
  // `frozen_after_s`: how long, on the source's clock, the same picture may
  // repeat before the frame counts as frozen.
  explicit frame_watch(double frozen_after_s);

  // `gray`: the whole frame, 8-bit gray; `now_s`: the source's clock.
  // none, frame_dark, frame_bright or frame_frozen.
  untrusted check(const cv::Mat& gray, double now_s);

  // A black frame from a dead sensor or a night without light: dark and
  // nearly uniform. A blinded one (sun, headlights into the lens): the same,
  // near white.
  static constexpr double dark_mean = 25, bright_mean = 235, uniform_stddev = 12;
  // Mean gray difference below which two frames are the same picture: far
  // below the sensor noise of any live camera.
  static constexpr double same_difference = 0.05;
  // Changed frames in a row that show a live picture: longer than a
  // keyframe's settling (two or three frames, measured on H.264 and MPEG-4).
  static constexpr int live_run = 4;

 private:
  double frozen_after_s_;
  cv::Mat last_;
  // A picture frozen behind a running video encoder is not exactly the
  // same at every frame: each keyframe quantises it anew, and the frames
  // after it settle over two or three more. A live scene changes on every
  // frame. So the frozen clock restarts only on a run of changed frames, or
  // on changes that have gone on longer than a picture may stay the same
  // (frames minutes apart).
  double live_at_s_ = 0;
  double last_same_s_ = 0;
  int changed_run_ = 0;
};
