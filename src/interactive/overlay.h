// Marking each space's label on a colour frame: a filled red disc on an
// occupied space, a green one on a free space.
#pragma once

#include <opencv2/core.hpp>

#include "parking/space.h"
#include "parking/space_disc.h"

// Draws one disc per record, in record order, 25 pixels above the midpoint
// of the diagonal from corner 1 to corner 3.
void draw_detection(space* spaces, cv::Mat& image);
