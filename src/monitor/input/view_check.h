// Whether the camera still sees the lot as it did when the map was drawn:
// features of the static parts of the view (everything but the spaces,
// where cars come and go) matched against a reference frame.
#pragma once

#include <future>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <optional>
#include <vector>

#include "monitor/input/view_structure.h"
#include "parking/space.h"

struct view_offset {
  bool matched = false;
  cv::Mat affine;  // 2 x 3, reference to now (rotation, scale, shift)
  int inliers = 0;
  double dx = 0, dy = 0;  // how far the map's centre moved, pixels
  double angle_deg = 0;
  double scale = 1;
  double largest_px = 0;  // the farthest any space corner moved
  // The edge structure's evidence (see view_structure): how alike, and how
  // far above the next best place.
  double likeness = 0, distinctness = 0;
};

class view_reference {
 public:
  // `reference`: the frame the map was drawn on (any size: it is scaled to
  // `frame_size`). Without `structure`, only `locate` answers (a keyframe).
  view_reference(const cv::Mat& reference, const std::vector<space>& spaces, cv::Size frame_size,
                 bool structure = true);

  // Whether the structure's making, a search thrown away among it, is done.
  bool made() const;

  // Where the corner features place the frame (rotation and scale too);
  // they match well only in light like the reference's.
  view_offset locate(const cv::Mat& gray) const;

  // Where the edge structure places the frame, searched around
  // `placement`: a shift only, but in any light.
  view_offset align(const cv::Mat& gray, const cv::Mat& placement) const;

  // Matches that agree on one motion below this and the view is not found.
  static constexpr int fewest_inliers = 25;

 private:
  std::vector<space> spaces_;
  // The static parts as a mask of the frame's size, drawn when a search
  // needs it rather than kept (2 MB at 1080p, for a few uses in a day).
  cv::Size size_;
  cv::Mat mask() const;
  cv::Ptr<cv::ORB> orb_;
  // A reference with a structure finds its features with it, on its thread,
  // then lets its picture go (2 MB at 1080p, which a fixed camera's view,
  // settled by the structure alone, would keep for nothing); a keyframe
  // finds them when first asked for, since finding them costs a whole
  // frame's time.
  cv::Mat gray_;
  void find_features() const;
  mutable std::once_flag found_;
  mutable std::vector<cv::KeyPoint> keys_;
  mutable cv::Mat descriptors_;
  std::optional<view_structure> structure_;
  // The structure is made on a thread of its own, so the frame the
  // reference is taken from does not wait for it; the first search does.
  // Last, so that it is waited for before what it makes goes.
  std::shared_future<void> made_;
};

// Fills the figures of `offset` (all but `matched` and `inliers`) from its
// affine.
void measure_offset(view_offset& offset, const std::vector<space>& spaces);

// First `first` (reference to a frame), then `then` (that frame to now).
cv::Mat chain_motions(const cv::Mat& first, const cv::Mat& then);

// The spaces as the moved camera sees them.
std::vector<space> moved_spaces(const std::vector<space>& spaces, const cv::Mat& affine);

// The largest distance between where two motions put the spaces' corners.
double corner_distance(const std::vector<space>& spaces, const cv::Mat& a, const cv::Mat& b);
