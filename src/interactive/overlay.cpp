/*
 * Draws spaces_num discs, with colours in OpenCV's blue, green, red order; a nonzero occupied
 * gives red.
 */
#include "interactive/overlay.h"

void draw_detection(space* spaces, cv::Mat& image) {
  const cv::Scalar red(0, 0, 255, 0);
  const cv::Scalar green(0, 255, 0, 0);
  for (int i = 0; i < spaces_num; ++i) {
    draw_disc(image, spaces[i], spaces[i].occupied != 0 ? red : green);
  }
}
