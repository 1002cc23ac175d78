/*
 * Trains networks on crops drawn on the spot and checks the labels, model files and errors that
 * come of it. write_crops makes the pictures, and lines turns their paths into the list that
 * training reads. Training runs with std::cout captured, and what it wrote is read back to compare
 * labels, outputs, parameters or bytes. File names are relative, so a test makes its work_dir
 * before it writes anything. The C library's generator is shared by the whole process, so tests
 * that compare trained models seed it themselves.
 */
#include "classifier/train.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>

#include "classifier/model_file.h"
#include "classifier/thread_policy.h"
#include "classifier/training_set.h"
#include "work_dir.h"

namespace {

// Captures what the run prints, dlib's progress lines included.
class captured_stdout {
 public:
  captured_stdout() : old_(std::cout.rdbuf(text_.rdbuf())) {}
  // Runs also when training throws, so std::cout is never left pointing at a buffer that is gone.
  ~captured_stdout() { std::cout.rdbuf(old_); }
  std::string text() const { return text_.str(); }

 private:
  // Must stay declared before old_: members are made in this order, and old_'s initialiser already
  // hands this stream's buffer to std::cout.
  std::ostringstream text_;
  std::streambuf* old_;
};

// Crops of assorted sizes, colour and gray: an occupied one holds a bright
// block, a free one is plain asphalt-like noise.
std::vector<std::string> write_crops(int count) {
  std::filesystem::create_directories("lot/full");
  std::filesystem::create_directories("lot/empty");
  std::vector<std::string> paths;
  cv::RNG rng(11);
  for (int i = 0; i < count; ++i) {
    // Occupied and free alternate, so 24 crops give 12 of each.
    const bool full = i % 2 == 0;
    // Widths run over 50, 70 and 90, heights over 60 to 90 in tens: crop 5 is 50 + 2 * 20 = 90
    // wide and 60 + 1 * 10 = 70 high.
    const cv::Size size(50 + i % 3 * 20, 60 + i % 4 * 10);
    cv::Mat crop(size, CV_8UC3);
    rng.fill(crop, cv::RNG::NORMAL, 100, 15);
    if (full)
      cv::rectangle(crop, cv::Rect(10, 10, size.width - 20, size.height - 20),
                    cv::Scalar(220, 220, 220), cv::FILLED);
    // Every third crop is gray. Of 24 these are 0, 3, 6 and so on to 21, four occupied and four
    // free, so being gray does not give the label away.
    if (i % 3 == 0) cv::cvtColor(crop, crop, cv::COLOR_BGR2GRAY);
    // The folder carries the label, since label_for_path looks for "full" in the path.
    const std::string path =
        std::string("lot/") + (full ? "full/" : "empty/") + std::to_string(i) + ".png";
    cv::imwrite(path, crop);
    paths.push_back(path);
  }
  return paths;
}

// The separator follows the last path too, so a list ends in `end`.
std::string lines(const std::vector<std::string>& paths, const std::string& end) {
  std::string text;
  for (const auto& p : paths) text += p + end;
  return text;
}

TEST(Training, LabelComesFromFullAnywhereInThePath) {
  EXPECT_EQ(label_for_path("lot/full/img1.png"), 1u);
  EXPECT_EQ(label_for_path("lot/empty/img1.png"), 0u);
  // The match minds case, so "Full" does not count, while "full" inside a longer word does.
  EXPECT_EQ(label_for_path("Full_1.png"), 0u);
  EXPECT_EQ(label_for_path("fullness.png"), 1u);
}

TEST(Training, TrainsOnTheListAndWritesAModel) {
  use_one_compute_thread();
  work_dir dir;
  const auto paths = write_crops(24);
  write_file("train_images_dlib.txt", lines(paths, "\n"));
  captured_stdout out;
  train_parking_dlib();
  const std::string text = out.text();
  // A search backwards from position 0 can match only at the start, so this asks that the output
  // begins with the two counts.
  EXPECT_EQ(text.rfind("Train images: 24\nTrain labels: 24\n", 0), 0u) << text;
  EXPECT_NE(text.find("Epoch:"), std::string::npos);

  occupancy_net net;
  read_model(net, "LeNetTest.dat");
  int right = 0;
  for (const auto& path : paths) {
    cv::Mat crop = cv::imread(path, cv::IMREAD_GRAYSCALE);
    resize_to_input(crop);
    // These are the crops it was trained on, so this shows that the network learned and survived
    // the file, not how it does on new pictures.
    right += classify(net, to_input(crop)) == label_for_path(path);
  }
  EXPECT_EQ(right, 24) << "an easy set the network should learn";
}

TEST(Training, ListLayoutDoesNotChangeTheSamples) {
  work_dir dir;
  const auto paths = write_crops(12);
  std::string one_line;
  for (const auto& p : paths) one_line += p + " \t";

  std::vector<training_set> sets;
  // Line ends of both kinds and one long line. A "\r" left on a name would ask for a file that
  // does not exist.
  for (const auto& text : {lines(paths, "\n"), lines(paths, "\r\n"), one_line}) {
    std::istringstream list(text);
    sets.push_back(read_training_set(list, "list"));
  }
  // Checked first, as empty sets would agree with each other in all that follows.
  ASSERT_EQ(sets[0].images.size(), 12u);
  for (const auto& set : sets) {
    EXPECT_EQ(set.labels, sets[0].labels);
    ASSERT_EQ(set.images.size(), sets[0].images.size());
    for (std::size_t i = 0; i < set.images.size(); ++i) {
      EXPECT_TRUE(set.images[i] == sets[0].images[i]) << i;
    }
  }
}

// Every program run starts from the C library's unseeded generator, so the
// same list trains the same model.
TEST(Training, TheSameListTrainsTheSameModel) {
  use_one_compute_thread();
  work_dir dir;
  write_file("train_images_dlib.txt", lines(write_crops(12), "\n"));
  std::vector<std::string> models;
  for (int run = 0; run < 2; ++run) {
    // The C standard gives srand(1) the same sequence as a program that never seeds, so each pass
    // starts like a new process.
    std::srand(1);
    captured_stdout out;
    train_parking_dlib();
    models.push_back(read_file("LeNetTest.dat"));
  }
  // Byte for byte, so one weight rounded differently fails. Comparing inside EXPECT_TRUE keeps two
  // binary files out of the failure message.
  EXPECT_TRUE(models[0] == models[1]);
}

TEST(Training, TinyAndLargeColourCropsAreCropsLikeAnyOther) {
  work_dir dir;
  std::filesystem::create_directories("lot/full");
  cv::imwrite("lot/full/one.png", cv::Mat(1, 1, CV_8UC1, cv::Scalar(200)));
  // No "full" in this path, so the crop counts as free.
  cv::imwrite("lot/large.png", cv::Mat(600, 800, CV_8UC3, cv::Scalar(90, 90, 90)));
  std::istringstream list("lot/full/one.png lot/large.png");
  const training_set set = read_training_set(list, "list");
  ASSERT_EQ(set.images.size(), 2u);
  EXPECT_EQ(set.labels, (std::vector<unsigned long>{label_occupied, label_free}));
  for (const auto& image : set.images) {
    EXPECT_EQ(image.nr(), net_input_side);
    EXPECT_EQ(image.nc(), net_input_side);
  }
  // Enlarging a single pixel has only its own value to work from, so the whole input must be 200.
  EXPECT_EQ(dlib::min(set.images[0]), 200);
  EXPECT_EQ(dlib::max(set.images[0]), 200);
  EXPECT_EQ(dlib::max(set.images[1]), 90);  // grey, one channel
}

TEST(Training, BadInputStopsBeforeTrainingAndKeepsThePreviousModel) {
  work_dir dir;
  // Not a real model, just text that any write to the file would change.
  write_file("LeNetTest.dat", "previous model");
  // `names` is the text the error must hold, the file at fault, so that a failure for another
  // reason does not pass.
  const auto expect_error = [](const std::string& names) {
    captured_stdout out;
    try {
      train_parking_dlib();
      ADD_FAILURE() << "trained";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(names), std::string::npos) << e.what();
    }
    EXPECT_EQ(read_file("LeNetTest.dat"), "previous model");
  };
  // There is no list yet, so the list itself must be named.
  expect_error("train_images_dlib.txt");

