// The one road from a camera frame to the network: the spaces' gray patches
// and, made from them, the network inputs. Programs, tools and the demo lot
// all take it, so what the network is trained on is what it later sees.
#pragma once

#include <vector>

#include "classifier/network.h"
#include "parking/space_patches.h"

struct frame_inputs {
  std::vector<cv::Mat> patches;                     // 80 x 80 gray, map order
  std::vector<dlib::matrix<unsigned char>> inputs;  // 40 x 40, one per patch
};

// `frame` is a colour (BGR) or gray camera frame.
frame_inputs make_frame_inputs(const cv::Mat& frame, const space_warps& warps);
