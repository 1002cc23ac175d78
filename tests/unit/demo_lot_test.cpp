/*
 * Writes synthetic parking lots into a temporary folder and checks that their parts agree: map,
 * frames, labels, crop list and crop pictures. The expected crops are recomputed from the written
 * frames and maps through fit_space_warps and frame_patches, so the generator is held to the
 * patches the program itself cuts. A crop's name gives its frame and space, both counted from one,
 * and that pair leads to its label in the ground truth. Other tests compare seeds and camera views
 * through the scene functions directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <set>

#include "demo_lot/lot_writer.h"
#include "demo_lot/scene.h"
#include "demo_lot/varied_scene.h"
#include "parking/parking_map.h"
#include "parking/space_patches.h"
#include "work_dir.h"

namespace {

// Splits on any white space, so it serves label files and path lists alike, provided that no path
// contains a blank.
std::vector<std::string> tokens(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string t; in >> t;) out.push_back(t);
  return out;
}

TEST(DemoLot, MapListsCropsAndTruthAgree) {
  work_dir dir;
  write_demo_lot("lot", {5, 2, 2});
  // The paths in the lists are relative to the lot's own folder, so the test moves there before
  // opening them.
  std::filesystem::current_path("lot");

  std::vector<space> spaces(spaces_num);
  const int records = read_parking_map("parking_map.txt", spaces.data(), spaces_num);
  ASSERT_NO_THROW(check_parking_map("parking_map.txt", spaces.data(), records));
  // In perspective: near spaces are wider than far ones, and not rectangles.
  const auto width = [](const space& s) { return s.corners[2] - s.corners[0]; };
  // Corners are x, y pairs starting at the top left, so the width is the top edge's x distance.
  // The last space has to be more than one and a half times as wide as the first.
  EXPECT_GT(width(spaces[spaces_num - 1]), width(spaces[0]) * 3 / 2);
  // Index 6 is the x of the bottom left corner. In a rectangle it would equal index 0; here the
  // left side slants.
  EXPECT_NE(spaces[0].corners[0], spaces[0].corners[6]);

  const auto frames = tokens("test_images.txt");
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(tokens("groundtruth.txt").size(), 2u * spaces_num);
  for (const auto& f : frames) EXPECT_FALSE(cv::imread(f).empty()) << f;

  // Every crop is the program's own patch of its training frame, and "full"
  // is in its path exactly when that space was occupied.
  const auto train_truth = tokens("train/groundtruth.txt");
  const auto crops = tokens("train_images_dlib.txt");
  ASSERT_EQ(crops.size(), 2u * spaces_num);
  // The set drops duplicates, so equal sizes mean that no crop is listed twice.
  EXPECT_EQ(std::set<std::string>(crops.begin(), crops.end()).size(), crops.size());
  std::vector<std::vector<cv::Mat>> patches(2);
  for (int f = 0; f < 2; ++f) {
    const cv::Mat frame = cv::imread("train/frames/train_00" + std::to_string(f + 1) + ".png");
    // The patches of both training frames are cut once up front and then looked up by frame and
    // space for each crop.
    patches[f] = frame_patches(frame, fit_space_warps(spaces.data(), spaces_num));
  }
  bool mixed = false;
  for (std::size_t n = 0; n < crops.size(); ++n) {
    // The name is the sole link from a list entry to its space, because the list is not in frame
    // order.
    int frame = 0, index = 0;
    ASSERT_EQ(std::sscanf(std::filesystem::path(crops[n]).filename().c_str(), "f%d_s%d.png", &frame,
                          &index),
              2);
    const bool full = crops[n].find("full") != std::string::npos;
    // Both numbers count from one: f2_s7 with 56 spaces per frame is label (2 - 1) * 56 + 7 - 1 =
    // 62, counted from zero.
    EXPECT_EQ(full, train_truth[(frame - 1) * spaces_num + index - 1] == "1") << crops[n];
    EXPECT_EQ(cv::norm(cv::imread(crops[n], cv::IMREAD_UNCHANGED), patches[frame - 1][index - 1],
                       cv::NORM_INF),
              0)
        << crops[n];
    // Neighbouring entries are compared, and one change of label along the list is enough to set
    // mixed.
    if (n > 0)
      mixed |= (crops[n].find("full") != std::string::npos) !=
               (crops[n - 1].find("full") != std::string::npos);
  }
  EXPECT_TRUE(mixed);
}

TEST(DemoLot, NeverWritesIntoAFolderOfOtherData) {
  work_dir dir;
  std::filesystem::create_directory("mine");
  // A map that no demo lot wrote stands for a user's own data. The call must refuse and also leave
  // the text as it was.
  write_file("mine/parking_map.txt", "my own map");
  const demo_lot_options options{1, 1, 0};
  EXPECT_THROW(write_demo_lot("mine", options), std::runtime_error);
  EXPECT_EQ(read_file("mine/parking_map.txt"), "my own map");
  write_demo_lot("lot", options);
  EXPECT_NO_THROW(write_demo_lot("lot", options)) << "an earlier demo lot may be written again";
}

TEST(DemoLot, SameSeedSameFilesOtherSeedOtherLot) {
  work_dir dir;
  write_demo_lot("a", {3, 1, 1});
  write_demo_lot("b", {3, 1, 1});
  write_demo_lot("c", {4, 1, 1});
  // The files are compared byte by byte, which covers the order of the list, the labels and the
  // picture encoding.
  for (const char* file : {"train_images_dlib.txt", "groundtruth.txt", "frames/test_001.png"}) {
    EXPECT_EQ(read_file(std::string("a/") + file), read_file(std::string("b/") + file)) << file;
  }
  EXPECT_NE(read_file("a/frames/test_001.png"), read_file("c/frames/test_001.png"));
}

}  // namespace

TEST(DemoLot, TheSecondViewIsAnotherCameraWithAUsableMap) {
  const std::vector<space> first = demo_spaces(1), second = demo_spaces(2);
  ASSERT_EQ(second.size(), first.size());
  EXPECT_TRUE(
      spaces_outside(second.data(), static_cast<int>(second.size()), demo_frame_size).empty());
  // A space counts as moved when at least one of its eight coordinates differs from the first
  // view's. The count must reach the number of spaces, so none may sit exactly where it was.
  int moved = 0;
  for (std::size_t i = 0; i < second.size(); ++i) {
    EXPECT_EQ(space_shape_problem(second[i]), "") << "space " << i + 1;
    moved += !std::equal(second[i].corners, second[i].corners + 8, first[i].corners);
  }
  EXPECT_EQ(moved, static_cast<int>(second.size()));
  const demo_frame frame = render_demo_frame(3, 2);
  EXPECT_EQ(frame.image.size(), demo_frame_size);
  EXPECT_EQ(frame.occupied.size(), second.size());
}

TEST(DemoLot, TheTreeViewIsTheFirstWithCrownsOverSomeSpacesAndTheSameTruth) {
  const std::vector<space> first = demo_spaces(1), trees = demo_spaces(4);
  ASSERT_EQ(trees.size(), first.size());
  for (std::size_t i = 0; i < trees.size(); ++i) {
    EXPECT_TRUE(std::equal(trees[i].corners, trees[i].corners + 8, first[i].corners));
  }
  // The same seed, the same lot and light: the trees alone differ, and a
  // car under a crown is as occupied as without it.
  const demo_frame open = render_demo_frame(5, 1), covered = render_demo_frame(5, 4);
  EXPECT_EQ(covered.occupied, open.occupied);
  // One set of warps serves both pictures because the corners were just shown to be equal, so a
  // difference between patches comes from the pictures alone.
  const space_warps warps = fit_space_warps(first.data(), static_cast<int>(first.size()));
  const std::vector<cv::Mat> a = frame_patches(open.image, warps),
                             b = frame_patches(covered.image, warps);
  int changed = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The L1 norm sums the differences over the patch, and dividing by its pixel count makes the
    // limit independent of the patch size.
    changed += cv::norm(a[i], b[i], cv::NORM_L1) / a[i].total() > 8;  // a mean of 8 grey levels
  }
  EXPECT_GT(changed, 8) << "spaces under a crown or its shade";
  EXPECT_LT(changed, static_cast<int>(a.size())) << "some spaces in the open";
}

TEST(DemoLot, VariedCropsAreCutFromEachFrameByItsOwnMap) {
  work_dir dir;
  const int frames = 6;
  const int written = write_varied_crops("varied", 7, frames);
  std::filesystem::current_path("varied");
  const auto crops = tokens("train_images_dlib.txt");
  const auto truth = tokens("train/groundtruth.txt");
  ASSERT_EQ(static_cast<int>(crops.size()), written);
  ASSERT_EQ(truth.size(), crops.size());

  // Each frame is another camera: its map is its own, inside its picture,
  // and every crop is the program's patch of it by that map.
  std::vector<std::vector<cv::Mat>> patches;
  // Frames have different numbers of spaces, so the start of each frame's labels is kept as a
  // running sum. With 10 and 12 spaces it would hold 0, 10, 22, and crop f2_s3 would use label 10
  // + 3 - 1 = 12.
  std::vector<int> first_label{0};
  std::set<std::string> maps;
  for (int f = 1; f <= frames; ++f) {
    const std::string name = "train/frames/train_00" + std::to_string(f);
    const cv::Mat frame = cv::imread(name + ".png");
    ASSERT_FALSE(frame.empty()) << name;
    const std::string map_text = read_file(name + "_map.txt");
    maps.insert(map_text);
    std::vector<space> spaces;
    // A varied frame may have no space at all, and its map is then just a zero. Such a map
    // bypasses the loader and leaves the vector empty, so the frame adds no patches and no labels.
    if (map_text != "0\n") spaces = load_parking_spaces((name + "_map.txt").c_str(), 1000);
    EXPECT_EQ(spaces_outside(spaces.data(), static_cast<int>(spaces.size()), frame.size()), "");
    patches.push_back(
        frame_patches(frame, fit_space_warps(spaces.data(), static_cast<int>(spaces.size()))));
    first_label.push_back(first_label.back() + static_cast<int>(spaces.size()));
  }
  // As many different map texts as frames means that no two frames share a map.
  EXPECT_EQ(maps.size(), static_cast<std::size_t>(frames));
  EXPECT_EQ(first_label.back(), written);
  int full = 0;
  for (const auto& crop : crops) {
    int frame = 0, index = 0;
    ASSERT_EQ(
        std::sscanf(std::filesystem::path(crop).filename().c_str(), "f%d_s%d.png", &frame, &index),
        2)
        << crop;
    // The slashes make sure that the label folder is matched, not a name that happens to contain
    // the word.
    const bool occupied = crop.find("/full/") != std::string::npos;
    full += occupied;
    EXPECT_EQ(occupied, truth[first_label[frame - 1] + index - 1] == "1") << crop;
    EXPECT_EQ(cv::norm(cv::imread(crop, cv::IMREAD_UNCHANGED), patches[frame - 1][index - 1],
                       cv::NORM_INF),
              0)
        << crop;
  }
  EXPECT_GT(full, 0);
  EXPECT_LT(full, written);
}

TEST(DemoLot, AVariedFrameComesOfItsSeed) {
  const varied_frame a = render_varied_frame(11), b = render_varied_frame(11),
                     c = render_varied_frame(12);
  EXPECT_EQ(cv::norm(a.image, b.image, cv::NORM_INF), 0);
  EXPECT_EQ(a.occupied, b.occupied);
  // The sizes are compared first because cv::norm throws on pictures of different sizes; the short
  // circuit keeps it from being called then.
  EXPECT_TRUE(a.image.size() != c.image.size() || cv::norm(a.image, c.image, cv::NORM_INF) > 0);
}
