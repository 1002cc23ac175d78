// One space's patch warped and halved in a single pass: the very pixels of
// cv::remap with the space's maps followed by cv::resize to half the patch
// side (INTER_LINEAR, which at exactly half is the rounded mean of each 2 x 2
// block), without writing the full patch in between.
#pragma once

#include <opencv2/core.hpp>

#include "parking/space_patches.h"

// `half`: space_size / 2, CV_8UC1; it is written in place, so it may wrap
// memory the caller owns. `gray` is the 8-bit gray frame.
void warp_space_halved(const cv::Mat& gray, const space_warp& warp, cv::Mat& half);

// The portable form of the same, pixel for pixel; warp_space_halved takes it
// where the processor lacks AVX2 or the space reaches the frame's edge. Open
// so that the tests can hold the two against each other.
void warp_space_halved_portable(const cv::Mat& gray, const space_warp& warp, cv::Mat& half);
