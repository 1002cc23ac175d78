// Where the static parts of the view lie against the reference's, judged by
// the directions of their edges alone: light, weather and shadows change how
// bright an edge is and even which side is darker, rarely which way it runs.
// A dense search over shifts, for frames whose corner features no longer
// match the reference's (another hour, another season).
#pragma once

#include <opencv2/core.hpp>
#include <optional>

#include "monitor/input/normed_correlation.h"

struct structure_match {
  cv::Point2d shift;        // reference to the frame, full-size pixels
  double likeness = 0;      // the correlation of edge directions at `shift`, up to 1
  double distinctness = 0;  // `likeness` over the best elsewhere in the search
  bool found() const;
};

class view_structure {
 public:
  // `mask`: where the static parts are, at the reference's size.
  view_structure(const cv::Mat& reference_gray, const cv::Mat& mask);

  // The best shift of `gray` (a frame of the reference's size) once brought
  // back through `placement` (reference to frame, 2 x 3).
  structure_match search(const cv::Mat& gray, const cv::Mat& placement) const;

  // How far the search reaches from the placement.
  static constexpr double reach_px = 48;
  // The same view, hours or months apart, stands out at least 1.4 times
  // above the next best shift (PKLot's camera over two months); another
  // view, or one turned a degree, at most 1.15.
  static constexpr double fewest_distinct = 1.25;

 private:
  std::optional<normed_correlation> correlation_;  // the reference's static edges
  cv::Size size_;
  double scale_;  // of the frame, for the search
  int reach_;     // at that scale
};
