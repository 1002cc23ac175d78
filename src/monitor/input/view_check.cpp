#include "monitor/input/view_check.h"

#include <chrono>
#include <cmath>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "parking/parking_map.h"
#include "parking/space_patches.h"

namespace {

std::vector<cv::Point2f> all_corners(const std::vector<space>& spaces) {
  std::vector<cv::Point2f> points;
  points.reserve(spaces.size() * 4);
  for (const space& s : spaces) {
    for (const cv::Point& corner : corners_of(s)) points.emplace_back(corner);
  }
  return points;
}

std::vector<cv::Point2f> moved(const std::vector<cv::Point2f>& points, const cv::Mat& affine) {
  std::vector<cv::Point2f> out;
  cv::transform(points, out, affine);
  return out;
}

// Cars come and go inside the spaces; only what lies outside them is
// matched. The painted lines on their edges stay in: they are the lot's
// best landmarks, and RANSAC drops a car that stands over one.
cv::Mat static_parts(const std::vector<space>& spaces, cv::Size size) {
  cv::Mat mask(size, CV_8U, cv::Scalar(255));
  for (const space& s : spaces) {
    cv::fillConvexPoly(mask, corners_of(s), cv::Scalar(0));
  }
  return mask;
}

// Local contrast evened out, so the same corners are found from morning to
// dusk; the blur keeps sensor noise from making corners of its own.
cv::Mat for_features(const cv::Mat& gray) {
  cv::Mat out;
  cv::GaussianBlur(gray, out, cv::Size(5, 5), 0);
  cv::createCLAHE(2.0, cv::Size(8, 8))->apply(out, out);
  return out;
}

// Asphalt is low in contrast: a low FAST threshold finds its texture.
cv::Ptr<cv::ORB> make_orb() {
  const int features = 2000, edge = 31, fast_threshold = 7;
  return cv::ORB::create(features, 1.2f, 8, edge, 0, 2, cv::ORB::HARRIS_SCORE, edge,
                         fast_threshold);
}

}  // namespace

namespace {

cv::Mat at_size(const cv::Mat& reference, cv::Size frame_size) {
  cv::Mat gray = gray_frame(reference);
  if (gray.size() != frame_size) cv::resize(gray, gray, frame_size, 0, 0, cv::INTER_AREA);
  return gray;
}

}  // namespace

view_reference::view_reference(const cv::Mat& reference, const std::vector<space>& spaces,
                               cv::Size frame_size, bool structure)
    // Its own copy: the frame it came from may be written again.
    : spaces_(spaces),
      size_(frame_size),
      orb_(make_orb()),
      gray_(at_size(reference, frame_size).clone()) {
  if (structure) {
    made_ = std::async(std::launch::async, [this] {
              structure_.emplace(gray_, mask());
              // One search thrown away, so that the frame loop's first finds
              // its buffers faulted in and its code warm: the demo's first
              // check took 12 to 19 ms without, 7 ms with.
              structure_->search(gray_, cv::Mat::eye(2, 3, CV_64F));
              find_features();
              gray_.release();
            }).share();
  }
}

bool view_reference::made() const {
  return made_.valid() && made_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

cv::Mat view_reference::mask() const { return static_parts(spaces_, size_); }

void view_reference::find_features() const {
  std::call_once(
      found_, [this] { orb_->detectAndCompute(for_features(gray_), mask(), keys_, descriptors_); });
}

view_offset view_reference::align(const cv::Mat& gray, const cv::Mat& placement) const {
  view_offset offset;
  if (!made_.valid()) return offset;
  made_.get();  // rethrows what stopped the making
  const structure_match match = structure_->search(gray, placement);
  offset.likeness = match.likeness;
  offset.distinctness = match.distinctness;
  if (!match.found()) return offset;
  const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, match.shift.x, 0, 1, match.shift.y);
  offset.matched = true;
  offset.affine = chain_motions(shift, placement);
  measure_offset(offset, spaces_);
  return offset;
}

