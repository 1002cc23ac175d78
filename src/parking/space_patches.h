// The road from a camera frame to one gray patch per parking space, used by
// every program and tool: the frame goes to gray first, then each space is
// warped onto an upright patch of `space_size`.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "parking/space.h"

// One fitted perspective warp per space, frame to patch. The map is fixed
// for a run, so the fits are made once instead of on every frame; the
// patches are the same pixels as extract_space's.
using space_warps = std::vector<cv::Mat>;

space_warps fit_space_warps(const space* spaces, int count);

// A colour (BGR) or gray frame as the 8-bit gray image the patches come from.
cv::Mat gray_frame(const cv::Mat& frame);

// Warps a gray frame onto one patch per space, in map order.
std::vector<cv::Mat> warp_spaces(const cv::Mat& gray, const space_warps& warps);

// The whole road for one frame: gray, then one patch per space.
std::vector<cv::Mat> frame_patches(const cv::Mat& frame, const space_warps& warps);
