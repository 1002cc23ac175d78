/*
 * Cuts a parking space out of an image in two steps: a homography from its four corners to the
 * patch rectangle, then a perspective warp through it. The fit depends on the corners alone, so
 * one warp serves many frames as long as the space stays put.
 */
#include "parking/extract_space.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

const cv::Size space_size(80, 80);

cv::Mat fit_space_warp(const space& s) {
  const std::int32_t* c = s.corners;
  const cv::Mat source = (cv::Mat_<float>(4, 2) << c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
  // The full width and height, not the last pixel's index: corner 3 lands
  // on the patch's outer bottom-right edge.
  const auto w = static_cast<float>(space_size.width);
  const auto h = static_cast<float>(space_size.height);
  // Rows pair with the source's rows: corners 1 to 4 go to (0,0), (80,0), (80,80) and (0,80).
  const cv::Mat destination = (cv::Mat_<float>(4, 2) << 0, 0, w, 0, w, h, 0, h);
  return cv::findHomography(source, destination);
}

cv::Mat warp_space(const cv::Mat& image, const cv::Mat& warp) {
  cv::Mat patch(space_size, CV_8UC1);
  cv::warpPerspective(image, patch, warp, space_size, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                      cv::Scalar::all(0));
  return patch;
}

cv::Mat extract_one_space(const space& s, const cv::Mat& image) {
  return warp_space(image, fit_space_warp(s));
}

void extract_space(space* spaces, cv::Mat image, std::vector<cv::Mat>& patches) {
  // The caller's array must hold at least `spaces_num` records.
  for (int i = 0; i < spaces_num; ++i) patches.push_back(extract_one_space(spaces[i], image));
}