  const auto paths = write_crops(4);
  write_file("not_an_image.png", "text");
  // The bad name stands between two good crops, so checking the first or last entry alone would
  // miss it.
  write_file("train_images_dlib.txt", paths[0] + "\nnot_an_image.png\n" + paths[1]);
  expect_error("not_an_image.png");
  write_file("train_images_dlib.txt", paths[0] + "\nmissing.png\n");
  expect_error("missing.png");

  std::filesystem::create_directory("folder.png");
  write_file("empty.png", "");
  for (const char* bad : {"folder.png", "empty.png"}) {
    write_file("train_images_dlib.txt", paths[0] + "\n" + bad + "\n");
    expect_error(bad);
  }

  // An empty list is refused after the two counts, naming the list.
  write_file("train_images_dlib.txt", "\n");
  // Captured here rather than through expect_error, because the printed counts are checked as
  // well.
  captured_stdout out;
  try {
    train_parking_dlib();
    ADD_FAILURE() << "an empty list trained";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("training list \"train_images_dlib.txt\" names no crops"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(out.text(), "Train images: 0\nTrain labels: 0\n");
  EXPECT_EQ(read_file("LeNetTest.dat"), "previous model");
}

TEST(ModelLocation, AFolderOfTheModelsNameIsRefusedBeforeTraining) {
  work_dir dir;
  std::filesystem::create_directory("LeNetTest.dat");
  try {
    check_model_writable("LeNetTest.dat");
    ADD_FAILURE() << "a folder passed";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("\"LeNetTest.dat\": a folder"), std::string::npos)
        << e.what();
  }
  write_file("train_images_dlib.txt", "crop_full.png\n");
  EXPECT_THROW(check_training_inputs("train_images_dlib.txt", "LeNetTest.dat"), std::runtime_error);
  // Nothing stands in the way of "model.dat", so the missing list alone must cause this error.
  EXPECT_THROW(check_training_inputs("no_list.txt", "model.dat"), std::runtime_error);
}

TEST(ModelLocation, ANetworkThatCannotBeWrittenWhereAskedIsKeptElsewhere) {
  work_dir dir;
  occupancy_net net;
  // A varied input, and the network's outputs rather than its label: a
  // fresh network gives either label half the time.
  dlib::matrix<unsigned char> input(40, 40);
  dlib::rand rng(3);
  for (long r = 0; r < input.nr(); ++r) {
    for (long c = 0; c < input.nc(); ++c) input(r, c) = rng.get_random_8bit_number();
  }
  // Running the network is also what makes its parameters, so this comes before it is saved. The
  // outputs are copied into a matrix, since the network reuses its output tensor on the next
  // input.
  const dlib::matrix<float> written = dlib::mat(net.subnet()(input));
  const std::string kept = keep_model_elsewhere(net, "no/such/folder/LeNetTest.dat");
  ASSERT_FALSE(kept.empty());
  occupancy_net back;
  read_model(back, kept);
  const dlib::matrix<float> read = dlib::mat(back.subnet()(input));
  ASSERT_EQ(read.size(), written.size());
  // Exactly zero: saving and reading back may not round a weight.
  EXPECT_EQ(dlib::max(dlib::abs(read - written)), 0.0f);
  // The kept file need not lie in the test's own folder, so it is removed by hand.
  std::filesystem::remove(kept);
}

}  // namespace

