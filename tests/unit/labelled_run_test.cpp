/*
 * Runs the labelled test run on real files in a working folder and checks what it leaves: the
 * prediction file, the images shown, the report on standard output and the warnings on standard
 * error. TestRun lays down a map, a model and two frames; a test then adds its list and ground
 * truth, or spoils an input, before calling run. That helper captures both streams around
 * run_test, while recording_display keeps the images, and expect_error handles runs that must
 * throw. The files are found by relative path and the streams are global, so these tests cannot
 * share a process in parallel threads.
 */
#include "interactive/labelled_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <set>
#include <sstream>

#include "demo_lot/lot_writer.h"
#include "fixtures.h"
#include "interactive/overlay.h"
#include "parking/extract_space.h"
#include "parking/parking_map.h"
#include "test_nets.h"
#include "work_dir.h"

namespace {

// Keeps what the run showed instead of opening windows.
class recording_display : public frame_display {
 public:
  // Cloned because copying a cv::Mat shares its pixels: a caller that reused its buffer would
  // change what was recorded.
  void show_patch(const cv::Mat& patch) override { patches.push_back(patch.clone()); }
  void show_frame(const cv::Mat& frame) override { frames.push_back(frame.clone()); }
  std::vector<cv::Mat> patches;
  std::vector<cv::Mat> frames;
};

struct run_output {
  std::string out, err;
};

// Labels a space occupied when its input is brighter than mid-grey: a rule
// whose right answer a test can know.
class brightness_classifier : public space_classifier {
 public:
  unsigned long label(const dlib::matrix<unsigned char>& input) override {
    // The cast to double comes before the mean, so the sum is not held in an unsigned char, where
    // 200 + 100 would wrap to 44. A mean of exactly 128 counts as free.
    return dlib::mean(dlib::matrix_cast<double>(input)) > 128 ? label_occupied : label_free;
  }
};

run_output run(recording_display& display, space_classifier& classifier) {
  std::ostringstream out, err;
  // rdbuf returns the buffer it replaces. Both old buffers must be back before `out` and `err` are
  // destroyed, on a throw as well, or the global streams would point at dead buffers. Text
  // captured before a throw is lost; the caller gets just the exception.
  std::streambuf* old_out = std::cout.rdbuf(out.rdbuf());
  std::streambuf* old_err = std::cerr.rdbuf(err.rdbuf());
  try {
    run_test(display, classifier);
  } catch (...) {
    std::cout.rdbuf(old_out);
    std::cerr.rdbuf(old_err);
    throw;
  }
  std::cout.rdbuf(old_out);
  std::cerr.rdbuf(old_err);
  return {out.str(), err.str()};
}

run_output run(recording_display& display) {
  // Built before run_test starts. The damaged-model test expects the old predictions to be gone
  // when the model is refused, so a bad model file must fail when it is used and not in this
  // constructor.
  model_classifier classifier("LeNetTest.dat");
  return run(display, classifier);
}

// `count` labels of a free space, one a line.
std::string free_labels(int count) {
  std::string labels;
  for (int i = 0; i < count; ++i) labels += "0\n";
  return labels;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final newline adds no empty line: "0\n1\n" gives two lines and an empty text none, so the
  // size can be compared with a count of labels.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A working folder with a 56-space map, an untrained but valid model and
// two distinct frames a.png and b.png.
class TestRun : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file("parking_map.txt", grid_map_text(spaces_num));
    write_untrained_model("LeNetTest.dat");
    for (const char* name : {"a.png", "b.png"}) {
      cv::Mat frame(380, 1280, CV_8UC3);
      // Seeded by the first letter, 97 for a.png and 98 for b.png: the frames differ from each
      // other but are the same on each run.
      cv::RNG rng(name[0]);
      rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
      cv::imwrite(name, frame);
    }
  }

