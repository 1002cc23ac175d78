/*
 * Cuts a frame into one gray patch per space by looking up precomputed coordinates.
 * fit_space_warps runs first and once per map: it fits each space's perspective and has make_maps
 * turn it into fixed-point maps. After that, frame_patches takes any number of frames through
 * gray_frame and warp_spaces, which only read the warps. Patches come out in the order of the
 * spaces given to the fit.
 */
#include "parking/space_patches.h"

#include <algorithm>
#include <climits>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "parking/extract_space.h"

namespace {

// The coordinates cv::warpPerspective computes for a patch, in its order of
// operations (OpenCV 4's, rows in blocks of 16 and columns of 64, in
// double), so that each rounds as there: a patch made with the maps is the
// very patch warpPerspective makes, which the tests check.
void make_maps(space_warp& w) {
  // Inverted because the maps answer, for a patch pixel, where in the frame to read. The elements
  // are read as doubles, so the homography must be CV_64F.
  const cv::Mat inverse = w.homography.inv();
  const double* M = inverse.ptr<double>();
  const int rows = space_size.height, cols = space_size.width;
  const int block_rows = std::min(16, rows), block_cols = std::min(64, cols);
  w.map_xy.create(space_size, CV_16SC2);
  w.map_fraction.create(space_size, CV_16UC1);
  // saturate_cast from double to int only rounds, so the limits are applied beforehand.
  const auto clamped = [](double v) {
    return cv::saturate_cast<int>(
        std::max(static_cast<double>(INT_MIN), std::min(static_cast<double>(INT_MAX), v)));
  };
  for (int y = 0; y < rows; y += block_rows) {
    for (int x = 0; x < cols; x += block_cols) {
      for (int y1 = 0; y1 < std::min(block_rows, rows - y); ++y1) {
        const double X0 = M[0] * x + M[1] * (y + y1) + M[2];
        const double Y0 = M[3] * x + M[4] * (y + y1) + M[5];
        const double W0 = M[6] * x + M[7] * (y + y1) + M[8];
        auto* xy = w.map_xy.ptr<cv::Vec2s>(y + y1) + x;
        auto* fraction = w.map_fraction.ptr<unsigned short>(y + y1) + x;
        for (int x1 = 0; x1 < std::min(block_cols, cols - x); ++x1) {
          double W = W0 + M[6] * x1;
          // Scales to 1/32 pixel steps, INTER_TAB_SIZE being 32. A zero divisor sends the sample
          // to (0,0) instead of dividing.
          W = W != 0 ? cv::INTER_TAB_SIZE / W : 0;
          const int X = clamped((X0 + M[0] * x1) * W);
          const int Y = clamped((Y0 + M[3] * x1) * W);
          xy[x1] = cv::Vec2s(cv::saturate_cast<short>(X >> cv::INTER_BITS),
                             cv::saturate_cast<short>(Y >> cv::INTER_BITS));
          // The low five bits of each coordinate are packed as y * 32 + x. An x of 10.5 is 336,
          // giving pixel 10 and fraction 16; with a y fraction of 8 the entry is 8 * 32 + 16 =
          // 272.
          fraction[x1] = static_cast<unsigned short>(
              (Y & (cv::INTER_TAB_SIZE - 1)) * cv::INTER_TAB_SIZE + (X & (cv::INTER_TAB_SIZE - 1)));
        }
      }
    }
  }
  // Each sample reads its pixel and the neighbours right and below.
  cv::Mat along[2];
  cv::split(w.map_xy, along);
  double left, right, top, bottom;
  cv::minMaxLoc(along[0], &left, &right);
  cv::minMaxLoc(along[1], &top, &bottom);
  // One of the 2 is for the neighbour, the other because a Rect's far corner is exclusive. The
  // rectangle is not clipped to a frame.
  w.reach = cv::Rect(cv::Point(static_cast<int>(left), static_cast<int>(top)),
                     cv::Point(static_cast<int>(right) + 2, static_cast<int>(bottom) + 2));
}

}  // namespace

space_warps fit_space_warps(const space* spaces, int count) {
  space_warps warps(count);
  for (int i = 0; i < count; ++i) {
    warps[i].homography = fit_space_warp(spaces[i]);
    make_maps(warps[i]);
  }
  return warps;
}

cv::Mat gray_frame(const cv::Mat& frame) {
  // Returns the same pixels, not a copy, so writing to the result would change the caller's frame.
  if (frame.channels() == 1) return frame;
  cv::Mat gray;
  cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
  return gray;
}

std::vector<cv::Mat> warp_spaces(const cv::Mat& gray, const space_warps& warps) {
  std::vector<cv::Mat> patches;
  patches.reserve(warps.size());
  for (const space_warp& warp : warps) {
    // A new Mat for each space: copies of a Mat share pixels, so a reused one would be overwritten
    // by the next remap and the stored patches would all show the last space.
    cv::Mat patch;
    cv::remap(gray, patch, warp.map_xy, warp.map_fraction, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
              cv::Scalar::all(0));
    patches.push_back(patch);
  }
  return patches;
}

std::vector<cv::Mat> frame_patches(const cv::Mat& frame, const space_warps& warps) {
  return warp_spaces(gray_frame(frame), warps);
}
