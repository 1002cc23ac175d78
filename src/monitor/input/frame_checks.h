// The checks a picture must pass before its spaces are read: its size
// against the map, the frame itself (dark, blinded, frozen), then the view
// (moved, lost). Facts only: what was seen, and where the spaces are now.
#pragma once

#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

#include "monitor/input/conditions.h"
#include "monitor/input/frame_source.h"
#include "monitor/input/frame_watch.h"
#include "monitor/input/view_follower.h"
#include "parking/space.h"

struct frame_check_settings {
  double frozen_after_s;
  double view_check_s;  // 0: never
  double view_follow_px;
  bool live = false;  // the view is placed on a thread of its own, no frame waiting for it
};

struct frame_check {
  cv::Mat gray;  // the frame in gray, when it was there to check
  untrusted seen = untrusted::none;
  std::string why;                   // a lost source's reason, when known
  std::optional<view_offset> moved;  // the spaces moved with the view on this frame
};

class frame_checks {
 public:
  // `map` and `source` name the files in messages.
  frame_checks(const std::vector<space>& spaces, std::string map, std::string source,
               const frame_check_settings& settings);

  // `untrusted_until_now`: the last frame could not be read, so the view is
  // checked on this one rather than when due.
  frame_check check(source_frame& frame, double clock_s, bool untrusted_until_now);

  // Where the spaces are now, and what the view check last found.
  const std::vector<space>& spaces() const { return view_.spaces(); }
  const view_offset& last_view_check() const { return view_.last_check(); }
  long view_searches_done() const { return view_.searches_done(); }

 private:
  std::vector<space> spaces_;
  std::string map_, source_;
  cv::Size frame_size_;
  frame_watch watch_;
  view_follower view_;
};