  // Runs with the model on disk, expects an exception whose text contains `names`, and returns the
  // whole text for closer checks. ADD_FAILURE does not throw, so a run that completes is reported
  // once and gives an empty string.
  std::string expect_error(const std::string& names) {
    recording_display display;
    try {
      run(display);
      ADD_FAILURE() << "the run completed";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(names), std::string::npos) << e.what();
      return e.what();
    }
    return "";
  }

  // As a member it is constructed before SetUp writes the first file and destroyed after the test
  // body ends.
  work_dir dir_;
};

TEST_F(TestRun, ClassifiesEverySpaceOfEveryFrameInListOrder) {
  // Names are separated by a space in one place and by Windows line ends in others, and a.png is
  // listed twice; the run must see three frames.
  write_file("test_images.txt", "a.png b.png\r\na.png\r\n");
  write_file("groundtruth.txt", free_labels(3 * spaces_num));
  recording_display display;
  const run_output output = run(display);

  const auto labels = lines_of(read_file("out_prediction.txt"));
  ASSERT_EQ(labels.size(), 3u * spaces_num);
  for (const auto& label : labels) EXPECT_TRUE(label == "0" || label == "1") << label;
  // Frame 3 is frame 1 again: lines 112 to 167 repeat lines 0 to 55.
  EXPECT_TRUE(
      std::equal(labels.begin(), labels.begin() + spaces_num, labels.begin() + 2 * spaces_num));

  // Every 80 x 80 patch is shown, then the frame with one disc per label.
  ASSERT_EQ(display.patches.size(), 3u * spaces_num);
  ASSERT_EQ(display.frames.size(), 3u);
  std::vector<space> spaces(spaces_num);
  read_parking_map("parking_map.txt", spaces.data(), spaces_num);
  const cv::Mat b = cv::imread("b.png");
  cv::Mat gray_b;
  cv::cvtColor(b, gray_b, cv::COLOR_BGR2GRAY);
  std::vector<cv::Mat> expected_patches;
  // Patches are cut from the gray image. These are b.png's, the second frame, so they match the
  // recorded patches 56 to 111 and the labels at the same positions.
  extract_space(spaces.data(), gray_b, expected_patches);
  for (int i = 0; i < spaces_num; ++i) {
    EXPECT_EQ(cv::norm(display.patches[spaces_num + i], expected_patches[i], cv::NORM_INF), 0);
    // The labels the run wrote go back into the map, so that draw_detection below draws the
    // overlay the run should have shown.
    spaces[i].occupied = std::stoi(labels[spaces_num + i]);
  }
  cv::Mat expected_frame = b.clone();
  draw_detection(spaces.data(), expected_frame);
  EXPECT_EQ(cv::norm(display.frames[1], expected_frame, cv::NORM_INF), 0);

  // The report is all the run prints.
  const int occupied = static_cast<int>(std::count(labels.begin(), labels.end(), "1"));
  EXPECT_EQ(lines_of(output.out).size(), 5u);
  // The ground truth is free throughout, so each occupied label is a false positive. rfind with
  // position 0 tests whether the text starts this way.
  EXPECT_EQ(output.out.rfind("falsePositives " + std::to_string(occupied) + "\n", 0), 0u);
  EXPECT_EQ(output.err, "");
}

