/*
 * Painting helpers that work on BGR pictures and on four-cornered ground outlines. Randomness
 * comes from the caller's generator, so adding or reordering draws changes whatever the caller
 * draws next. Outlines from car_footprint have the corner order shrink relies on, and fill_hull
 * fills them once they are turned into pixels.
 */
#include "demo_lot/paint.h"

#include <cmath>
#include <opencv2/imgproc.hpp>

cv::Mat smooth_noise(cv::RNG& rng, cv::Size size, int cells, double sigma) {
  // Columns follow the picture's shape: 8 cells for 860 by 660 give 8 * 860 / 660 + 1 = 11. The
  // extra one keeps a narrow picture from getting none.
  cv::Mat small(cells, cells * size.width / size.height + 1, CV_32F);
  rng.fill(small, cv::RNG::NORMAL, 0, sigma);
  cv::Mat big;
  cv::resize(small, big, size, 0, 0, cv::INTER_CUBIC);
  return big;
}

cv::Scalar random_car_colour(cv::RNG& rng, const cv::Scalar& ground) {
  const double pick = rng.uniform(0.0, 1.0);
  if (pick < 0.18) return cv::Scalar::all(rng.uniform(18, 40));          // black
  if (pick < 0.30) return cv::Scalar::all(rng.uniform(50, 80));          // dark grey
  if (pick < 0.42) return ground + cv::Scalar::all(rng.uniform(-8, 8));  // ground grey
  if (pick < 0.58) return cv::Scalar::all(rng.uniform(150, 190));        // silver
  if (pick < 0.74) return cv::Scalar::all(rng.uniform(205, 240));        // white
  const cv::Scalar hues[] = {{40, 40, 170},   {150, 70, 30},  {90, 40, 20}, {50, 110, 40},
                             {120, 170, 200}, {30, 160, 210}, {60, 30, 110}};
  const cv::Scalar base = hues[rng.uniform(0, 7)];
  // The brightest component is 210, so even at 1.2 it reaches 252 and stays within 8 bits.
  return base * rng.uniform(0.7, 1.2);
}

void darken(cv::Mat& image, const cv::Mat& mask, double strength) {
  cv::Mat f;
  image.convertTo(f, CV_32FC3);
  // With strength 0.6, a value of 200 falls to 80 where the mask is 1 and to 140 where it is 0.5.
  // The mask must have the image's size.
  cv::Mat keep = 1.0 - mask * strength;
  cv::Mat keep3;
  cv::merge(std::vector<cv::Mat>{keep, keep, keep}, keep3);
  cv::multiply(f, keep3, f);
  f.convertTo(image, CV_8UC3);
}

void fill_hull(cv::Mat& image, std::vector<cv::Point> points, const cv::Scalar& colour) {
  std::vector<cv::Point> hull;
  // The hull makes the order of points irrelevant, so callers can join two outlines, and gives
  // fillConvexPoly the convex shape it needs.
  cv::convexHull(points, hull);
  cv::fillConvexPoly(image, hull, colour, cv::LINE_AA);
}

std::vector<cv::Point2d> shrink(const std::vector<cv::Point2d>& quad, double along, double across,
                                double shift) {
  const cv::Point2d centre = (quad[0] + quad[1] + quad[2] + quad[3]) * 0.25;
  const cv::Point2d axis_along = (quad[3] - quad[0]) * 0.5;
  const cv::Point2d axis_across = (quad[1] - quad[0]) * 0.5;
  std::vector<cv::Point2d> out;
  for (const auto& s :
       {cv::Point2d(-1, -1), cv::Point2d(1, -1), cv::Point2d(1, 1), cv::Point2d(-1, 1)}) {
    // The shift is added after scaling: `along` 0.6 and `shift` 0.05 span -0.55 to 0.65
    // half-lengths, or -1.1 to 1.3 m on a 4 m car.
    out.push_back(centre + axis_across * (s.x * across) + axis_along * (s.y * along + shift));
  }
  return out;
}

std::vector<cv::Point2d> car_footprint(cv::Point2d centre, double width, double length,
                                       double angle) {
  std::vector<cv::Point2d> corners;
  for (const auto& k :
       {cv::Point2d(-1, -1), cv::Point2d(1, -1), cv::Point2d(1, 1), cv::Point2d(-1, 1)}) {
    const double x = k.x * width / 2, y = k.y * length / 2;
    corners.push_back(centre + cv::Point2d(x * std::cos(angle) - y * std::sin(angle),
                                           x * std::sin(angle) + y * std::cos(angle)));
  }
  return corners;
}

cv::Scalar leaf_green(int which, double brightness) {
  static const cv::Scalar greens[] = {{45, 120, 70}, {60, 140, 120}, {40, 95, 60}, {70, 120, 110}};
  // `which` must be 0 to 3; it is not checked.
  return greens[which] * brightness;
}
