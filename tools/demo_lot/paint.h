// Small painting steps shared by the demo's scenes: smooth noise, a car's
// paint, a darkening mask, a filled outline.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

// Gaussian noise of `sigma` at `cells` cells down the picture, smoothly
// enlarged to `size` (CV_32F).
cv::Mat smooth_noise(cv::RNG& rng, cv::Size size, int cells, double sigma);

// Black, greys, silver and white as often as on a real lot, and some colours;
// some cars the grey of the ground they stand on.
cv::Scalar random_car_colour(cv::RNG& rng, const cv::Scalar& ground);

// A leaf green, one of four as trees and bushes show them, at the given
// brightness: the demo camera's trees and the varied lots' plants alike.
cv::Scalar leaf_green(int which, double brightness);

// Darkens a BGR image by `strength` where the CV_32F mask is 1.
void darken(cv::Mat& image, const cv::Mat& mask, double strength);

// A car's footprint on the ground: its four corners, across then along
// ((-1,-1), (1,-1), (1,1), (-1,1) of its half width and half length),
// turned by `angle` radians about its centre.
std::vector<cv::Point2d> car_footprint(cv::Point2d centre, double width, double length,
                                       double angle);

// A car's footprint (corners (-1,-1), (1,-1), (1,1), (-1,1) of its width and
// length) scaled by `along` and `across` about its centre and moved `shift`
// half-lengths along: the outline of its cabin or roof.
std::vector<cv::Point2d> shrink(const std::vector<cv::Point2d>& quad, double along, double across,
                                double shift);

void fill_hull(cv::Mat& image, std::vector<cv::Point> points, const cv::Scalar& colour);
