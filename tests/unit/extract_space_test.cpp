#include "parking/extract_space.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <vector>

#include "demo_lot/scene.h"
#include "fixtures.h"
#include "parking/parking_map.h"
#include "parking/space_patches.h"

namespace {

// A frame whose every pixel differs from its neighbours, so any shift,
// blend or turn shows.
cv::Mat textured_frame() {
  cv::Mat frame(300, 400, CV_8UC1);
  cv::RNG rng(7);
  rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
  return frame;
}

// All records the same quadrilateral, so every patch must be alike.
std::vector<space> spaces_of(std::vector<int> corners) {
  space s{};
  std::copy(corners.begin(), corners.end(), s.corners);
  return std::vector<space>(spaces_num, s);
}

bool same(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

TEST(ExtractSpace, AnAxisAligned80SquareIsCopiedPixelForPixel) {
  const cv::Mat frame = textured_frame();
  const cv::Mat before = frame.clone();
  auto spaces = spaces_of({30, 50, 110, 50, 110, 130, 30, 130});
  std::vector<cv::Mat> patches;
  extract_space(spaces.data(), frame, patches);

  ASSERT_EQ(patches.size(), static_cast<std::size_t>(spaces_num));
  EXPECT_TRUE(same(patches[0], frame(cv::Rect(30, 50, 80, 80))));
  EXPECT_TRUE(same(patches[spaces_num - 1], frame(cv::Rect(30, 50, 80, 80))));
  EXPECT_NE(patches[0].data, patches[1].data) << "patches must not share pixels";
  EXPECT_TRUE(same(frame, before)) << "the frame must not change";
}

TEST(ExtractSpace, CornerOrderDecidesTheOrientation) {
  const cv::Mat frame = textured_frame();
  std::vector<cv::Mat> reference;
  auto upright = spaces_of({30, 50, 110, 50, 110, 130, 30, 130});
  extract_space(upright.data(), frame, reference);
  const cv::Mat block = reference[0];

  cv::Mat transposed, clockwise, counter, half;
  cv::transpose(block, transposed);
  cv::rotate(block, clockwise, cv::ROTATE_90_CLOCKWISE);
  cv::rotate(block, counter, cv::ROTATE_90_COUNTERCLOCKWISE);
  cv::rotate(block, half, cv::ROTATE_180);
  const std::vector<std::pair<std::vector<int>, cv::Mat>> cases = {
      // Counter-clockwise from the top-left: mirrored about the main diagonal.
      {{30, 50, 30, 130, 110, 130, 110, 50}, transposed},
      // Clockwise from the bottom-left: the patch turns a quarter clockwise.
      {{30, 130, 30, 50, 110, 50, 110, 130}, clockwise},
      {{110, 130, 30, 130, 30, 50, 110, 50}, half},
      {{110, 50, 110, 130, 30, 130, 30, 50}, counter},
  };
  for (const auto& [corners, expected] : cases) {
    auto spaces = spaces_of(corners);
    std::vector<cv::Mat> patches;
    extract_space(spaces.data(), frame, patches);
    // Turned listings map corner 1 to pixel (0,0) but the outer edge (80) to
    // the opposite side, so they match the block shifted by at most a pixel.
    double best = 1e9;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        best = std::min(best, cv::norm(patches[0](cv::Rect(1 + dx, 1 + dy, 78, 78)),
                                       expected(cv::Rect(1, 1, 78, 78)), cv::NORM_INF));
      }
    }
    EXPECT_EQ(best, 0) << "corners " << corners[0] << "," << corners[1];
  }
}

TEST(ExtractSpace, AWideSpaceIsSqueezedKeepingItsOrientation) {
  // Left half dark, right half bright: squeezed, the patch keeps that split.
  cv::Mat frame(200, 300, CV_8UC1, cv::Scalar(20));
  frame(cv::Rect(100, 0, 200, 200)).setTo(230);
  auto spaces = spaces_of({20, 40, 180, 40, 180, 120, 20, 120});
  std::vector<cv::Mat> patches;
  extract_space(spaces.data(), frame, patches);
  const cv::Mat& p = patches[0];
  EXPECT_EQ(p.at<uchar>(40, 10), 20);
  EXPECT_EQ(p.at<uchar>(40, 70), 230);
  EXPECT_EQ(p.at<uchar>(40, 38), 20);  // the edge at x=100 lands at patch column 40
  EXPECT_EQ(p.at<uchar>(40, 41), 230);
}

TEST(ExtractSpace, OutsideTheFrameReadsZeroAndExistingEntriesStay) {
  cv::Mat frame(100, 100, CV_8UC1, cv::Scalar(200));
  auto spaces = spaces_of({60, 10, 140, 10, 140, 90, 60, 90});  // half beyond the right edge
  std::vector<cv::Mat> patches = {cv::Mat(3, 3, CV_8UC1, cv::Scalar(9))};
  extract_space(spaces.data(), frame, patches);
  ASSERT_EQ(patches.size(), static_cast<std::size_t>(spaces_num) + 1);
  EXPECT_EQ(patches[0].rows, 3);
  EXPECT_EQ(patches[1].at<uchar>(40, 20), 200);
  EXPECT_EQ(patches[1].at<uchar>(40, 60), 0);
  EXPECT_EQ(patches[1].size(), space_size);
}

}  // namespace

namespace {

// The frame loop's patches come from coordinate maps made once per space;
// they must be the very pixels of a warp fitted and made on the spot, on
// the demo lot and on a real camera's frames (which skip cleanly without
// the PKLot data), spaces reaching past the frame's edge included.
TEST(SpacePatches, TheMapsGiveTheVeryPixelsOfTheWarp) {
  struct frame_and_map {
    cv::Mat gray;
    std::vector<space> spaces;
  };
  std::vector<frame_and_map> cases;
  demo_time_lapse lapse(5, 60);
  std::vector<space> demo = demo_spaces();
  demo.push_back(demo.front());
  for (int k = 0; k < 8; k += 2) demo.back().corners[k] -= 200;  // partly off the frame
  cases.push_back({gray_frame(lapse.frame(30).image), demo});
  const std::filesystem::path pklot = std::filesystem::path(PKLOT_DIR) / "eval";
  if (std::filesystem::exists(pklot / "test_images.txt")) {
    const std::vector<space> spaces =
        load_parking_spaces((pklot / "parking_map.txt").string().c_str(), 100);
    std::ifstream frames(pklot / "test_images.txt");
    std::string name;
    for (int n = 0; n < 3 && frames >> name; ++n) {
      cases.push_back({cv::imread((pklot / name).string(), cv::IMREAD_GRAYSCALE), spaces});
    }
  } else {
    std::cout << "no PKLot data at " << pklot << ": the demo lot only" << std::endl;
  }
  for (const frame_and_map& c : cases) {
    ASSERT_FALSE(c.gray.empty());
    const space_warps warps = fit_space_warps(c.spaces.data(), static_cast<int>(c.spaces.size()));
    const std::vector<cv::Mat> patches = warp_spaces(c.gray, warps);
    for (std::size_t i = 0; i < c.spaces.size(); ++i) {
      const cv::Mat direct = warp_space(c.gray, fit_space_warp(c.spaces[i]));
      EXPECT_EQ(cv::countNonZero(patches[i] != direct), 0) << "space " << i + 1;
    }
  }
}

}  // namespace
