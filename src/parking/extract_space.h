// Cutting every parking space out of a frame as an upright, fixed-size patch.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "parking/space.h"

// Size of every space patch: 80 x 80 pixels.
extern const cv::Size space_size;

// The per-call form, fitting every warp again; programs and tools take the
// road of space_patches.h, which fits them once and gives the same pixels.
// Warps the quadrilateral of each of the `spaces_num` records onto a patch of
// `space_size`, corner 1 to the patch's top-left and on clockwise, and appends
// the patches to `patches` in record order. Pixels outside the frame read 0.
void extract_space(space* spaces, cv::Mat image, std::vector<cv::Mat>& patches);

// The patch of one space, as extract_space makes it.
cv::Mat extract_one_space(const space& s, const cv::Mat& image);

// The two halves of extract_one_space: the homography from the space's
// corners to the patch's, and the warp of an image through it.
cv::Mat fit_space_warp(const space& s);
cv::Mat warp_space(const cv::Mat& image, const cv::Mat& warp);