namespace {

// The largest difference of two networks' outputs over some crops.
float largest_output_difference(occupancy_net& a, occupancy_net& b,
                                const std::vector<std::string>& crops) {
  // Without crops the result stays 0, which reads as two equal networks, so callers must pass
  // some.
  float largest = 0;
  for (const auto& path : crops) {
    const auto input = patch_input(cv::imread(path, cv::IMREAD_GRAYSCALE));
    const dlib::matrix<float> from_a = dlib::mat(a.subnet()(input));
    const dlib::matrix<float> from_b = dlib::mat(b.subnet()(input));
    largest = std::max(largest, dlib::max(dlib::abs(from_a - from_b)));
  }
  return largest;
}

// Adapting starts from the given model's weights, at a tenth of the rate: the
// adapted network stays near its start, where a fresh one does not.
// Twelve crops in "list.txt"; their paths.
std::vector<std::string> list_twelve_crops() {
  use_one_compute_thread();
  const auto paths = write_crops(12);
  write_file("list.txt", lines(paths, "\n"));
  return paths;
}

// A run on "list.txt" from the C library's generator seeded with `seed`,
// its progress lines kept off the test's output.
void train_quietly(unsigned seed, const std::string& model, bool compact = false) {
  // It needs a name: an unnamed object would give std::cout back at the end of this line, before
  // the training.
  const captured_stdout quiet;
  std::srand(seed);
  train_model("list.txt", model, "", compact);
}

TEST(Training, StartFromAdaptsAModelAtALowerRate) {
  work_dir dir;
  const auto paths = list_twelve_crops();
  train_quietly(1, "base.dat");
  train_quietly(2, "fresh.dat");
  std::string adapting;
  {
    const captured_stdout out;
    // A seed that neither other run used, so closeness to the base can come only from its weights.
    std::srand(3);
    train_model("list.txt", "adapted.dat", "base.dat");
    // Taken out before the block ends, as the text goes with the capture.
    adapting = out.text();
  }
  EXPECT_NE(adapting.find("learning rate: 0.001"), std::string::npos) << adapting;
  occupancy_net base, fresh, adapted;
  read_model(base, "base.dat");
  read_model(fresh, "fresh.dat");
  read_model(adapted, "adapted.dat");
  const float moved = largest_output_difference(base, adapted, paths);
  const float apart = largest_output_difference(base, fresh, paths);
  // The margin is fourfold: if adapting moved an output by 0.5, the fresh network must be more
  // than 2 away.
  EXPECT_LT(moved * 4, apart) << "adapted moved " << moved << ", a fresh network is " << apart;
}

// The parameters of layer N of two networks, as they are.
template <size_t layer>
bool same_parameters(occupancy_net& a, occupancy_net& b) {
  const dlib::tensor& x = dlib::layer<layer>(a).layer_details().get_layer_params();
  const dlib::tensor& y = dlib::layer<layer>(b).layer_details().get_layer_params();
  // Sizes are compared first, so that std::equal does not run past the end of the second tensor.
  return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin());
}

