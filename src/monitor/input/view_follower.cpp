#include "monitor/input/view_follower.h"

#include <cmath>
#include <filesystem>
#include <iostream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <stdexcept>

#include "common/image_file.h"
#include "common/log_line.h"
#include "parking/parking_map.h"

view_follower::view_follower(std::vector<space> spaces, std::string map, double check_s,
                             double follow_px, bool in_background)
    : original_(std::move(spaces)),
      placed_(original_),
      map_(std::move(map)),
      check_s_(check_s),
      follow_px_(follow_px),
      in_use_(cv::Mat::eye(2, 3, CV_64F)),
      in_background_(in_background) {}

bool view_follower::load_reference(const cv::Mat& gray) {
  const std::string file = reference_image_for(map_);
  std::error_code error;
  if (std::filesystem::exists(file, error)) {
    const cv::Mat image = read_image(file, cv::IMREAD_GRAYSCALE);
    if (image.empty()) {
      throw std::runtime_error("reference image \"" + file + "\" of parking map \"" + map_ +
                               "\" cannot be read as an image");
    }
    reference_ = std::make_unique<view_reference>(image, original_, gray.size());
    reference_name_ = "the reference image \"" + file + "\"";
    return true;
  }
  log_line(log_level::info,
           "parking_monitor: parking map \"" + map_ + "\" has no reference image \"" + file +
               "\"; this first good frame is taken as the view the map was drawn on");
  reference_ = std::make_unique<view_reference>(gray, original_, gray.size());
  reference_name_ = "the first frame of the run (no \"" + file + "\" beside the map)";
  return false;
}

view_follower::result view_follower::look(const cv::Mat& gray, double now_s, bool now_required) {
  result r;
  if (check_s_ <= 0) return r;
  if (!reference_ && !load_reference(gray)) {
    due_s_ = now_s + check_s_;
    return r;
  }
  // A placing done in the background is weighed on this frame; until it is
  // done, the last word holds.
  if (placing_.valid()) {
    if (placing_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      r.lost = lost_;
      return r;
    }
    const view_offset found = placing_.get();
    const result weighed = weigh(found, placing_gray_, placing_s_);
    // A whole gray frame, 2 MB at 1080p, not kept between placings.
    placing_gray_.release();
    return weighed;
  }
  // A finding waiting for its second word is checked on the next frame, a
  // lost view every second at most (a search for it costs half a second).
  if (!now_required && !pending_ && now_s < due_s_) return r;
  due_s_ = now_s + check_s_;
  if (!in_background_) return weigh(place(gray), gray, now_s);
  // Only this thread changes what the placing reads, and only once it is done.
  placing_gray_ = gray.clone();
  placing_s_ = now_s;
  placing_ = std::async(std::launch::async, [this] { return place(placing_gray_); });
  r.lost = lost_;
  return r;
}

long view_follower::searches_done() const {
  return checks_weighed_ + (reference_ && reference_->made() ? 1 : 0);
}

view_follower::result view_follower::weigh(const view_offset& found, const cv::Mat& gray,
                                           double now_s) {
  result r;
  last_ = found;
  ++checks_weighed_;
  const bool in_place =
      found.matched && corner_distance(original_, found.affine, in_use_) <= adjust_px;
  if (in_place) {
    pending_.reset();
    lost_ = false;
    return r;
  }
  // A lost view found again needs no second word; anything else does.
  if (!(lost_ && found.matched) && !agrees_with_pending(found)) {
    if (lost_) due_s_ = now_s + std::min(check_s_, 1.0);
    if (!lost_) pending_ = found;
    r.lost = lost_;
    return r;
  }
  pending_.reset();
  lost_ = !found.matched || found.largest_px > follow_px_ ||
          std::abs(found.scale - 1) > largest_scale_change;
  r.lost = lost_;
  if (lost_) {
    due_s_ = now_s + std::min(check_s_, 1.0);
    return r;
  }
  in_use_ = found.affine;
  placed_ = moved_spaces(original_, in_use_);
  r.adjusted = found;
  // The features of this light, for the next move's turn.
  if (found.inliers < strong_inliers) settle(gray);
  return r;
}

