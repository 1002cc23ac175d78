#include "parking/space_disc.h"

#include <opencv2/imgproc.hpp>

cv::Point disc_centre(const space& s) {
  const int lift = 25;
  const std::int32_t* c = s.corners;
  // Integer division truncates toward zero, as the centre is defined.
  return {(c[0] + c[4]) / 2, (c[1] + c[5]) / 2 - lift};
}

void draw_disc(cv::Mat& image, const space& s, const cv::Scalar& colour) {
  const int radius = 12;
  cv::circle(image, disc_centre(s), radius, colour, cv::FILLED, cv::LINE_8, 0);
}
