#include "parking/label_session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "classifier/frame_pick.h"
#include "work_dir.h"

namespace {

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(LabelSession, FlipsCountHandChangesAndSavesTheFramesInOrder) {
  const work_dir dir;
  label_session s({"frames/a.png", "frames/b.png", "frames/c.png"}, 3);
  s.start(0, {1, 0, 0});
  s.flip(0, 1);
  s.flip(0, 2);
  s.flip(0, 2);  // flipped back: no longer a change
  EXPECT_EQ(s.hand_changes(), 1);
  EXPECT_TRUE(s.changed_by_hand(0, 1));
  EXPECT_FALSE(s.changed_by_hand(0, 2));
  s.start(1, {0, 0, 1});
  EXPECT_TRUE(s.unsaved());
  EXPECT_EQ(s.save("list.txt", "truth.txt"), 2);
  EXPECT_FALSE(s.unsaved());
  EXPECT_EQ(file_text("list.txt"), "frames/a.png\nframes/b.png\n");
  EXPECT_EQ(file_text("truth.txt"), "1\n1\n0\n0\n0\n1\n");

  // Read back, as a later session starts from them.
  const auto saved = read_saved_labels("truth.txt", 3, 3);
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0], (std::vector<int>{1, 1, 0}));
  // Labels of another map or more frames than listed are not taken.
  EXPECT_TRUE(read_saved_labels("truth.txt", 3, 4).empty());
  EXPECT_TRUE(read_saved_labels("truth.txt", 1, 3).empty());
  EXPECT_TRUE(read_saved_labels("none.txt", 3, 3).empty());
  std::ofstream("bad.txt") << "1\n2\n";
  EXPECT_THROW(read_saved_labels("bad.txt", 3, 1), std::runtime_error);
}

TEST(LabelSession, AFrameSkippedIsNotSavedNorWhatFollowsIt) {
  const work_dir dir;
  label_session s({"a.png", "b.png", "c.png"}, 1);
  s.start(0, {1});
  s.start(2, {0});
  EXPECT_EQ(s.save("list.txt", "truth.txt"), 1);
  EXPECT_EQ(file_text("list.txt"), "a.png\n");
}

}  // namespace

// The lot of a quiet camera: most frames nearly empty. A pick by doubt and
// time alone took five empty frames and one full one; the covering pick
// shows each space both ways where any frame does.
TEST(FramePick, FramesThatShowEverySpaceBothWays) {
  const float o = 6, f = -6, u = -0.3f;  // sure occupied, sure free, unsure free
  const std::vector<std::vector<float>> frames = {
      {f, f, f, f}, {f, f, u, f}, {f, f, f, f},  // night: empty, one unsure
      {o, o, f, f},                              // morning: the first two parked
      {f, f, f, f}, {f, f, o, f},                // space 3 parked
      {o, o, o, f},                              // busy; space 4 never occupied
  };
  {
    const covering_pick two = pick_covering_frames(frames, 2);
    // The busiest frame and an empty one; the empty ones tie on what they
    // add, and the unsure one wins.
    EXPECT_EQ(two.picked, (std::vector<int>{1, 6}));
    EXPECT_EQ(two.coverage.occupied, 3);
    EXPECT_EQ(two.coverage.free, 4);
    EXPECT_EQ(two.coverage.occupied_anywhere, 3);
    EXPECT_EQ(two.coverage.never_occupied, std::vector<int>{4});
    EXPECT_TRUE(two.coverage.occupied_missed.empty());
    EXPECT_EQ(coverage_text(two.coverage),
              "occupied seen for 3 of 4 spaces, free for 4 (by the model's guesses); no kept "
              "frame shows occupied: space 4");
  }
  {
    // One frame cannot show a space both ways: what is missing is named.
    const covering_pick one = pick_covering_frames(frames, 1);
    ASSERT_EQ(one.picked.size(), 1u);
    EXPECT_EQ(one.coverage.occupied + one.coverage.free, 4);
    EXPECT_FALSE(one.coverage.occupied_missed.empty() && one.coverage.free_missed.empty());
  }
  // More than there are: every frame, in time order.
  EXPECT_EQ(pick_covering_frames(frames, 20).picked, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(pick_covering_frames({}, 6).picked.empty());
  EXPECT_THROW(pick_covering_frames({{o, f}, {o}}, 1), std::invalid_argument);
}

TEST(FramePick, DoubtGrowsAsTheMarginsNearATie) {
  // Four to one odds is the edge of unsure, either way.
  EXPECT_TRUE(unsure(0.0f));
  EXPECT_TRUE(unsure(-1.3f));
  EXPECT_FALSE(unsure(1.4f));
  EXPECT_FALSE(unsure(-7.0f));
  EXPECT_NEAR(frame_doubt({0.0f}), 1.0, 1e-9);
  EXPECT_NEAR(frame_doubt({30.0f, -30.0f}), 0.0, 1e-9);
  EXPECT_GT(frame_doubt({0.5f, 8.0f}), frame_doubt({2.0f, 8.0f}));
  EXPECT_NEAR(frame_doubt({1.0f}), frame_doubt({-1.0f}), 1e-12);
  EXPECT_GT(frame_doubt({1.0f, 1.0f}), frame_doubt({1.0f}));
}