view_offset view_reference::locate(const cv::Mat& gray) const {
  if (made_.valid()) {
    made_.get();  // the features were found with the structure
  } else {
    find_features();
  }
  view_offset offset;
  std::vector<cv::KeyPoint> keys;
  cv::Mat descriptors;
  // The mask is where the static parts were; a small move keeps most of
  // them inside it.
  orb_->detectAndCompute(for_features(gray), gray.size() == size_ ? mask() : cv::Mat(), keys,
                         descriptors);
  if (descriptors_.empty() || descriptors.empty()) return offset;

  std::vector<std::vector<cv::DMatch>> pairs;
  cv::BFMatcher(cv::NORM_HAMMING).knnMatch(descriptors_, descriptors, pairs, 2);
  std::vector<cv::Point2f> from, to;
  for (const auto& pair : pairs) {
    // Lowe's ratio test: only matches clearly better than the runner-up.
    if (pair.size() == 2 && pair[0].distance < 0.8f * pair[1].distance) {
      from.push_back(keys_[pair[0].queryIdx].pt);
      to.push_back(keys[pair[0].trainIdx].pt);
    }
  }
  if (static_cast<int>(from.size()) < fewest_inliers) return offset;
  std::vector<unsigned char> inlier;
  const cv::Mat affine = cv::estimateAffinePartial2D(from, to, inlier, cv::RANSAC, 3.0);
  offset.inliers = cv::countNonZero(inlier);
  if (affine.empty() || offset.inliers < fewest_inliers) return offset;

  offset.matched = true;
  offset.affine = affine;
  measure_offset(offset, spaces_);
  return offset;
}

void measure_offset(view_offset& offset, const std::vector<space>& spaces) {
  const cv::Mat& affine = offset.affine;
  offset.angle_deg = std::atan2(affine.at<double>(1, 0), affine.at<double>(0, 0)) * 180 / CV_PI;
  offset.scale = std::hypot(affine.at<double>(0, 0), affine.at<double>(1, 0));
  const std::vector<cv::Point2f> corners = all_corners(spaces);
  const std::vector<cv::Point2f> now = moved(corners, affine);
  cv::Point2f centre_before(0, 0), centre_now(0, 0);
  offset.largest_px = 0;
  for (std::size_t i = 0; i < corners.size(); ++i) {
    centre_before += corners[i];
    centre_now += now[i];
    offset.largest_px = std::max(offset.largest_px, cv::norm(now[i] - corners[i]));
  }
  const float n = static_cast<float>(std::max<std::size_t>(corners.size(), 1));
  offset.dx = (centre_now.x - centre_before.x) / n;
  offset.dy = (centre_now.y - centre_before.y) / n;
}

cv::Mat chain_motions(const cv::Mat& first, const cv::Mat& then) {
  cv::Mat a = cv::Mat::eye(3, 3, CV_64F), b = cv::Mat::eye(3, 3, CV_64F);
  first.copyTo(a.rowRange(0, 2));
  then.copyTo(b.rowRange(0, 2));
  return cv::Mat(b * a).rowRange(0, 2).clone();
}

std::vector<space> moved_spaces(const std::vector<space>& spaces, const cv::Mat& affine) {
  const std::vector<cv::Point2f> now = moved(all_corners(spaces), affine);
  std::vector<space> out = spaces;
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (int k = 0; k < 4; ++k) {
      out[i].corners[2 * k] = static_cast<std::int32_t>(std::lround(now[4 * i + k].x));
      out[i].corners[2 * k + 1] = static_cast<std::int32_t>(std::lround(now[4 * i + k].y));
    }
  }
  return out;
}

double corner_distance(const std::vector<space>& spaces, const cv::Mat& a, const cv::Mat& b) {
  const std::vector<cv::Point2f> corners = all_corners(spaces);
  const std::vector<cv::Point2f> pa = moved(corners, a), pb = moved(corners, b);
  double largest = 0;
  for (std::size_t i = 0; i < pa.size(); ++i) largest = std::max(largest, cv::norm(pa[i] - pb[i]));
  return largest;
}