TEST_F(TestRun, EachLabelLandsOnItsOwnSpace) {
  // White squares on spaces 1, 16 and 56 of a black frame; only those are
  // occupied, in the prediction file, the overlay and the report.
  const std::set<int> white = {0, 15, 55};
  std::vector<space> spaces(spaces_num);
  read_parking_map("parking_map.txt", spaces.data(), spaces_num);
  cv::Mat frame(380, 1280, CV_8UC3, cv::Scalar::all(0));
  for (const int i : white) {
    const std::int32_t* c = spaces[i].corners;
    // The first corner is taken as the top left of an 80 x 80 square, which fills that space's
    // patch with white and leaves the others black.
    cv::rectangle(frame, cv::Rect(c[0], c[1], 80, 80), cv::Scalar::all(255), cv::FILLED);
  }
  cv::imwrite("lot.png", frame);
  write_file("test_images.txt", "lot.png\n");
  std::string truth;
  for (int i = 0; i < spaces_num; ++i) truth += white.count(i) ? "1\n" : "0\n";
  write_file("groundtruth.txt", truth);

  recording_display display;
  brightness_classifier classifier;
  const run_output output = run(display, classifier);
  EXPECT_EQ(read_file("out_prediction.txt"), truth);
  // Three white spaces and 53 black ones make up the 56, all labelled rightly.
  EXPECT_EQ(output.out,
            "falsePositives 0\nfalseNegatives 0\ntruePositives 3\ntrueNegatives 53\nAccuracy 1\n");
  ASSERT_EQ(display.frames.size(), 1u);
  for (int i = 0; i < spaces_num; ++i) {
    const std::int32_t* c = spaces[i].corners;
    // Reads the pixel 25 above the midpoint of two opposite corners: for (0, 0) and (80, 80) that
    // is x 40, y 15. at() takes the row first.
    const cv::Vec3b disc =
        display.frames[0].at<cv::Vec3b>((c[1] + c[5]) / 2 - 25, (c[0] + c[4]) / 2);
    // Colours are in BGR order: red for occupied, green for free.
    EXPECT_EQ(disc, white.count(i) ? cv::Vec3b(0, 0, 255) : cv::Vec3b(0, 255, 0))
        << "space " << i + 1;
  }
}

// A plain TEST with a suite name of its own, because the demo lot brings its own map and
// GoogleTest does not allow TEST and TEST_F in one suite.
TEST(TestRunRoad, TheDemoLotTrainsOnTheVeryPatchesTheRunClassifies) {
  work_dir dir;
  write_demo_lot("lot", {5, 1, 0});
  // From here relative paths are inside the lot, so the list, the model and the run's output land
  // beside its map.
  std::filesystem::current_path("lot");
  write_file("test_images.txt", "train/frames/train_001.png\n");
  write_untrained_model("LeNetTest.dat");
  recording_display display;
  run(display);
  ASSERT_EQ(display.patches.size(), static_cast<std::size_t>(spaces_num));
  const auto truth = lines_of(read_file("train/groundtruth.txt"));
  for (int i = 0; i < spaces_num; ++i) {
    char name[32];
    // Space numbers in file names start at 1 and have two digits, so index 0 is f001_s01.png and
    // index 55 is f001_s56.png.
    std::snprintf(name, sizeof name, "f001_s%02d.png", i + 1);
    const std::string crop = std::string("train/") + (truth[i] == "1" ? "full/" : "empty/") + name;
    // Read unchanged, since imread would otherwise turn a gray file into three channels and the
    // type check would fail.
    const cv::Mat stored = cv::imread(crop, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(stored.type(), CV_8UC1) << crop;
    EXPECT_EQ(cv::norm(stored, display.patches[i], cv::NORM_INF), 0) << crop;
  }
}

// What the program checks before training: each case names its file; a
// ground truth of the wrong length is only a warning.
TEST_F(TestRun, InputsAreCheckedBeforeTraining) {
  write_file("test_images.txt", "a.png b.png\n");
  write_file("groundtruth.txt", std::string(2 * spaces_num, '0'));
  // Returns the warnings as text and lets a refusal through as an exception, with std::cerr
  // restored either way.
  const auto check = [] {
    std::ostringstream err;
    std::streambuf* old = std::cerr.rdbuf(err.rdbuf());
    try {
      check_test_run_inputs(false);
    } catch (...) {
      std::cerr.rdbuf(old);
      throw;
    }
    std::cerr.rdbuf(old);
    return err.str();
  };
  write_file("groundtruth.txt", free_labels(2 * spaces_num));
  EXPECT_EQ(check(), "");

  write_file("groundtruth.txt", "0\n1\n");
  EXPECT_NE(
      check().find("warning: \"groundtruth.txt\" holds 2 labels; 2 frames of 56 spaces need 112"),
      std::string::npos);

  const struct {
    std::string file;
    std::string text;
    std::string names;
  } refused[] = {
      {"test_images.txt", "a.png missing.png\n", "\"missing.png\" listed in test_images.txt"},
      {"test_images.txt", "a.png groundtruth.txt\n", "\"groundtruth.txt\" listed in"},
      {"parking_map.txt", grid_map_text(40),
       "states 40 records; this program needs exactly 56 "
       "(parking_monitor takes a map of any number of spaces)"},
  };
  for (const auto& c : refused) {
    // One file is spoiled at a time and put back afterwards, so each case is refused for its own
    // fault and not for the one before. The second case lists a file that exists but is no image.
    const std::string kept = read_file(c.file);
    write_file(c.file, c.text);
    try {
      check();
      ADD_FAILURE() << c.text;
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.names), std::string::npos) << e.what();
    }
    write_file(c.file, kept);
  }
  // Comes last because the list is not restored.
  std::filesystem::remove("test_images.txt");
  EXPECT_THROW(check(), std::runtime_error);
}

