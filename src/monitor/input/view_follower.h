// Keeps the spaces on the lot when the camera moves: now and then the view
// is compared with the reference frame; a small move is followed, the
// spaces moved with it; a large one, or no match at all, loses the view
// until it matches again. As the light turns from the reference's, fewer
// features match it, so a recent frame whose motion is known stands in as
// a second reference (a keyframe), replaced only when it too matches weakly,
// so errors do not pile up link on link.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "monitor/input/view_check.h"

class view_follower {
 public:
  // `check_s`: seconds of the source's clock between checks, 0 for never;
  // `follow_px`: the farthest a space corner may move and still be followed.
  view_follower(std::vector<space> spaces, std::string map, double check_s, double follow_px);

  struct result {
    bool lost = false;
    std::optional<view_offset> adjusted;  // the spaces moved on this frame
  };

  // `gray`: a frame that can otherwise be trusted. `now_required`: check on
  // this frame rather than when due (after the frames could not be read).
  result look(const cv::Mat& gray, double now_s, bool now_required);

  // Where the spaces are now.
  const std::vector<space>& spaces() const { return placed_; }

  // What the last check found, for whoever reports a lost view.
  const view_offset& last_check() const { return last_; }

  // A move smaller than this is noise of the match, not a move.
  static constexpr double adjust_px = 2.0;
  static constexpr double largest_scale_change = 0.05;
  // Matches at which a reference is trusted without a keyframe's help.
  static constexpr int strong_inliers = 120;

 private:
  std::vector<space> original_, placed_;
  std::string map_;
  double check_s_, follow_px_;
  std::unique_ptr<view_reference> reference_, keyframe_;
  cv::Mat keyframe_motion_;  // reference to keyframe
  cv::Mat in_use_;
  double due_s_ = 0;
  bool lost_ = false;
  view_offset last_;
};
