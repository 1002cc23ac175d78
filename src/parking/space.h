// One marked parking space as the camera sees it, and how many the lot has.
#pragma once

#include <cstdint>

struct space {
  // Four corner points, x then y each, clockwise on screen starting from the
  // corner that becomes the top-left of the space's patch.
  std::int32_t corners[8];
  // Latest label: 0 free, 1 occupied.
  std::int32_t occupied;
};

// Number of spaces in the map, of patches and prediction lines per frame.
extern const std::int32_t spaces_num;
