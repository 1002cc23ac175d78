#include "classifier/shipped_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include "classifier/frame_inputs.h"
#include "classifier/space_classifier.h"
#include "demo_lot/scene.h"
#include "parking/space_patches.h"
#include "work_dir.h"

namespace {

// The figure models/README.md records for the demo lot, read from its line
// "Demo lot (...): 0.xxx of the spaces right".
double recorded_demo_accuracy(const std::string& readme) {
  std::ifstream in(readme);
  std::stringstream text;
  text << in.rdbuf();
  std::smatch found;
  const std::string all = text.str();
  const std::regex line("Demo lot check[^:]*: ([0-9.]+) of the spaces right");
  if (!std::regex_search(all, found, line)) return -1;
  return std::stod(found[1]);
}

// The shipped model goes through the program's own reader and labels the
// demo lot's frames (views 1 and 2, which it never saw) with the accuracy
// its README records: a road or reader changed under it is caught here.
TEST(ShippedModel, LoadsThroughTheProgramsChecksAndLabelsTheDemoLotAsRecorded) {
  const std::string model = shipped_model();
  ASSERT_FALSE(model.empty()) << "models/general.dat is missing";
  model_classifier net(model);
  net.prepare();
  long right = 0, all = 0;
  for (const int view : {1, 2}) {
    const std::vector<space> spaces = demo_spaces(view);
    const space_warps warps = fit_space_warps(spaces.data(), static_cast<int>(spaces.size()));
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
      const demo_frame frame = render_demo_frame(seed, view);
      const std::vector<unsigned long> labels =
          net.labels(make_frame_inputs(frame.image, warps).inputs);
      for (std::size_t i = 0; i < labels.size(); ++i) {
        right += static_cast<int>(labels[i]) == frame.occupied[i];
        ++all;
      }
    }
  }
  const double accuracy = static_cast<double>(right) / all;
  std::printf("shipped model on 20 demo frames: %.3f of %ld spaces right\n", accuracy, all);
  const double recorded =
      recorded_demo_accuracy(model.substr(0, model.rfind('/') + 1) + "README.md");
  ASSERT_GE(recorded, 0) << "models/README.md records no demo lot check";
  EXPECT_NEAR(accuracy, recorded, 0.0005);
}

// The margins the label tool marks doubt by give the very labels the
// network gives: occupied above 0.
TEST(ShippedModel, ItsMarginsGiveItsLabels) {
  const std::string model = shipped_model();
  ASSERT_FALSE(model.empty()) << "models/general.dat is missing";
  model_classifier net(model);
  net.prepare();
  const std::vector<space> spaces = demo_spaces(2);
  const space_warps warps = fit_space_warps(spaces.data(), static_cast<int>(spaces.size()));
  long occupied = 0;
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    const auto inputs = make_frame_inputs(render_demo_frame(seed, 2).image, warps).inputs;
    const std::vector<unsigned long> labels = net.labels(inputs);
    const std::vector<float> margins = net.margins(inputs);
    ASSERT_EQ(margins.size(), labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i) {
      EXPECT_EQ(labels[i], margins[i] > 0 ? label_occupied : label_free) << seed << " " << i;
      occupied += labels[i] == label_occupied;
    }
  }
  EXPECT_GT(occupied, 0);
  EXPECT_LT(occupied, 3 * static_cast<long>(spaces.size()));
}

TEST(ShippedModel, TheWorkingFoldersOwnModelComesFirst) {
  work_dir dir;
  EXPECT_EQ(default_model("test"), shipped_model());
  write_file("LeNetTest.dat", "x");
  EXPECT_EQ(default_model("test"), "LeNetTest.dat");
}

}  // namespace