view_offset view_follower::place(const cv::Mat& gray) const {
  // The structure where the spaces are now settles most checks alone.
  view_offset best = reference_->align(gray, in_use_);
  if (best.matched && corner_distance(original_, best.affine, in_use_) <= adjust_px) return best;

  // Elsewhere, or nowhere: the features may see a turn the shift cannot.
  view_offset features = reference_->locate(gray);
  if (keyframe_ && features.inliers < strong_inliers) {
    view_offset via = keyframe_->locate(gray);
    if (via.matched && via.inliers > features.inliers) {
      via.affine = chain_motions(keyframe_motion_, via.affine);
      measure_offset(via, original_);
      features = via;
    }
  }
  // The structure searched around the features' placing wins when it is
  // clearly likelier; features that matched few points are often wrong by
  // a few pixels, which the search around them corrects.
  const double clearly_better = 1.05;
  if (features.matched && corner_distance(original_, features.affine, in_use_) > adjust_px) {
    const view_offset around = reference_->align(gray, features.affine);
    if (around.matched && (!best.matched || around.likeness > clearly_better * best.likeness)) {
      best = around;
    }
    // Moved beyond the search's reach: the features are the only word.
    if (!best.matched && features.inliers >= strong_inliers) best = features;
  }
  // The camera may have turned, in light the features do not match: the
  // structure is searched turned by steps, then half a step either side of
  // the best.
  const cv::Point2f centre(gray.cols / 2.0f, gray.rows / 2.0f);
  const auto turned = [&](double degrees) {
    return reference_->align(gray,
                             chain_motions(in_use_, cv::getRotationMatrix2D(centre, degrees, 1.0)));
  };
  double best_turn = 0;
  view_offset turn_best;
  for (const double degrees : {-2.0, -1.5, -1.0, -0.5, 0.5, 1.0, 1.5, 2.0}) {
    const view_offset t = turned(degrees);
    if (t.matched && t.likeness > turn_best.likeness) {
      turn_best = t;
      best_turn = degrees;
    }
  }
  if (turn_best.matched) {
    for (const double degrees : {best_turn - 0.25, best_turn + 0.25}) {
      const view_offset t = turned(degrees);
      if (t.matched && t.likeness > turn_best.likeness) turn_best = t;
    }
    if (!best.matched || turn_best.likeness > clearly_better * best.likeness) best = turn_best;
  }
  best.inliers = features.inliers;
  return best;
}

bool view_follower::agrees_with_pending(const view_offset& found) const {
  if (!pending_ || pending_->matched != found.matched) return false;
  return !found.matched || corner_distance(original_, found.affine, pending_->affine) <= adjust_px;
}

void view_follower::settle(const cv::Mat& gray) {
  keyframe_ =
      std::make_unique<view_reference>(gray, moved_spaces(original_, in_use_), gray.size(), false);
  keyframe_motion_ = in_use_.clone();
}

std::string view_follower::lost_reason() const {
  std::ostringstream why;
  why.precision(2);
  why << std::fixed;
  if (last_.matched) {
    why << "the view moved " << last_.largest_px << " px (turned " << last_.angle_deg
        << " degrees, scaled " << last_.scale << "), more than the " << follow_px_
        << " px followed (--view-follow)";
  } else {
    why << "the parts of the frame outside the spaces match " << reference_name_
        << " nowhere within " << static_cast<int>(view_structure::reach_px)
        << " px: their edges agree " << last_.likeness << " at best, only " << last_.distinctness
        << " times better than elsewhere (a fixed view stands out "
        << view_structure::fewest_distinct << " times or more), and " << last_.inliers
        << " corner features match (at least " << view_reference::fewest_inliers << " wanted)";
  }
  why << ". If the camera was moved for good, draw the map again on a frame of the new view "
         "(parking_map_editor saves it as the reference beside the map); if this view cannot be "
         "matched, turn the check off with --view-check 0";
  return why.str();
}
