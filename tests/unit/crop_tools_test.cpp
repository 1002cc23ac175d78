/*
 * Drives crop cutting, training lists, crop variation and guessed labels on small image folders,
 * and checks the files and counts they leave. In the CutCrops tests a map, a frame list and a
 * label file go into cut_crops, and the results are compared with labels read back independently
 * or with patches from extract_space. Later tests start from crop paths, because a crop's label is
 * carried by its path: the word "full" means occupied, so stray uses of that word are tested
 * throughout. Tests that touch files declare a work_dir before using relative paths such as "lot"
 * or "crops". The guessing test rebuilds the expected result from most_agreeing and surest_share,
 * which are tested on plain numbers before it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>

#include "classifier/model_file.h"
#include "classifier/shipped_model.h"
#include "classifier/training_set.h"
#include "crops/augment.h"
#include "crops/cut_crops.h"
#include "crops/guess.h"
#include "crops/train_list.h"
#include "demo_lot/lot_writer.h"
#include "parking/extract_space.h"
#include "parking/parking_map.h"
#include "parking/space_patches.h"
#include "work_dir.h"

namespace fs = std::filesystem;

namespace {

// Counts the direct entries of the folder, subfolders included but not their contents. A folder
// that does not exist makes directory_iterator throw, so the test fails instead of seeing 0.
std::size_t files_in(const fs::path& dir) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Each crop is the program's own patch of its frame's space.
void expect_program_patch(const fs::path& folder, const std::string& frame, int space_index,
                          const fs::path& crop) {
  // The map is loaded through a bare pointer into exactly spaces_num slots, so this helper suits
  // lots of that size, not the 40 or 300 space ones below.
  std::vector<space> spaces(spaces_num);
  load_usable_parking_map((folder / "parking_map.txt").c_str(), spaces.data());
  // Read in colour and then converted, because imread's own grey mode may round differently and
  // the comparison below allows no difference at all.
  cv::Mat gray = cv::imread((folder / frame).string(), cv::IMREAD_COLOR);
  cv::cvtColor(gray, gray, cv::COLOR_BGR2GRAY);
  std::vector<cv::Mat> patches;
  extract_space(spaces.data(), gray, patches);
  // Unchanged mode keeps the stored channel count, so a crop saved in colour would not pass for a
  // grey patch.
  const cv::Mat saved = cv::imread(crop.string(), cv::IMREAD_UNCHANGED);
  // ASSERT leaves this helper but not the calling test, which carries on after it.
  ASSERT_FALSE(saved.empty()) << crop;
  // The largest difference of any pixel must be 0. space_index counts from 0 while file names
  // count from 1, so index 6 goes with "_s07".
  EXPECT_EQ(cv::norm(saved, patches[space_index], cv::NORM_INF), 0) << crop;
}

TEST(CutCrops, EverySpaceOfEveryFrameUnderItsLabel) {
  work_dir dir;
  // The last number is the count of frames: 2 here, which is why test_002.png exists below.
  write_demo_lot("lot", {1, 1, 2});

  const crop_counts counts = cut_crops("lot", "test_images.txt", "groundtruth.txt", "crops");
  std::ifstream truth("lot/groundtruth.txt");
  int full = 0, total = 0;
  // Labels are 0 or 1, so their sum is the number of occupied spaces and the rest of total are
  // free.
  for (int label; truth >> label; ++total) full += label;
  EXPECT_EQ(counts.full, full);
  EXPECT_EQ(counts.empty, total - full);
  // Files are counted as well as the returned numbers: two crops written under one name would
  // leave fewer files than counts.full.
  EXPECT_EQ(files_in("crops/full"), static_cast<std::size_t>(full));
  EXPECT_EQ(files_in("crops/empty"), static_cast<std::size_t>(total - full));

  // Space 7 of the second frame, wherever its label put it.
  const std::string label = [] {
    std::ifstream in("lot/groundtruth.txt");
    std::string l;
    // Reads spaces_num + 7 labels and keeps the last. With 56 spaces that is label 63: 56 for the
    // first frame, then the seventh of the second.
    for (int n = 0; n <= spaces_num + 6; ++n) in >> l;
    return l;
  }();
  expect_program_patch("lot", "frames/test_002.png", 6,
                       fs::path("crops") / (label == "1" ? "full" : "empty") / "test_002_s07.png");
}

TEST(CutCrops, RefusesLabelsThatDoNotMatchAndFramesItCannotRead) {
  work_dir dir;
  write_demo_lot("lot", {1, 1, 1});
  // Passes when cut_crops throws and its message contains the given text. ADD_FAILURE records a
  // failure without throwing, so the catch below does not swallow it.
  const auto expect_error = [](const std::string& says) {
    try {
      cut_crops("lot", "test_images.txt", "groundtruth.txt", "crops");
      ADD_FAILURE() << "accepted";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
    }
  };
  std::string truth = read_file("lot/groundtruth.txt");
  // One label too many: 56 for the single frame, plus this one, makes the 57 in the message.
  write_file("lot/groundtruth.txt", truth + "1\n");
  expect_error("holds 57 labels; 1 frames of 56 spaces need 56");
  EXPECT_FALSE(fs::exists("crops")) << "nothing is written before the labels are checked";
  // substr(2) drops the first label and its line end, so the count stays at 56 and the value 2 is
  // the sole thing wrong.
  write_file("lot/groundtruth.txt", "2\n" + truth.substr(2));
  expect_error("line 1: a label is 0 or 1, not \"2\"");
  // The labels are doubled to 112 to suit two listed frames. The count then passes, and the
  // repeated frame name is what gets refused, although its two paths are spelled differently.
  write_file("lot/groundtruth.txt", truth + truth);
  write_file("lot/test_images.txt", "frames/test_001.png\n./frames/test_001.png\n");
  expect_error("two frames called \"test_001\"");
  EXPECT_FALSE(fs::exists("crops"));
  // Back to 56 labels for one frame, so that the unreadable frame is the reason for the next
  // refusal.
  write_file("lot/groundtruth.txt", truth);
  write_file("lot/test_images.txt", "frames/missing.png\n");
  expect_error("frames/missing.png");

  // A map drawn on a larger frame: the space and the frame size are named.
  write_file("lot/test_images.txt", "frames/test_001.png\n");
  cv::Mat half;
  // Halves the 960 x 540 frame to 480 x 270 while the map keeps its old coordinates, which leaves
  // some spaces beyond the edge.
  cv::resize(cv::imread("lot/frames/test_001.png"), half, {}, 0.5, 0.5);
  cv::imwrite("lot/frames/test_001.png", half);
  expect_error("outside the 480 x 270 frame of \"lot/frames/test_001.png\"");
}

TEST(CutCrops, NoCropPathSaysFullOutsideItsLabelFolder) {
  work_dir dir;
  write_demo_lot("lot", {1, 1, 1});
  // The frame's own name now contains "full", which would make its free crops read as occupied if
  // the name were carried over as it is.
  fs::rename("lot/frames/test_001.png", "lot/frames/cam_fullhd_001.png");
  write_file("lot/test_images.txt", "frames/cam_fullhd_001.png\n");
  cut_crops("lot", "test_images.txt", "groundtruth.txt", "crops");
  for (const auto& entry : fs::recursive_directory_iterator("crops")) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(label_trap(entry.path().string()), "") << entry.path();
    }
  }
  // A frame name is worked around, but an output folder with "full" in its name is refused
  // outright.
  EXPECT_THROW(cut_crops("lot", "test_images.txt", "groundtruth.txt", "fullerton_crops"),
               std::runtime_error);
}

// A lot of another size: the map's own count, with the labels checked
// against it.
TEST(CutCrops, AMapOfAnyNumberOfSpaces) {
  work_dir dir;
  write_demo_lot("lot", {1, 1, 1});
  std::vector<space> spaces = load_parking_spaces("lot/parking_map.txt", most_map_spaces);
  // Keeps the first 40 of the 56 spaces. The label file is cut to its first 40 labels below to
  // stay in step.
  spaces.resize(40);
  write_file("lot/parking_map.txt", format_parking_map(spaces));
  std::istringstream all(read_file("lot/groundtruth.txt"));
  std::string truth, label;
  for (int n = 0; n < 40 && all >> label; ++n) truth += label + "\n";
  write_file("lot/groundtruth.txt", truth);
  const crop_counts counts = cut_crops("lot", "test_images.txt", "groundtruth.txt", "crops");
  EXPECT_EQ(counts.full + counts.empty, 40);
  EXPECT_EQ(files_in("crops/full") + files_in("crops/empty"), 40u);
  // 41 labels would be fine for a fixed 56-space limit, so this refusal shows that the map's own
  // count is what the labels are held to.
  write_file("lot/groundtruth.txt", truth + "0\n");
  try {
    cut_crops("lot", "test_images.txt", "groundtruth.txt", "again");
    ADD_FAILURE() << "accepted 41 labels for 40 spaces";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("holds 41 labels; 1 frames of 40 spaces need 40"),
              std::string::npos)
        << e.what();
  }
}

// And a large one: 300 spaces on a 1920 x 1080 frame, each cut under its
// label.
TEST(CutCrops, ALotOfThreeHundredSpaces) {
  work_dir dir;
  fs::create_directories("lot");
  std::vector<space> spaces;
  std::string truth;
  for (int row = 0; row < 15; ++row) {
    for (int column = 0; column < 20; ++column) {
      // Spaces of 80 x 60 with gaps of 14 and 10 pixels. The last column ends at 20 + 94 * 19 + 80
      // = 1886 and the last row at 20 + 70 * 14 + 60 = 1060, both inside the frame.
      const int x = 20 + 94 * column, y = 20 + 70 * row;
      spaces.push_back({{x, y, x + 80, y, x + 80, y + 60, x, y + 60}, 0});
      // The size is read after the push, so spaces 3, 6, up to 300 are occupied: 100 full and 200
      // empty.
      truth += spaces.size() % 3 == 0 ? "1\n" : "0\n";
    }
  }
  write_file("lot/parking_map.txt", format_parking_map(spaces));
  write_file("lot/groundtruth.txt", truth);
  write_file("lot/frames.txt", "frame.png\n");
  cv::Mat frame(1080, 1920, CV_8UC3);
  cv::randu(frame, 0, 255);
  cv::imwrite("lot/frame.png", frame);
  const crop_counts counts = cut_crops("lot", "frames.txt", "groundtruth.txt", "crops");
  EXPECT_EQ(counts.full, 100);
  EXPECT_EQ(counts.empty, 200);
  // Space 300 is a multiple of 3, hence in "full", and its number runs to three digits in the file
  // name.
  EXPECT_TRUE(fs::exists("crops/full/frame_s300.png"));
}

TEST(CutCrops, RealPklotEvaluationFrames) {
  const fs::path eval = fs::path(PKLOT_DIR) / "eval";
  if (!fs::exists(eval / "groundtruth.txt")) GTEST_SKIP() << "no PKLot data at " << eval;
  work_dir dir;
  const crop_counts counts =
      cut_crops(eval.string(), "test_images.txt", "groundtruth.txt", "crops");
  // The two counts add up to 3472, which is 62 frames of 56 spaces.
  EXPECT_EQ(counts.full, 1881);
  EXPECT_EQ(counts.empty, 1591);
  std::ifstream list(eval / "test_images.txt");
  std::string first;
  list >> first;
  std::ifstream truth(eval / "groundtruth.txt");
  std::string label;
  // Twelve reads leave the label of space 12 of the first frame, matching index 11 and "_s12"
  // below.
  for (int n = 0; n < 12; ++n) truth >> label;
  expect_program_patch(eval, first, 11,
                       fs::path("crops") / (label == "1" ? "full" : "empty") /
                           (fs::path(first).stem().string() + "_s12.png"));
}

TEST(TrainList, SeededShuffleBalanceAndRefusals) {
  work_dir dir;
  fs::create_directories("set/full");
  fs::create_directories("set/empty");
  const cv::Mat crop(8, 8, CV_8UC1, cv::Scalar(90));
  for (int i = 0; i < 3; ++i) cv::imwrite("set/full/" + std::to_string(i) + ".png", crop);
  for (int i = 0; i < 12; ++i) cv::imwrite("set/empty/" + std::to_string(i) + ".png", crop);
  write_file("set/notes.txt", "not an image, not listed");

  const auto crops = find_crops({"set"});
  // 3 full and 12 empty crops; notes.txt is passed over without an error.
  ASSERT_EQ(crops.size(), 15u);
  const train_list a = make_train_list(crops, 7, false);
  EXPECT_EQ(a.full, 3);
  EXPECT_EQ(a.empty, 12);
  // The order depends on the seed alone: 7 gives the same list again, and 8 a different one.
  EXPECT_EQ(a.paths, make_train_list(crops, 7, false).paths);
  EXPECT_NE(a.paths, make_train_list(crops, 8, false).paths);
  EXPECT_NE(a.paths, crops) << "the list is shuffled";

  const train_list balanced = make_train_list(crops, 7, true);
  // Balancing repeats the rarer state and drops nothing: the 3 full crops are listed 4 times each
  // on average to reach the 12 empty ones.
  EXPECT_EQ(balanced.full, 12);
  EXPECT_EQ(balanced.empty, 12);
  EXPECT_EQ(std::count_if(balanced.paths.begin(), balanced.paths.end(),
                          [](const std::string& p) { return p.find("full") != std::string::npos; }),
            12);

  // The program's label rule must not bite through a folder or file name.
  const struct {
    std::vector<std::string> crops;
    std::string message;
  } refused[] = {
      {{"fullerton_lot/full/a.png", "fullerton_lot/empty/b.png"}, "outside a folder named"},
      {{"cam/full/cam_fullhd_1_s01.png", "cam/empty/b.png"}, "cam_fullhd_1_s01.png"},
      {{"set/occupied/a.png", "set/free/b.png"}, "all 2 crops are free"},
      {{"set/full/a.png"}, "all 1 crops are occupied"},
  };
  // In the first case "fullerton_lot" would turn the empty crop into an occupied one, and in the
  // second the file name does the same harm. The third has no "full" anywhere, so both crops read
  // as free, and the last has no free crop to learn from.
  for (const auto& c : refused) {
    try {
      make_train_list(c.crops, 1, true);
      ADD_FAILURE() << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }

  // The extension alone is not enough: a .png that does not decode stops the whole search.
  write_file("set/empty/broken.png", "not a png");
  EXPECT_THROW(find_crops({"set"}), std::runtime_error);
  // Removed so that the blank in the next file's name is the one cause left for a refusal.
  fs::remove("set/empty/broken.png");
  cv::imwrite("set/empty/with blank.png", crop);
  try {
    find_crops({"set"});
    ADD_FAILURE() << "accepted a path with a blank";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("with blank.png"), std::string::npos);
  }
}

// What a camera's few labelled frames are trained beside: their states
// evened out, and the guessed crops of its other frames, half of each state.
TEST(TrainList, BalancedCropsAndTheRehearsalDraw) {
  // Makes up paths without creating files, since balancing and drawing work on the names. The
  // folder "g" keeps "full" out of the empty ones.
  const auto named = [](int full, int empty) {
    std::vector<std::string> crops;
    for (int i = 0; i < full; ++i) crops.push_back("g/full/" + std::to_string(i) + ".png");
    for (int i = 0; i < empty; ++i) crops.push_back("g/empty/" + std::to_string(i) + ".png");
    return crops;
  };
  const auto fulls = [](const std::vector<std::string>& v) {
    return std::count_if(v.begin(), v.end(),
                         [](const std::string& p) { return p.find("full") != std::string::npos; });
  };
  const std::vector<std::string> few = balanced_crops(named(2, 7));
  // The 2 full crops are repeated up to 7 although 7 is no multiple of 2, giving 7 + 7 = 14.
  EXPECT_EQ(few.size(), 14u);
  EXPECT_EQ(fulls(few), 7);
  EXPECT_EQ(balanced_crops(named(0, 5)).size(), 5u);  // nothing to repeat

  const struct {
    // An odd count gives its spare crop to the free side, 21 becoming 10 and 11. When one state
    // runs short the other fills the gap, so 4 free of 20 asked leaves 16 full, and no crop is
    // repeated to reach the count.
    int full, empty;
    std::size_t count;
    long want_full, want_empty;
  } cases[] = {
      {50, 50, 20, 10, 10},                      // half of each
      {50, 50, 21, 10, 11}, {3, 50, 20, 3, 17},  // few cars guessed: the rest free
      {50, 4, 20, 16, 4},                        // few free
      {3, 4, 20, 3, 4},                          // all of a pool smaller than asked
      {50, 50, 0, 0, 0},                         // none asked: none, not the whole pool
  };
  for (const auto& c : cases) {
    // A new generator for each case, so that adding or reordering cases does not change what the
    // others draw.
    std::mt19937_64 rng(3);
    const std::vector<std::string> drawn = rehearsal_crops(named(c.full, c.empty), c.count, rng);
    EXPECT_EQ(fulls(drawn), c.want_full) << c.full << " " << c.empty << " " << c.count;
    EXPECT_EQ(static_cast<long>(drawn.size()) - fulls(drawn), c.want_empty)
        << c.full << " " << c.empty << " " << c.count;
  }
}

}  // namespace

TEST(AugmentCrops, VariationsKeepTheLabelAndAreRepeatable) {
  work_dir dir;
  fs::create_directories("lot/full");
  fs::create_directories("lot/empty");
  // Two crops far apart (a light one and a dark one, textured), so each
  // variation can be told to come from its own whatever the light does.
  cv::Mat crop(80, 80, CV_8UC3), other(80, 80, CV_8UC3);
  // The upper bound is exclusive: this crop lies in 170 to 239 and the other in 10 to 79, with no
  // overlap.
  cv::randu(crop, 170, 240);
  cv::randu(other, 10, 80);
  cv::imwrite("lot/full/a.png", crop);
  cv::imwrite("lot/empty/b.png", other);
  const std::vector<std::string> sources = {"lot/full/a.png", "lot/empty/b.png"};
  const auto written = augment_crops(sources, "aug", 2, 5);
  ASSERT_EQ(written.size(), 4u);
  // Results come source by source, then copy by copy: 0 and 1 are from the first source, 2 and 3
  // from the second. The source path is kept whole under "v1" or "v2", so its label folder comes
  // along.
  EXPECT_EQ(written[0], "aug/v1/lot/full/a.png");
  EXPECT_EQ(written[3], "aug/v2/lot/empty/b.png");
  for (std::size_t k = 0; k < written.size(); ++k) {
    const std::string& path = written[k];
    const std::size_t from = k < 2 ? 0 : 1;
    // The label as training reads it is the source's.
    EXPECT_EQ(label_for_path(path), label_for_path(sources[from])) << path;
    EXPECT_TRUE(label_trap(path).empty()) << path;
    // Colour mode gives three channels however the variation was stored, as the norm below needs
    // both images of one type.
    const cv::Mat varied = cv::imread(path, cv::IMREAD_COLOR);
    ASSERT_EQ(varied.size(), crop.size()) << path;
    const cv::Mat own = from == 0 ? crop : other, not_own = from == 0 ? other : crop;
    EXPECT_LT(cv::norm(varied, own, cv::NORM_L1), cv::norm(varied, not_own, cv::NORM_L1)) << path;
  }
  // The same seed, the same variation; another copy, another one.
  EXPECT_EQ(cv::norm(vary_crop(crop, 9), vary_crop(crop, 9), cv::NORM_L1), 0);
  EXPECT_GT(cv::norm(vary_crop(crop, 9), vary_crop(crop, 10), cv::NORM_L1), 0);
  EXPECT_THROW(augment_crops({"lot/none.png"}, "aug", 1, 1), std::runtime_error);
}

TEST(AugmentCrops, ShadowsOnlyTakeLightAwayOverPartOfTheCrop) {
  cv::Mat crop(60, 90, CV_8UC3);
  // Values start at 100, so the division below never meets 0, and rounding to a whole grey level
  // shifts a ratio by about half a percent at most.
  cv::randu(crop, 100, 250);
  const cv::Mat gray = gray_frame(crop);
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    const cv::Mat shaded = shade_crop(crop, seed);
    ASSERT_EQ(shaded.size(), crop.size());
    ASSERT_EQ(shaded.type(), CV_8UC1);
    // Nowhere brighter, somewhere at least a quarter darker, and some of
    // the crop left in the light: a shadow over part of the space.
    cv::Mat gained;
    // Subtraction of 8-bit images stops at 0, so darker pixels vanish and a nonzero pixel means
    // one that got brighter.
    cv::subtract(shaded, gray, gained);
    EXPECT_EQ(cv::countNonZero(gained), 0) << seed;
    cv::Mat ratio;
    // Float output keeps the fraction; in 8 bits the ratios would round to whole numbers.
    cv::divide(shaded, gray, ratio, 1, CV_32F);
    const int dark = cv::countNonZero(ratio < 0.75f), lit = cv::countNonZero(ratio > 0.98f);
    EXPECT_GT(dark, 0) << seed;
    EXPECT_GT(lit, 0) << seed;
    EXPECT_EQ(cv::norm(shaded, shade_crop(crop, seed), cv::NORM_L1), 0) << seed;
  }
}

TEST(GuessCrops, KeepsTheSurestShareOfEachLabel) {
  const std::vector<float> margins = {3, -1, 0.5f, -4, 2, -0.2f, 0};
  const struct {
    double share;
    std::vector<std::size_t> kept;
  } cases[] = {
      {1, {0, 1, 2, 3, 4, 5, 6}},
      // Occupied 3, 2, 0.5 and free -4, -1, -0.2, 0 (0 is free, as the
      // network labels it): the surest two thirds of each, in list order.
      {0.67, {0, 1, 3, 4}},
      {0.5, {0, 3, 1}},
      {0.1, {}},
  };
  // The share is taken of each label apart and rounded down. For 0.5, 3 occupied give 1 (index 0)
  // and 4 free give 2 (indexes 3 and 1); for 0.1 both give 0.
  for (const auto& c : cases) {
    // Some cases list the surest first, while surest_share returns indexes in list order, so the
    // expected ones are sorted before comparing.
    std::vector<std::size_t> sorted = c.kept;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(surest_share(margins, c.share), sorted) << c.share;
  }
  EXPECT_THROW(surest_share(margins, 0), std::invalid_argument);
  EXPECT_THROW(surest_share(margins, 1.5), std::invalid_argument);
}

// On a camera none of them saw, the models to trust are those the others
// back: a collapsed model (one label for everything) or a contrary one
// agrees with them least.
TEST(GuessCrops, TrustsTheModelsThatAgreeMostWithTheOthers) {
  const std::vector<float> good = {2, -1, 3, -2, 1, -3};
  const std::vector<float> near = {1, -2, 2, 0.5f, 2, -1};  // one crop its own way
  const std::vector<float> collapsed = {4, 3, 5, 2, 4, 1};  // occupied everywhere
  const std::vector<float> contrary = {-2, 1, -3, 2, -1, 3};
  const struct {
    std::vector<std::vector<float>> margins;
    std::size_t count;
    std::vector<std::size_t> trusted;
  } cases[] = {
      {{collapsed, good, near, good}, 3, {1, 2, 3}},
      {{good, contrary, good, near}, 3, {0, 2, 3}},
      // Alike, so tied: the earlier ones.
      {{good, good, good}, 2, {0, 1}},
      {{good, collapsed}, 2, {0, 1}},
      {{good, collapsed}, 5, {0, 1}},
      {{near}, 1, {0}},
  };
  // Counting crops where two models have the same sign, the first case gives collapsed 3 + 4 + 3 =
  // 10 and the other three 14 each, so collapsed is left out. In the second, contrary shares one
  // crop with near and none with good. The answer is in index order, and a count above the number
  // of models returns them all.
  for (const auto& c : cases) {
    EXPECT_EQ(most_agreeing(c.margins, c.count), c.trusted) << c.count;
  }
  EXPECT_THROW(most_agreeing({good, near}, 0), std::invalid_argument);
  // The third model has two margins where the others have six, and such lists cannot be compared
  // crop by crop.
  EXPECT_THROW(most_agreeing({good, near, {1, 2}}, 1), std::invalid_argument);
}

TEST(GuessCrops, UnlabelledCropsOfFramesLabelledByTheModel) {
  work_dir dir;
  write_demo_lot("lot", {1, 1, 2});
  const crop_counts counts = cut_crops("lot", "test_images.txt", "", "patches");
  EXPECT_EQ(counts.unlabelled, 2 * spaces_num);
  EXPECT_EQ(counts.full + counts.empty, 0);
  EXPECT_EQ(files_in("patches"), static_cast<std::size_t>(2 * spaces_num));
  std::ifstream frames("lot/test_images.txt");
  std::string second;
  // The second read overwrites the first, leaving the second frame's path.
  frames >> second >> second;
  expect_program_patch("lot", second, 6,
                       fs::path("patches") / (fs::path(second).stem().string() + "_s07.png"));

  std::vector<std::string> crops;
  for (const auto& entry : fs::directory_iterator("patches")) crops.push_back(entry.path());
  // Directory order is unspecified. Sorting fixes it, and inputs, margins and kept indexes below
  // all refer to this order.
  std::sort(crops.begin(), crops.end());
  const std::string model = shipped_model();
  ASSERT_FALSE(model.empty()) << "models/general.dat is missing";
  std::vector<std::string> guessers;
  for (const auto& entry : fs::directory_iterator(fs::path(model).parent_path() / "guessers"))
    guessers.push_back(entry.path());
  // With a single guesser, half of them would be 0, which the rounds below take to mean all
  // models.
  ASSERT_GE(guessers.size(), 2u) << "models/guessers/ holds too few models";
  std::vector<dlib::matrix<unsigned char>> inputs;
  for (const std::string& c : crops)
    inputs.push_back(patch_input(cv::imread(c, cv::IMREAD_GRAYSCALE)));

  // The shipped model alone, then the guessers together, then the half of
  // them that agree most: each crop under the sign of its margin, or of the
  // mean of the margins of those that guessed.
  const struct {
    std::vector<std::string> models;
    std::size_t agreeing;
  } rounds[] = {{{model}, 0}, {guessers, 0}, {guessers, guessers.size() / 2}};
  for (const auto& round : rounds) {
    const std::vector<std::string>& models = round.models;
    std::vector<occupancy_net> nets(models.size());
    std::vector<std::vector<float>> each;
    for (std::size_t m = 0; m < models.size(); ++m) {
      read_model(nets[m], models[m]);
      each.push_back(occupied_margins(nets[m], inputs));
    }
    // 0 is turned into the full count here because most_agreeing throws when asked for 0 models.
    const std::vector<std::size_t> trusted =
        most_agreeing(each, round.agreeing == 0 ? models.size() : round.agreeing);
    std::vector<float> margins(inputs.size(), 0.0f);
    for (const std::size_t m : trusted) {
      // Each trusted model adds its part of the mean: margins of 2 and -1 from two models give 1 -
      // 0.5 = 0.5, so the crop counts as occupied.
      for (std::size_t i = 0; i < inputs.size(); ++i) margins[i] += each[m][i] / trusted.size();
    }
    // A folder of its own for each round keeps their crops apart, and its name must not contain
    // "full".
    const std::string out =
        "guessed_by_" + std::to_string(models.size()) + "_" + std::to_string(round.agreeing);
    const guessed_crops guessed = guess_crops(nets, crops, out, 0.5, round.agreeing);
    EXPECT_EQ(guessed.guessers, trusted);
    const std::vector<std::size_t> kept = surest_share(margins, 0.5);
    // ASSERT, not EXPECT, because the loop below indexes guessed.paths up to kept.size().
    ASSERT_EQ(guessed.paths.size(), kept.size());
    for (std::size_t k = 0; k < kept.size(); ++k) {
      // The k-th path belongs to crops[kept[k]], so guess_crops has to return its paths in list
      // order.
      const std::string& path = guessed.paths[k];
      // Under the models' label, the crop as it was, and nothing else saying "full".
      EXPECT_EQ(label_for_path(path), margins[kept[k]] > 0 ? label_occupied : label_free) << path;
      EXPECT_TRUE(label_trap(path).empty()) << path;
      EXPECT_EQ(cv::norm(cv::imread(path, cv::IMREAD_UNCHANGED),
                         cv::imread(crops[kept[k]], cv::IMREAD_GRAYSCALE), cv::NORM_INF),
                0)
          << path;
    }
    EXPECT_EQ(guessed.full + guessed.empty, static_cast<int>(kept.size()));
  }
  std::vector<occupancy_net> net(1), none;
  read_model(net[0], model);
  EXPECT_THROW(guess_crops(none, crops, "guessed", 0.5), std::invalid_argument);
  // The output folder falls under the same rule as in cut_crops: "fullerton" contains "full" and
  // would mark free crops as occupied.
  EXPECT_THROW(guess_crops(net, crops, "fullerton", 0.5), std::runtime_error);
  EXPECT_THROW(guess_crops(net, {"patches/none.png"}, "guessed", 0.5), std::runtime_error);
}