TEST(Training, KeptFeaturesLeaveTheConvolutionsAsTheyWereAndNoTraceInTheFile) {
  work_dir dir;
  list_twelve_crops();
  train_quietly(1, "base.dat");
  {
    const captured_stdout quiet;
    std::srand(3);
    // The two runs differ in the last argument: with 0 the convolutions must stay exactly the
    // base's, with 0.1 they must move.
    train_model("list.txt", "kept.dat", "base.dat", false, 3, 0);
    train_model("list.txt", "slower.dat", "base.dat", false, 3, 0.1);
  }
  occupancy_net base, kept, slower;
  read_model(base, "base.dat");
  read_model(kept, "kept.dat");
  read_model(slower, "slower.dat");
  // Counted from the loss: 14, 11 and 8 are the convolutions, 1 and 3 fully
  // connected.
  EXPECT_TRUE(same_parameters<14>(base, kept));
  EXPECT_TRUE(same_parameters<11>(base, kept));
  EXPECT_TRUE(same_parameters<8>(base, kept));
  // The fully connected layers must have changed, or the equal convolutions would only show that
  // nothing was trained.
  EXPECT_FALSE(same_parameters<1>(base, kept));
  EXPECT_FALSE(same_parameters<3>(base, kept));
  EXPECT_FALSE(same_parameters<14>(base, slower));
  // A model trained from one of them learns as any other.
  for (occupancy_net* net : {&kept, &slower}) {
    // The slowed rates may not be saved with the model, or a later training started from it would
    // hold these layers back as well.
    EXPECT_EQ(dlib::layer<14>(*net).layer_details().get_learning_rate_multiplier(), 1);
    EXPECT_EQ(dlib::layer<8>(*net).layer_details().get_bias_learning_rate_multiplier(), 1);
  }
}

TEST(Training, ACompactModelIsTheSameNetworkInASmallerFile) {
  work_dir dir;
  const auto paths = list_twelve_crops();
  train_quietly(1, "full.dat");
  // The same seed and list as the full model, so both hold the same weights and only the way of
  // writing differs.
  train_quietly(1, "compact.dat", true);
  occupancy_net full, compact;
  read_model(full, "full.dat");
  read_model(compact, "compact.dat");  // through the program's checks
  EXPECT_EQ(largest_output_difference(full, compact, paths), 0.0f);
  // Less than half the size: a full file of 2 MB needs a compact one under 1 MB.
  EXPECT_LT(std::filesystem::file_size("compact.dat") * 2, std::filesystem::file_size("full.dat"));
}

}  // namespace
