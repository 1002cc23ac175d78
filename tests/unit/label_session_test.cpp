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

// Frames to label first: the most doubtful of each stretch of time, so the
// picks neither bunch up in one bad hour nor skip the hard frames.
TEST(FramePick, TheMostDoubtfulFrameOfEachStretchOfTime) {
  const std::vector<double> doubts = {0.1, 3.0, 0.2, 0.2, 0.5, 0.4, 2.0, 2.0, 0.0};
  const struct {
    int n;
    std::vector<int> picked;
  } cases[] = {
      {1, {1}},                           // the whole run: its most doubtful
      {3, {1, 4, 6}},                     // stretches 0-2, 3-5, 6-8; a tie goes to the earlier
      {2, {1, 6}},                        // 0-3 and 4-8
      {9, {0, 1, 2, 3, 4, 5, 6, 7, 8}},   // every frame
      {20, {0, 1, 2, 3, 4, 5, 6, 7, 8}},  // more than there are
  };
  for (const auto& c : cases) EXPECT_EQ(pick_frames(doubts, c.n), c.picked) << c.n;
  EXPECT_TRUE(pick_frames({}, 3).empty());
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
