// A frame as its source read it: a BGR image, or a decoded frame still in
// the decoder's own planes, made BGR only when something wants its colours.
// Most frames are only classified, and want only their gray picture, which
// a decoded frame makes straight from its planes without a whole BGR one.
#pragma once

#include <functional>
#include <opencv2/core.hpp>
#include <utility>

class picture {
 public:
  // How a decoded frame is made BGR, and gray; the same gray as the BGR
  // image's own, pixel for pixel.
  struct development {
    std::function<cv::Mat()> bgr;
    std::function<cv::Mat()> gray;
    cv::Size size;
  };

  picture() = default;
  explicit picture(cv::Mat bgr) : bgr_(std::move(bgr)) {}
  explicit picture(development planes) : planes_(std::move(planes)) {}

  bool empty() const { return bgr_.empty() && !planes_.bgr; }
  cv::Size size() const { return planes_.bgr ? planes_.size : bgr_.size(); }
  // The BGR image a link may read its next picture into, when this one is
  // one already and no one else holds it.
  cv::Mat reusable() const { return planes_.bgr ? cv::Mat() : bgr_; }
  // The BGR image, made now if it waited as planes.
  cv::Mat bgr() {
    if (planes_.bgr) {
      bgr_ = planes_.bgr();
      planes_ = development();
    }
    return bgr_;
  }
  // The gray image (the BGR image itself when it has one channel), made
  // once.
  cv::Mat gray();
  void release() { *this = picture(); }

 private:
  cv::Mat bgr_;
  cv::Mat gray_;
  development planes_;
};
