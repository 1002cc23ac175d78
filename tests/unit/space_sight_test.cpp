// How well the camera sees each space: the unsure share of its readings,
// and the reader's margins, which must give the labels the monitor always
// gave.
#include "monitor/state/space_sight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>
#include <optional>

#include "classifier/frame_inputs.h"
#include "classifier/onednn_classifier.h"
#include "classifier/shipped_model.h"
#include "demo_lot/scene.h"
#include "monitor/state/space_reader.h"
#include "parking/space_patches.h"

TEST(SpaceSight, TheShareOfUnsureReadingsWeighedTowardTheLatest) {
  const double day = 24 * 3600;
  space_sight sight(3, day);
  EXPECT_EQ(sight.unsure_shares(), std::vector<std::optional<double>>(3));

  // Four readings at one time, two of them within four to one odds.
  sight.read({0, 0, 0, 0}, {0.1f, 3.0f, -3.0f, -0.5f}, 100);
  // Unsure at first, then sure a whole window later: the first reading
  // weighs a quarter (it halves every half window).
  sight.read({1}, {0.2f}, 0);
  sight.read({1}, {5.0f}, day);
  // A reading stamped before the last counts as at the last.
  sight.read({0}, {4.0f}, 50);
  const std::vector<std::optional<double>> shares = sight.unsure_shares();
  EXPECT_NEAR(shares[0].value(), 2.0 / 5.0, 1e-12);
  EXPECT_NEAR(shares[1].value(), 0.25 / 1.25, 1e-12);
  EXPECT_FALSE(shares[2]);

  // A new map: a space carried over keeps its tally, a new one is unread.
  const space_sight next = sight.remapped({1, std::nullopt});
  ASSERT_EQ(next.unsure_shares().size(), 2u);
  EXPECT_NEAR(next.unsure_shares()[0].value(), 0.2, 1e-12);
  EXPECT_FALSE(next.unsure_shares()[1]);

  EXPECT_THROW(sight.read({0, 1}, {0.5f}, 200), std::invalid_argument);
  EXPECT_THROW(space_sight(1, 0), std::invalid_argument);
}

TEST(SpaceSight, TheReadersMarginsGiveTheClassifiersLabels) {
  onednn_classifier classifier(shipped_model());
  classifier.prepare();
  const std::vector<space> spaces = demo_spaces();
  demo_time_lapse lapse(5, 60);
  space_reader reader(classifier, static_cast<int>(spaces.size()), 1);
  const space_warps warps = fit_space_warps(spaces.data(), static_cast<int>(spaces.size()));
  long graded = 0;
  for (int t = 0; t < 60; t += 15) {
    cv::Mat gray;
    cv::cvtColor(lapse.frame(t).image, gray, cv::COLOR_BGR2GRAY);
    reader.read(gray, spaces);
    ASSERT_EQ(reader.read_now().size(), reader.margins_now().size());
    const std::vector<unsigned long> direct = classifier.labels(make_network_inputs(gray, warps));
    for (std::size_t k = 0; k < reader.read_now().size(); ++k) {
      const int i = reader.read_now()[k];
      EXPECT_EQ(reader.labels()[i], direct[i]) << "frame " << t << " space " << i + 1;
      graded += std::abs(reader.margins_now()[k]) != 1.0f;
    }
  }
  // The network's own margins, not labels turned into +1 and -1.
  EXPECT_GT(graded, 0);
}
