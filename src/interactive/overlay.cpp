#include "interactive/overlay.h"

#include <opencv2/imgproc.hpp>

void draw_detection(space* spaces, cv::Mat& image) {
  const int radius = 12;
  const int lift = 25;
  const cv::Scalar red(0, 0, 255, 0);
  const cv::Scalar green(0, 255, 0, 0);
  for (int i = 0; i < spaces_num; ++i) {
    const std::int32_t* c = spaces[i].corners;
    // Integer division truncates toward zero, as the centre is defined.
    const cv::Point centre((c[0] + c[4]) / 2, (c[1] + c[5]) / 2 - lift);
    cv::circle(image, centre, radius, spaces[i].occupied != 0 ? red : green, cv::FILLED, cv::LINE_8,
               0);
  }
}