TEST_F(TestRun, AGroundTruthLongerThanThePredictionsIsWarnedAbout) {
  write_file("test_images.txt", "a.png\n");
  write_file("groundtruth.txt", free_labels(3 * spaces_num));
  recording_display display;
  const run_output output = run(display);
  // One frame makes 56 predictions; 168 labels less 56 leaves 112.
  EXPECT_NE(output.err.find("\"groundtruth.txt\" holds 112 labels more than the predictions"),
            std::string::npos)
      << output.err;
}

TEST_F(TestRun, AnEmptyListShowsNothingAndStillReports) {
  write_file("test_images.txt", "\n");
  write_file("out_prediction.txt", "old\n");
  recording_display display;
  const run_output output = run(display);
  EXPECT_TRUE(display.patches.empty());
  EXPECT_TRUE(display.frames.empty());
  // The old text is gone although no frame was classified: the file is emptied when the run
  // starts, not at the first label.
  EXPECT_EQ(read_file("out_prediction.txt"), "");
  // The expected text stops after "Accuracy ", because with no predictions the ratio has nothing
  // to divide by and its value is left open.
  EXPECT_EQ(
      output.out.rfind(
          "falsePositives 0\nfalseNegatives 0\ntruePositives 0\ntrueNegatives 0\nAccuracy ", 0),
      0u);
}

TEST_F(TestRun, InputsThatCannotBeUsedStopTheRunBeforeAnyPredictionIsLost) {
  write_file("out_prediction.txt", "kept\n");
  // SetUp writes no list, so this first run fails on the missing list. The list is then added so
  // that the next failure is the map's.
  expect_error("test_images.txt");
  EXPECT_EQ(read_file("out_prediction.txt"), "kept\n");

  write_file("test_images.txt", "a.png\n");
  std::filesystem::remove("parking_map.txt");
  expect_error("parking_map.txt");
  write_file("parking_map.txt", grid_map_text(spaces_num - 1));
  expect_error("states 55 records");
  // The old predictions survive, so the list and the map must be read before the prediction file
  // is opened for writing.
  EXPECT_EQ(read_file("out_prediction.txt"), "kept\n");
}

TEST_F(TestRun, AMissingModelStopsBeforeTheFirstFrame) {
  write_file("test_images.txt", "a.png\n");
  std::filesystem::remove("LeNetTest.dat");
  const std::string message = expect_error("LeNetTest.dat");
  EXPECT_EQ(message, "Unable to open LeNetTest.dat for reading.");
  EXPECT_EQ(read_file("out_prediction.txt"), "");
}

