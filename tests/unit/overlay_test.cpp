/*
 * Draws spaces onto small black images with draw_detection and reads single pixels back. The
 * pixels chosen sit on a disc's centre, on its rim and one step past it, so they fix position,
 * colour and the radius of 12 together.
 */
#include "interactive/overlay.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const cv::Vec3b red(0, 0, 255), green(0, 255, 0), black(0, 0, 0);

// Every space far off the image except the ones a case sets.
std::vector<space> offscreen_spaces() {
  // draw_detection gets a pointer and no count, so the array is given its full length; these
  // centres fall at (-1000, -1025), far out of reach.
  return std::vector<space>(spaces_num, space{{-1000, -1000, 0, 0, -1000, -1000, 0, 0}, 0});
}

TEST(Overlay, DiscCentreAndColourFollowCornersOneAndThree) {
  auto spaces = offscreen_spaces();
  spaces[0] = {{100, 200, 0, 0, 141, 261, 0, 0}, 1};  // centre (120, 230 - 25)
  spaces[1] = {{300, 100, 0, 0, 321, 141, 0, 0}, 0};  // centre (310, 95)
  spaces[2] = {{50, 50, 0, 0, 51, 101, 0, 0}, 2};     // any non-zero label is occupied
  cv::Mat image(400, 400, CV_8UC3, cv::Scalar::all(0));
  draw_detection(spaces.data(), image);

  // at() takes the row first, so this is y 205, x 120.
  EXPECT_EQ(image.at<cv::Vec3b>(205, 120), red);
  EXPECT_EQ(image.at<cv::Vec3b>(205, 120 + 12), red);
  EXPECT_EQ(image.at<cv::Vec3b>(205, 120 + 13), black);
  EXPECT_EQ(image.at<cv::Vec3b>(205 - 12, 120), red);
  EXPECT_EQ(image.at<cv::Vec3b>(205 + 13, 120), black);
  EXPECT_EQ(image.at<cv::Vec3b>(95, 310), green);
  EXPECT_EQ(image.at<cv::Vec3b>(50, 50), red);
}

TEST(Overlay, NegativeSumsTruncateTowardZero) {
  auto spaces = offscreen_spaces();
  // x: (-10 + 3) / 2 = -3 (flooring would give -4); y: (30 + 50) / 2 - 25 = 15.
  spaces[0] = {{-10, 30, 0, 0, 3, 50, 0, 0}, 1};
  cv::Mat image(40, 40, CV_8UC3, cv::Scalar::all(0));
  draw_detection(spaces.data(), image);
  // Column 9 is the rim of a disc centred on -3; a centre of -4 would end at 8 and leave this
  // pixel black.
  EXPECT_EQ(image.at<cv::Vec3b>(15, 9), red);
  EXPECT_EQ(image.at<cv::Vec3b>(15, 10), black);
}

TEST(Overlay, DiscsAtOrBeyondTheBorderAreClipped) {
  auto spaces = offscreen_spaces();
  spaces[0] = {{0, 50, 0, 0, 0, 50, 0, 0}, 1};      // centre (0, 25) on the left edge
  spaces[1] = {{10, -40, 0, 0, 10, -40, 0, 0}, 0};  // centre (10, -65), wholly outside
  cv::Mat image(30, 30, CV_8UC3, cv::Scalar::all(0));
  EXPECT_NO_THROW(draw_detection(spaces.data(), image));
  EXPECT_EQ(image.at<cv::Vec3b>(25, 0), red);
  EXPECT_EQ(image.at<cv::Vec3b>(25, 12), red);
  EXPECT_EQ(image.at<cv::Vec3b>(25, 13), black);
  EXPECT_EQ(image.at<cv::Vec3b>(0, 10), black);
}

}  // namespace
