#include "monitor/input/frame_watch.h"

#include <opencv2/imgproc.hpp>

frame_watch::frame_watch(double frozen_after_s) : frozen_after_s_(frozen_after_s) {}

untrusted frame_watch::check(const cv::Mat& gray, double now_s) {
  // Nearest-neighbour sampling keeps each pixel's noise, which an average
  // would smooth away and make two live frames look the same.
  cv::Mat small;
  const double scale = std::min(1.0, 320.0 / gray.cols);
  cv::resize(gray, small, cv::Size(), scale, scale, cv::INTER_NEAREST);

  cv::Scalar mean, stddev;
  cv::meanStdDev(small, mean, stddev);
  untrusted condition = untrusted::none;
  if (stddev[0] < uniform_stddev && mean[0] < dark_mean) condition = untrusted::frame_dark;
  if (stddev[0] < uniform_stddev && mean[0] > bright_mean) condition = untrusted::frame_bright;

  const bool comparable = !last_.empty() && last_.size() == small.size();
  if (!comparable) {
    live_at_s_ = last_same_s_ = now_s;
    changed_run_ = 0;
    last_ = small;
  } else if (cv::norm(small, last_, cv::NORM_L1) / small.total() >= same_difference) {
    ++changed_run_;
    if (changed_run_ >= live_run || now_s - last_same_s_ >= frozen_after_s_) live_at_s_ = now_s;
    // Compared with the last picture that differed, so a drift too slow to
    // show between two frames still adds up to a change.
    last_ = small;
  } else {
    changed_run_ = 0;
    last_same_s_ = now_s;
  }
  // A dark or blinded picture repeats itself whether or not the camera
  // lives, so the frozen clock waits until there is a picture to judge.
  if (condition != untrusted::none) live_at_s_ = now_s;
  if (condition == untrusted::none && now_s - live_at_s_ >= frozen_after_s_) {
    condition = untrusted::frame_frozen;
  }
  return condition;
}
