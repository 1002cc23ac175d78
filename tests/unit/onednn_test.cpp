#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <opencv2/imgcodecs.hpp>

#include "classifier/frame_inputs.h"
#include "classifier/onednn_network.h"
#include "demo_lot/scene.h"
#include "fixtures.h"
#include "parking/parking_map.h"
#include "parking/space_patches.h"
#include "pklot_net.h"

namespace fs = std::filesystem;

namespace {

// How far apart two engines' outputs are, and whether their labels agree,
// over every space of some frames.
struct agreement {
  float largest = 0;
  long compared = 0, differ = 0, occupied = 0;

  void add(occupancy_net& net, onednn_network& fast,
           const std::vector<dlib::matrix<unsigned char>>& inputs) {
    // One at a time and as one frame's batch (run as batches of 8, 4, 2 and 1).
    const std::vector<std::array<float, 2>> batched = fast.outputs(inputs);
    const std::vector<unsigned long> labels = fast.labels(inputs);
    ASSERT_EQ(batched.size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const dlib::matrix<float> theirs = dlib::mat(net.subnet()(inputs[i]));
      const std::array<float, 2> ours = fast.outputs(inputs[i]);
      for (int k = 0; k < 2; ++k) {
        largest =
            std::max({largest, std::abs(theirs(k) - ours[k]), std::abs(theirs(k) - batched[i][k])});
      }
      const unsigned long label = classify(net, inputs[i]);
      differ += fast.label(inputs[i]) != label || labels[i] != label;
      occupied += label == label_occupied;
      ++compared;
    }
  }
};

TEST(OnednnNetwork, TheSameOutputsAsDlibOnTheDemoLot) {
  // A fresh network, run once so its parameters exist: its outputs, not
  // its labels, are what can be compared.
  occupancy_net net;
  demo_time_lapse lapse(5, 60);
  const std::vector<space> spaces = demo_spaces();
  const space_warps warps = fit_space_warps(spaces.data(), static_cast<int>(spaces.size()));
  classify(net, make_frame_inputs(lapse.frame(0).image, warps).inputs[0]);
  onednn_network fast(net);
  agreement a;
  for (int t = 0; t < 60; t += 20)
    a.add(net, fast, make_frame_inputs(lapse.frame(t).image, warps).inputs);
  // Seven: batches of 4, 2 and 1.
  const auto inputs = make_frame_inputs(lapse.frame(50).image, warps).inputs;
  a.add(net, fast, {inputs.begin(), inputs.begin() + 7});
  EXPECT_EQ(a.compared, 3 * 56 + 7);
  EXPECT_LT(a.largest, 1e-4f);
  std::cout << "largest output difference on the demo lot: " << a.largest << std::endl;
  RecordProperty("largest_output_difference", std::to_string(a.largest));
}

TEST(OnednnNetwork, TheSameLabelsAsDlibOnEverySpaceOfThePKLotFrames) {
  const fs::path pklot(PKLOT_DIR);
  if (!fs::exists(pklot / "eval" / "groundtruth.txt")) GTEST_SKIP() << "no PKLot data";
  occupancy_net& net = pklot_test_net();
  onednn_network fast(net);
  std::vector<space> spaces =
      load_parking_spaces((pklot / "eval" / "parking_map.txt").string().c_str(), 100);
  const space_warps warps = fit_space_warps(spaces.data(), static_cast<int>(spaces.size()));
  std::ifstream frames(pklot / "eval" / "test_images.txt");
  agreement a;
  for (std::string frame; frames >> frame;) {
    a.add(net, fast,
          make_frame_inputs(cv::imread((pklot / "eval" / frame).string()), warps).inputs);
  }
  EXPECT_EQ(a.compared, 62 * 56);
  EXPECT_EQ(a.differ, 0);
  EXPECT_GT(a.occupied, 0) << "a network that says one label for all shows nothing";
  EXPECT_LT(a.occupied, a.compared);
  EXPECT_LT(a.largest, 1e-4f);
  std::cout << "largest output difference on the PKLot frames: " << a.largest << std::endl;
  RecordProperty("largest_output_difference", std::to_string(a.largest));
}

TEST(OnednnNetwork, ANetworkWithoutItsParametersIsRefused) {
  occupancy_net never_run;
  try {
    onednn_network fast(never_run);
    ADD_FAILURE() << "built from a network with no parameters";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("first convolution layer holds 0 parameters"),
              std::string::npos)
        << e.what();
  }
}

}  // namespace
