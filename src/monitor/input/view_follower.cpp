#include "monitor/input/view_follower.h"

#include <cmath>
#include <filesystem>
#include <iostream>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>

#include "common/image_file.h"
#include "parking/parking_map.h"

view_follower::view_follower(std::vector<space> spaces, std::string map, double check_s,
                             double follow_px)
    : original_(std::move(spaces)),
      placed_(original_),
      map_(std::move(map)),
      check_s_(check_s),
      follow_px_(follow_px),
      in_use_(cv::Mat::eye(2, 3, CV_64F)) {}

view_follower::result view_follower::look(const cv::Mat& gray, double now_s, bool now_required) {
  result r;
  if (check_s_ <= 0) return r;
  if (!reference_) {
    const std::string file = reference_image_for(map_);
    std::error_code error;
    if (std::filesystem::exists(file, error)) {
      const cv::Mat image = read_image(file, cv::IMREAD_GRAYSCALE);
      if (image.empty()) {
        throw std::runtime_error("reference image \"" + file + "\" of parking map \"" + map_ +
                                 "\" cannot be read as an image");
      }
      reference_ = std::make_unique<view_reference>(image, original_, gray.size());
    } else {
      std::cerr << "parking_monitor: parking map \"" << map_ << "\" has no reference image \""
                << file << "\"; this first good frame is taken as the view the map was drawn on"
                << std::endl;
      reference_ = std::make_unique<view_reference>(gray, original_, gray.size());
      due_s_ = now_s + check_s_;
      return r;
    }
  }
  if (!now_required && !lost_ && now_s < due_s_) return r;
  due_s_ = now_s + check_s_;

  last_ = reference_->locate(gray);
  if (keyframe_ && last_.inliers < strong_inliers) {
    view_offset via = keyframe_->locate(gray);
    if (via.matched && via.inliers > last_.inliers) {
      via.affine = chain_motions(keyframe_motion_, via.affine);
      measure_offset(via, original_);
      last_ = via;
    }
  }
  lost_ = !last_.matched || last_.largest_px > follow_px_ ||
          std::abs(last_.scale - 1) > largest_scale_change;
  r.lost = lost_;
  if (!lost_ && last_.inliers < strong_inliers) {
    keyframe_ =
        std::make_unique<view_reference>(gray, moved_spaces(original_, last_.affine), gray.size());
    keyframe_motion_ = last_.affine;
  }
  if (!lost_ && corner_distance(original_, last_.affine, in_use_) > adjust_px) {
    in_use_ = last_.affine;
    placed_ = moved_spaces(original_, in_use_);
    r.adjusted = last_;
  }
  return r;
}
