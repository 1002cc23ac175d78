// Many lots seen by many cameras, one frame of each: training data with more
// variety than a real camera or the demo's views give. Grounds and paints,
// kerbs and islands, grass, bushes and trees in and beside the spaces, their
// shadows and buildings', cameras low and high at any bearing, wide lenses,
// sun, overcast, wet ground, haze and dusk.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

#include "parking/space.h"

struct varied_frame {
  cv::Mat image;              // BGR
  std::vector<space> spaces;  // the marked spaces wholly in view and large enough to read
  std::vector<int> occupied;  // one label per entry of `spaces`
};

// The same seed gives the same frame. With `tree_rows`, that share of the
// lots have a row of trees where two rows of spaces meet head to head, their
// crowns over the spaces (the frames of the others are as without).
varied_frame render_varied_frame(std::uint64_t seed, double tree_rows = 0);
