#include "parking/halved_warp.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "classifier/frame_inputs.h"
#include "demo_lot/scene.h"

namespace {

// Quadrilaterals of many sizes and slants, clockwise, scattered over a frame
// and past each of its edges, so both forms and the choice between them are
// tried: spaces well inside, touching the last row or column, partly off.
std::vector<space> scattered_spaces(cv::Size frame, int count) {
  cv::RNG rng(11);
  std::vector<space> spaces;
  for (int k = 0; k < count; ++k) {
    const int w = rng.uniform(6, 120), h = rng.uniform(6, 120);
    const int x = rng.uniform(-w / 2, frame.width - w / 2),
              y = rng.uniform(-h / 2, frame.height - h / 2);
    const auto jitter = [&] { return rng.uniform(-w / 6 - 1, w / 6 + 1); };
    space s{};
    const int corners[8] = {x + jitter(),     y + jitter(),     x + w + jitter(), y + jitter(),
                            x + w + jitter(), y + h + jitter(), x + jitter(),     y + h + jitter()};
    std::copy(corners, corners + 8, s.corners);
    spaces.push_back(s);
  }
  // Flush with the last row and column, and one pixel short of them.
  for (const int short_of : {0, 1, 2}) {
    const int r = frame.width - 1 - short_of, b = frame.height - 1 - short_of;
    spaces.push_back(space{{r - 50, b - 40, r, b - 40, r, b, r - 50, b}, 0});
  }
  return spaces;
}

// The monitor's inputs come straight from the warps; they must be the very
// pixels of the patches resized, the road the interactive program and the
// training crops take, on a real scene and on noise, whole frames and views
// into larger ones, with the portable form giving the same.
TEST(HalvedWarp, GivesTheVeryInputsOfThePatchesResized) {
  demo_time_lapse lapse(5, 60);
  cv::Mat noise(300, 400, CV_8UC1), wide(340, 460, CV_8UC1);
  cv::RNG rng(3);
  rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
  rng.fill(wide, cv::RNG::UNIFORM, 0, 256);
  struct frame_case {
    std::string name;
    cv::Mat frame;
    std::vector<space> spaces;
  };
  const cv::Mat view = wide(cv::Rect(30, 20, 400, 300));
  const std::vector<frame_case> cases = {
      {"demo frame, colour", lapse.frame(30).image, demo_spaces()},
      {"noise", noise, scattered_spaces(noise.size(), 300)},
      {"a view into a wider frame", view, scattered_spaces(view.size(), 300)},
      {"a view as its last rows", wide(cv::Rect(60, 40, 400, 300)),
       scattered_spaces(view.size(), 100)},
  };
  for (const frame_case& c : cases) {
    SCOPED_TRACE(c.name);
    const space_warps warps = fit_space_warps(c.spaces.data(), static_cast<int>(c.spaces.size()));
    const frame_inputs road = make_frame_inputs(c.frame, warps);
    const auto inputs = make_network_inputs(c.frame, warps);
    ASSERT_EQ(inputs.size(), road.inputs.size());
    const cv::Mat gray = gray_frame(c.frame);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      EXPECT_TRUE(inputs[i] == road.inputs[i]) << "space " << i + 1;
      dlib::matrix<unsigned char> portable(net_input_side, net_input_side);
      cv::Mat half(net_input_side, net_input_side, CV_8UC1, &portable(0, 0));
      warp_space_halved_portable(gray, warps[i], half);
      EXPECT_TRUE(portable == road.inputs[i]) << "space " << i + 1 << ", portable";
    }
  }
}

TEST(HalvedWarp, RefusesWhatIsNotAGrayFrameAndAHalfPatch) {
  const std::vector<space> spaces = demo_spaces();
  const space_warps warps = fit_space_warps(spaces.data(), 1);
  cv::Mat gray(100, 100, CV_8UC1, cv::Scalar(9)), colour(100, 100, CV_8UC3);
  cv::Mat half(net_input_side, net_input_side, CV_8UC1), wrong(net_input_side, 41, CV_8UC1);
  EXPECT_THROW(warp_space_halved(colour, warps[0], half), std::invalid_argument);
  EXPECT_THROW(warp_space_halved(gray, warps[0], wrong), std::invalid_argument);
  EXPECT_NO_THROW(warp_space_halved(gray, warps[0], half));
}

}  // namespace
