// The road from a camera frame to one gray patch per parking space, used by
// every program and tool: the frame goes to gray first, then each space is
// warped onto an upright patch of `space_size`.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "parking/space.h"

// One space's warp, frame to patch: the fitted perspective and, made from
// it once, the fixed-point coordinate maps that cv::warpPerspective would
// make on every call, so that cv::remap gives the same pixels as
// extract_space's at half the cost.
struct space_warp {
  cv::Mat homography;
  cv::Mat map_xy, map_fraction;  // CV_16SC2 and CV_16UC1, as cv::remap takes them
  cv::Rect reach;                // the frame pixels the maps read, neighbours included
};

// One per space. The map is fixed for a run, so the fits are made once
// instead of on every frame.
using space_warps = std::vector<space_warp>;

space_warps fit_space_warps(const space* spaces, int count);

// A colour (BGR) or gray frame as the 8-bit gray image the patches come from.
cv::Mat gray_frame(const cv::Mat& frame);

// Warps a gray frame onto one patch per space, in map order.
std::vector<cv::Mat> warp_spaces(const cv::Mat& gray, const space_warps& warps);

// The whole road for one frame: gray, then one patch per space.
std::vector<cv::Mat> frame_patches(const cv::Mat& frame, const space_warps& warps);
