#include "monitor/input/view_structure.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace {

// Half size, and no wider than 640 pixels: the edges of kerbs and paint
// survive it, and the search's Fourier transforms grow faster than the
// picture (a check of a 1920 x 1080 frame took 68 ms at half size, 13 ms at
// a third with the template's transforms made once). Frames up to 1280
// wide, which the search was tuned on, keep half.
double working_scale(cv::Size frame) { return std::min(0.5, 640.0 / frame.width); }

cv::Mat small_gray(const cv::Mat& gray, double scale) {
  cv::Mat small;
  cv::resize(gray, small, cv::Size(), scale, scale, cv::INTER_AREA);
  return small;
}

// Each pixel's edge direction as (cos², √2 cos sin, sin²), so that the
// channels' products sum to cos² of the angle between two edges whatever
// their sign; weighted by how clear the edge is against the frame's own
// contrast, so a dim frame counts as much as a bright one.
cv::Mat edge_directions(const cv::Mat& small) {
  cv::Mat smooth, gx, gy;
  cv::GaussianBlur(small, smooth, cv::Size(3, 3), 0);
  cv::Sobel(smooth, gx, CV_32F, 1, 0);
  cv::Sobel(smooth, gy, CV_32F, 0, 1);
  // Two passes over the gradients instead of a matrix for every term: those
  // took a sixth of a 1080p frame's search, timed alone on one thread.
  double energy = 0;
  for (int y = 0; y < gx.rows; ++y) {
    const float *x_row = gx.ptr<float>(y), *y_row = gy.ptr<float>(y);
    float row_energy = 0;
    for (int x = 0; x < gx.cols; ++x) row_energy += x_row[x] * x_row[x] + y_row[x] * y_row[x];
    energy += row_energy;
  }
  const float lift = static_cast<float>(0.5 * energy / std::max<double>(gx.total(), 1) + 1e-6);
  const float root_two = static_cast<float>(std::sqrt(2.0));
  cv::Mat out(gx.size(), CV_32FC3);
  for (int y = 0; y < gx.rows; ++y) {
    const float *x_row = gx.ptr<float>(y), *y_row = gy.ptr<float>(y);
    cv::Vec3f* o = out.ptr<cv::Vec3f>(y);
    for (int x = 0; x < gx.cols; ++x) {
      const float xx = x_row[x] * x_row[x], yy = y_row[x] * y_row[x];
      const float per_weight = 1.0f / (xx + yy + lift);
      o[x] =
          cv::Vec3f(xx * per_weight, root_two * x_row[x] * y_row[x] * per_weight, yy * per_weight);
    }
  }
  return out;
}

// The peak's place between pixels, from a parabola through its neighbours.
double between(float before, float at, float after) {
  const double curve = before - 2.0 * at + after;
  return curve < 0 ? 0.5 * (before - after) / curve : 0;
}

}  // namespace

bool structure_match::found() const { return distinctness >= view_structure::fewest_distinct; }

view_structure::view_structure(const cv::Mat& reference_gray, const cv::Mat& mask)
    : size_(reference_gray.size()),
      scale_(working_scale(size_)),
      reach_(static_cast<int>(reach_px * scale_)) {
  const cv::Mat directions = edge_directions(small_gray(reference_gray, scale_));
  const cv::Rect inner(reach_, reach_, directions.cols - 2 * reach_, directions.rows - 2 * reach_);
  cv::Mat templ = directions(inner).clone();
  cv::Mat small_mask;
  cv::resize(mask, small_mask, directions.size(), 0, 0, cv::INTER_NEAREST);
  templ.setTo(cv::Scalar::all(0), small_mask(inner) == 0);
  correlation_.emplace(templ, directions.size());
}

structure_match view_structure::search(const cv::Mat& gray, const cv::Mat& placement) const {
  structure_match match;
  if (gray.size() != size_) return match;
  cv::Mat small = small_gray(gray, scale_);
  if (cv::norm(placement, cv::Mat::eye(2, 3, CV_64F), cv::NORM_INF) > 1e-9) {
    cv::Mat back = placement.clone();
    cv::Mat shift = back.col(2);
    shift *= scale_;
    cv::warpAffine(small, small, back, small.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_REPLICATE);
  }
  const cv::Mat scores = correlation_->scores(edge_directions(small));
  double best = 0;
  cv::Point at;
  cv::minMaxLoc(scores, nullptr, &best, nullptr, &at);
  // The runner-up away from the peak's own slopes.
  cv::Mat elsewhere = scores.clone();
  cv::circle(elsewhere, at, 3, cv::Scalar(-1), cv::FILLED);
  double second = 0;
  cv::minMaxLoc(elsewhere, nullptr, &second);
  match.likeness = best;
  match.distinctness = second > 0 ? best / second : (best > 0 ? 1e3 : 0);
  // A peak on the search's edge may be the slope of one beyond it.
  const bool inside = at.x > 0 && at.y > 0 && at.x < scores.cols - 1 && at.y < scores.rows - 1;
  if (!inside) {
    match.distinctness = std::min(match.distinctness, 1.0);
    return match;
  }
  const double x = at.x + between(scores.at<float>(at.y, at.x - 1), scores.at<float>(at),
                                  scores.at<float>(at.y, at.x + 1));
  const double y = at.y + between(scores.at<float>(at.y - 1, at.x), scores.at<float>(at),
                                  scores.at<float>(at.y + 1, at.x));
  match.shift = cv::Point2d((x - reach_) / scale_, (y - reach_) / scale_);
  return match;
}
