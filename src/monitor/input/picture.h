// A live source's picture as its link read it: a BGR image, or a decoded
// frame still in the decoder's own planes, made BGR only when the monitor
// takes it. A stream decoded faster than its frames are taken converts only
// those taken, and the newest waits as its planes, half a BGR picture.
#pragma once

#include <functional>
#include <opencv2/core.hpp>
#include <utility>

class picture {
 public:
  picture() = default;
  explicit picture(cv::Mat bgr) : bgr_(std::move(bgr)) {}
  explicit picture(std::function<cv::Mat()> develop) : develop_(std::move(develop)) {}

  bool empty() const { return bgr_.empty() && !develop_; }
  // The BGR image a link may read its next picture into, when this one is
  // one already and no one else holds it.
  cv::Mat reusable() const { return develop_ ? cv::Mat() : bgr_; }
  // The BGR image, made now if it waited as planes.
  cv::Mat take() {
    if (develop_) {
      bgr_ = develop_();
      develop_ = nullptr;
    }
    return bgr_;
  }

 private:
  cv::Mat bgr_;
  std::function<cv::Mat()> develop_;
};
