// Keeps the spaces on the lot when the camera moves. Now and then the view
// is placed against the reference frame, by its edge structure (which any
// light leaves alone) and by corner features (which also see a turn, in
// light like the reference's). A move within the noise of that placing is
// no move; a move, or a view found nowhere, is believed only when the next
// check finds the same. A believed small move is followed, the spaces moved
// with it; a large one, or no view, loses the view until it is found again.
// The frame of the last move stands in beside the reference (a keyframe)
// for the features, whose matches fade as the light turns.
#pragma once

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "monitor/input/view_check.h"

class view_follower {
 public:
  // `check_s`: seconds of the source's clock between checks, 0 for never;
  // `follow_px`: the farthest a space corner may move and still be followed;
  // `in_background`: each placing runs on a thread of its own and is
  // weighed on the first frame after it is done, so no frame waits for it
  // (for a live source; a recorded one is checked in step, so that what it
  // gives does not hang on the machine's speed).
  view_follower(std::vector<space> spaces, std::string map, double check_s, double follow_px,
                bool in_background = false);

  struct result {
    bool lost = false;
    std::optional<view_offset> adjusted;  // the spaces moved on this frame
  };

  // `gray`: a frame that can otherwise be trusted. `now_required`: check on
  // this frame rather than when due (after the frames could not be read).
  result look(const cv::Mat& gray, double now_s, bool now_required);

  // Where the spaces are now.
  const std::vector<space>& spaces() const { return placed_; }

  // What the last check found, for whoever reports a lost view; and how
  // many searches are done, each one's working memory, many frames' worth,
  // just let go: the reference's first, thrown away, and each check weighed.
  const view_offset& last_check() const { return last_; }
  long searches_done() const;

  // Why the view is lost, and what to do about it, in a sentence or two.
  std::string lost_reason() const;

  // A move smaller than this is no move: the placing's own noise (the
  // half-size search's step) and a fixed camera's drift over months (2.2 px
  // on PKLot's). Two checks agree when they place the spaces within it of
  // each other.
  static constexpr double adjust_px = 2.5;
  static constexpr double largest_scale_change = 0.05;
  // Matches at which a reference is trusted without a keyframe's help.
  static constexpr int strong_inliers = 120;

 private:
  bool load_reference(const cv::Mat& gray);  // whether from the map's reference image
  view_offset place(const cv::Mat& gray) const;
  // What a placing found, on the frame `gray` taken at `now_s`.
  result weigh(const view_offset& found, const cv::Mat& gray, double now_s);
  bool agrees_with_pending(const view_offset& found) const;
  void settle(const cv::Mat& gray);

  std::vector<space> original_, placed_;
  std::string map_, reference_name_;
  double check_s_, follow_px_;
  std::unique_ptr<view_reference> reference_, keyframe_;
  cv::Mat keyframe_motion_;  // reference to keyframe
  cv::Mat in_use_;
  double due_s_ = 0;
  bool lost_ = false;
  std::optional<view_offset> pending_;  // a finding waiting for the next check's word
  view_offset last_;
  long checks_weighed_ = 0;
  bool in_background_;
  cv::Mat placing_gray_;  // the frame being placed in the background, and when
  double placing_s_ = 0;
  // Last, so that it is waited for before what the placing reads goes.
  std::future<view_offset> placing_;
};
