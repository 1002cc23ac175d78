// The disc that marks a space's state on a frame, for every program that
// draws one (the labelled run, the monitor's pictures, the label tool).
// Plain OpenCV drawing: nothing here needs a display.
#pragma once

#include <opencv2/core.hpp>

#include "parking/space.h"

// Where a space's disc goes: 25 pixels above the midpoint of the diagonal
// from corner 1 to corner 3.
cv::Point disc_centre(const space& s);

// The disc of one space in any colour.
void draw_disc(cv::Mat& image, const space& s, const cv::Scalar& colour);
