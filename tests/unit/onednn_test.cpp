#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <opencv2/imgcodecs.hpp>
#include <random>

#include "classifier/first_stage.h"
#include "classifier/frame_inputs.h"
#include "classifier/onednn_network.h"
#include "classifier/second_stage.h"
#include "demo_lot/scene.h"
#include "fixtures.h"
#include "parking/parking_map.h"
#include "parking/space_patches.h"
#include "test_nets.h"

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
  // Each vector width of the engine's own kernels that this processor runs.
  for (const vector_width width : {vector_width::plain, vector_width::avx2, vector_width::avx512}) {
    if (!runs_on(width)) continue;
    SCOPED_TRACE("vector width " + std::to_string(static_cast<int>(width)));
    onednn_network fast(net, width);
    agreement a;
    for (int t = 0; t < 60; t += 20)
      a.add(net, fast, make_frame_inputs(lapse.frame(t).image, warps).inputs);
    // Seven: batches of 4, 2 and 1.
    const auto inputs = make_frame_inputs(lapse.frame(50).image, warps).inputs;
    a.add(net, fast, {inputs.begin(), inputs.begin() + 7});
    EXPECT_EQ(a.compared, 3 * 56 + 7);
    EXPECT_LT(a.largest, 1e-4f);
    if (width != widest_vector_width()) continue;
    std::cout << "largest output difference on the demo lot: " << a.largest << std::endl;
    RecordProperty("largest_output_difference", std::to_string(a.largest));
  }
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

TEST(OnednnNetwork, EveryVectorWidthOfTheFirstTwoStagesGivesTheSameOutputs) {
  // The network runs the widest this processor has, and is compared with
  // dlib above; the others are compared here with it, on the inputs and
  // weights of a run of noise, so that a processor of another width is
  // known to give the same labels.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> weight(-0.5f, 0.5f);
  std::vector<float> first_weights(first_stage_filters * (first_stage_side * first_stage_side + 1));
  std::vector<float> second_parameters(
      second_stage_filters * (first_stage_filters * second_stage_side * second_stage_side + 1));
  for (float& w : first_weights) w = weight(random);
  for (float& w : second_parameters) w = weight(random) / 4;
  const std::vector<filter_lanes> second_weights = second_stage_weights(second_parameters.data());
  constexpr int planes = first_stage_filters * first_stage_plane_side * first_stage_plane_side;
  constexpr int outputs =
      second_stage_filters * second_stage_output_side * second_stage_output_side;
  struct result {
    std::vector<float> first = std::vector<float>(planes), second = std::vector<float>(outputs);
  };
  const auto run = [&](const dlib::matrix<unsigned char>& input, vector_width width) {
    result r;
    first_stage(input, first_weights.data(), r.first.data(), width);
    second_stage(r.first.data(), second_weights, r.second.data(), width);
    return r;
  };
  int widths = 0;
  for (int i = 0; i < 20; ++i) {
    dlib::matrix<unsigned char> input(net_input_side, net_input_side);
    for (auto& v : input) v = static_cast<unsigned char>(random() % 256);
    if (i == 0) input = 255;  // the brightest input: the largest sums
    const result widest = run(input, widest_vector_width());
    for (const vector_width width :
         {vector_width::plain, vector_width::avx2, vector_width::avx512}) {
      if (!runs_on(width)) continue;
      widths += i == 0;
      const result r = run(input, width);
      // SSE2 has no fused multiply-add: within float rounding of a sum of
      // 150 products. The others add the same products in the same order,
      // each rounded once: the very same sums.
      const float relative = width == vector_width::plain ? 1e-5f : 0.0f;
      for (int k = 0; k < planes; ++k) {
        ASSERT_NEAR(r.first[k], widest.first[k], relative * (1 + std::abs(widest.first[k])))
            << "first stage, width " << int(width);
      }
      for (int k = 0; k < outputs; ++k) {
        ASSERT_NEAR(r.second[k], widest.second[k], relative * (1 + std::abs(widest.second[k])))
            << "second stage, width " << int(width);
      }
    }
  }
  EXPECT_GE(widths, 1);
  std::cout << widths << " vector widths compared on this processor" << std::endl;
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
