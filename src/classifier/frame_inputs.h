// The one road from a camera frame to the network: the spaces' gray patches
// and, made from them, the network inputs. Programs, tools and the demo lot
// all take it, so what the network is trained on is what it later sees.
#pragma once

#include <vector>

#include "classifier/net_input.h"
#include "parking/space_patches.h"

struct frame_inputs {
  std::vector<cv::Mat> patches;                     // 80 x 80 gray, map order
  std::vector<dlib::matrix<unsigned char>> inputs;  // 40 x 40, one per patch
};

// `frame` is a colour (BGR) or gray camera frame.
frame_inputs make_frame_inputs(const cv::Mat& frame, const space_warps& warps);

// The inputs alone, the very pixels of make_frame_inputs's, warped straight
// to the network's size: for readers that keep no patch, at less than half
// the cost (BENCHMARKS.md's inputs_56 rows).
std::vector<dlib::matrix<unsigned char>> make_network_inputs(const cv::Mat& frame,
                                                             const space_warps& warps);