TEST_F(TestRun, ADamagedOrForeignModelStopsTheRunNamingIt) {
  write_file("test_images.txt", "a.png\n");
  const std::string good = read_file("LeNetTest.dat");
  using other_net =
      dlib::loss_multiclass_log<dlib::fc<2, dlib::input<dlib::matrix<unsigned char>>>>;
  other_net other;
  // dlib sets up a layer's parameters at the first forward pass, so the network is run once on a
  // 40 x 40 input to have weights to serialize.
  other(dlib::matrix<unsigned char>(dlib::uniform_matrix<unsigned char>(40, 40, 0)));
  std::ostringstream foreign;
  dlib::serialize(other, foreign);
  // Four ways to be wrong: empty, not a model at all, a real model cut in half, and a valid model
  // of another network.
  const std::vector<std::string> models = {"", "random bytes \x01\x02\xff",
                                           good.substr(0, good.size() / 2), foreign.str()};
  for (const auto& model : models) {
    write_file("LeNetTest.dat", model);
    // Written afresh for each model, so that finding the file empty afterwards shows this very run
    // emptied it.
    write_file("out_prediction.txt", "old\n");
    const std::string message = expect_error("model file \"LeNetTest.dat\"");
    EXPECT_EQ(read_file("out_prediction.txt"), "");
    EXPECT_EQ(read_file("LeNetTest.dat"), model) << "the model is only read";
  }
}

TEST_F(TestRun, AnUnreadableFrameStopsTheRunKeepingEarlierLabels) {
  write_file("broken.png", "not an image");
  write_file("test_images.txt", "a.png broken.png b.png\n");
  expect_error("broken.png");
  // Exactly one frame's labels: those of a.png reach the file in spite of the exception, and
  // b.png, listed after the broken file, is not classified.
  EXPECT_EQ(lines_of(read_file("out_prediction.txt")).size(), static_cast<std::size_t>(spaces_num));
}

TEST_F(TestRun, OddImagesEndInAClearMessageOrAResult) {
  std::filesystem::create_directory("folder.png");
  write_file("empty.png", "");
  const std::string png = read_file("a.png");
  write_file("cut.png", png.substr(0, png.size() / 2));
  cv::Mat photo(380, 1280, CV_8UC3, cv::Scalar(90, 100, 110));
  cv::imwrite("whole.jpg", photo);
  const std::string jpeg = read_file("whole.jpg");
  write_file("cut.jpg", jpeg.substr(0, jpeg.size() / 2));
  cv::imwrite("one.png", cv::Mat(1, 1, CV_8UC3, cv::Scalar(1, 2, 3)));
  // Larger than the map: its spaces lie well inside.
  cv::imwrite("large.png", cv::Mat(1500, 2000, CV_8UC3, cv::Scalar(50, 60, 70)));

  for (const char* bad : {"folder.png", "empty.png", "cut.png"}) {
    // The list has no final newline here, and its last name must still be read.
    write_file("test_images.txt", bad);
    expect_error(bad);
  }
  // A truncated JPEG decodes to what it holds (the rest grey); a tiny frame
  // is a frame whose spaces lie outside it, said once; a large one is a frame.
  for (const std::string usable : {"cut.jpg", "one.png", "large.png"}) {
    write_file("test_images.txt", usable);
    recording_display display;
    const run_output output = run(display);
    EXPECT_EQ(lines_of(read_file("out_prediction.txt")).size(),
              static_cast<std::size_t>(spaces_num))
        << usable;
    EXPECT_EQ(display.frames.size(), 1u) << usable;
    // Compares two truths: the warning must appear for one.png and be absent for the others. No
    // ground truth exists in this test, so standard error is searched instead of being compared
    // whole.
    EXPECT_EQ(output.err.find("outside the 1 x 1 frame of \"one.png\"") != std::string::npos,
              usable == "one.png")
        << output.err;
  }
}

TEST_F(TestRun, MissingGroundTruthIsWarnedAboutNotCompared) {
  write_file("test_images.txt", "a.png\n");
  recording_display display;
  const run_output output = run(display);
  // The 56 predictions enter none of the four counts, since there is no label to judge them by.
  EXPECT_EQ(
      output.out.rfind("falsePositives 0\nfalseNegatives 0\ntruePositives 0\ntrueNegatives 0\n", 0),
      0u);
  EXPECT_NE(output.err.find("56 predictions have no label in \"groundtruth.txt\""),
            std::string::npos)
      << output.err;
}

}  // namespace
