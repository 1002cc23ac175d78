#include "parking/space_patches.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "parking/extract_space.h"

space_warps fit_space_warps(const space* spaces, int count) {
  space_warps warps;
  for (int i = 0; i < count; ++i) warps.push_back(fit_space_warp(spaces[i]));
  return warps;
}

cv::Mat gray_frame(const cv::Mat& frame) {
  if (frame.channels() == 1) return frame;
  cv::Mat gray;
  cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
  return gray;
}

std::vector<cv::Mat> warp_spaces(const cv::Mat& gray, const space_warps& warps) {
  std::vector<cv::Mat> patches;
  patches.reserve(warps.size());
  for (const cv::Mat& warp : warps) patches.push_back(warp_space(gray, warp));
  return patches;
}

std::vector<cv::Mat> frame_patches(const cv::Mat& frame, const space_warps& warps) {
  return warp_spaces(gray_frame(frame), warps);
}
