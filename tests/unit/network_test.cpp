#include "classifier/network.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/core.hpp>
#include <sstream>

#include "classifier/model_file.h"
#include "work_dir.h"

namespace {

cv::Mat noise_image(cv::Size size, int seed) {
  cv::Mat image(size, CV_8UC1);
  cv::RNG rng(seed);
  rng.fill(image, cv::RNG::UNIFORM, 0, 256);
  return image;
}

dlib::matrix<unsigned char> noise_input(int seed) {
  return to_input(noise_image({net_input_side, net_input_side}, seed));
}

// A network with parameters: dlib sets a layer up on its first forward pass.
occupancy_net ready_network() {
  occupancy_net net;
  classify(net, noise_input(1));
  return net;
}

TEST(Network, TheStackHasTheLeNetShape) {
  occupancy_net net = ready_network();
  // 6x(1*25+1) + 16x(6*25+1) + 32x(16*9+1) + 801x120 + 121x84 + 85x2
  EXPECT_EQ(dlib::count_parameters(net), 113666u);
  const auto& outputs = net.subnet().get_output();
  EXPECT_EQ(outputs.k(), 2);
  const auto& pooled = dlib::layer<6>(net).get_output();  // after the third pooling
  EXPECT_EQ(pooled.k() * pooled.nr() * pooled.nc(), 800);
  EXPECT_LE(classify(net, noise_input(2)), label_occupied);
}

TEST(Network, InputConversionCopiesThePixels) {
  const cv::Mat image = noise_image({40, 40}, 3);
  const auto input = to_input(image);
  ASSERT_EQ(input.nr(), 40);
  ASSERT_EQ(input.nc(), 40);
  for (int r = 0; r < 40; ++r) {
    for (int c = 0; c < 40; ++c) ASSERT_EQ(input(r, c), image.at<uchar>(r, c));
  }
  // A view into a wider image has padded rows; it converts like a packed copy.
  const cv::Mat wide = noise_image({100, 60}, 4);
  const cv::Mat view = wide(cv::Rect(13, 7, 40, 40));
  EXPECT_EQ(to_input(view), to_input(view.clone()));
}

TEST(Network, ResizeStretchesToTheInputAndLeavesSharedPixelsAlone) {
  cv::Mat patch = noise_image({80, 80}, 5);
  const cv::Mat original = patch.clone();
  cv::Mat net_patch = patch;
  resize_to_input(net_patch);
  EXPECT_EQ(net_patch.size(), cv::Size(40, 40));
  EXPECT_EQ(cv::norm(patch, original, cv::NORM_INF), 0);

  cv::Mat odd = noise_image({60, 30}, 6);  // 30 rows, 60 columns
  resize_to_input(odd);
  EXPECT_EQ(odd.size(), cv::Size(40, 40));

  cv::Mat exact = noise_image({40, 40}, 7);
  const cv::Mat before = exact.clone();
  resize_to_input(exact);
  EXPECT_EQ(cv::norm(exact, before, cv::NORM_INF), 0);
}

TEST(ModelFile, WhatIsWrittenReadsBackToTheSameNetwork) {
  work_dir dir;
  occupancy_net net = ready_network();
  write_model(net, "LeNetTest.dat");
  EXPECT_FALSE(std::filesystem::exists("LeNetTest.dat.tmp"));
  // The file is dlib's own serialization of the whole, uncleaned network.
  dlib::serialize("reference.dat") << net;
  EXPECT_TRUE(read_file("LeNetTest.dat") == read_file("reference.dat"));

  occupancy_net loaded;
  read_model(loaded, "LeNetTest.dat");
  for (int seed = 10; seed < 30; ++seed) {
    const auto input = noise_input(seed);
    EXPECT_EQ(classify(loaded, input), classify(net, input));
    loaded(input);
    EXPECT_EQ(dlib::mat(loaded.subnet().get_output()), dlib::mat(net.subnet().get_output()));
  }
}

TEST(ModelFile, ReadingAMissingOrForeignModelFails) {
  work_dir dir;
  occupancy_net net;
  try {
    read_model(net, "LeNetTest.dat");
    FAIL() << "read a missing file";
  } catch (const dlib::serialization_error& e) {
    EXPECT_STREQ(e.what(), "Unable to open LeNetTest.dat for reading.");
  }
  // Same layer kinds, other padding: not this network.
  using other_net = dlib::loss_multiclass_log<
      dlib::fc<2, dlib::relu<dlib::add_layer<dlib::con_<6, 5, 5, 1, 1, 0, 0>,
                                             dlib::input<dlib::matrix<unsigned char>>>>>>;
  other_net other;
  other(noise_input(1));
  dlib::serialize("LeNetTest.dat") << other;
  EXPECT_THROW(read_model(net, "LeNetTest.dat"), dlib::serialization_error);
}

TEST(ModelFile, DamagedBytesAreRefusedNeverCrashOrAllocateWildly) {
  occupancy_net net = ready_network();
  std::ostringstream out;
  dlib::serialize(net, out);
  const std::string good = out.str();

  occupancy_net loaded;
  ASSERT_NO_THROW(read_model_bytes(loaded, good, "LeNetTest.dat"));

  std::vector<std::string> damaged = {"", "junk", good.substr(0, good.size() / 2),
                                      good.substr(0, good.size() - 1)};
  std::string random(good.size(), '\0');
  cv::RNG rng(5);
  for (auto& c : random) c = static_cast<char>(rng.uniform(0, 256));
  damaged.push_back(random);
  // The layer headers' bytes (sizes, kinds, versions) are those that stay
  // when every weight changes: each of them changed in turn, and a sample
  // of the weights' bytes, which a check can only take as weights. Each
  // case is parsed in a child process, so the cases are what this costs.
  // Two other sets of weights, of other signs and sizes, so that a weight's
  // byte is rarely the same in all three by chance.
  const auto reweighted = [&](float scale, float shift) {
    occupancy_net other = ready_network();
    dlib::visit_layer_parameters(other, [&](dlib::tensor& t) {
      for (float& v : t) v = v * scale + shift;
    });
    std::ostringstream bytes;
    dlib::serialize(other, bytes);
    return bytes.str();
  };
  const std::string one = reweighted(1.5f, 0.25f), two = reweighted(-3.0f, -7.5f);
  ASSERT_EQ(one.size(), good.size());
  ASSERT_EQ(two.size(), good.size());
  std::size_t headers = 0;
  for (std::size_t at = 0; at < 1200; ++at) {
    const bool header = good[at] == one[at] && good[at] == two[at];
    headers += header;
    if (!header && at % 24 != 0) continue;
    std::string bytes = good;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x7f);
    damaged.push_back(bytes);
  }
  // The headers are a small part (186 bytes of the first 1,200 when this
  // was written): the network's weights begin within them.
  EXPECT_GT(headers, 40u);
  EXPECT_LT(headers, 600u) << headers;
  const auto sizes = [](occupancy_net& n) {
    std::vector<std::size_t> all;
    dlib::visit_layer_parameters(n, [&](dlib::tensor& t) { all.push_back(t.size()); });
    return all;
  };
  const std::vector<std::size_t> expected = sizes(loaded);
  const std::size_t never_a_model = 5;  // empty, junk, cut short, random
  for (std::size_t n = 0; n < damaged.size(); ++n) {
    occupancy_net target;
    try {
      read_model_bytes(target, damaged[n], "LeNetTest.dat");
      EXPECT_GE(n, never_a_model) << "damaged file " << n << " was accepted";
      // Accepted bytes (a changed weight, say) must make a network of this
      // shape that labels.
      EXPECT_EQ(sizes(target), expected) << "damaged file " << n;
      EXPECT_LE(classify(target, noise_input(3)), label_occupied);
    } catch (const dlib::serialization_error& e) {
      // In the user's words, not the library's.
      const std::string message = e.what();
      EXPECT_EQ(message.rfind("model file \"LeNetTest.dat\" is not a model this program wrote, or "
                              "it is damaged",
                              0),
                0u)
          << message;
      EXPECT_EQ(message.find("deserializ"), std::string::npos) << message;
    }
  }
}

TEST(ModelFile, AFailedWriteLeavesThePreviousModel) {
  work_dir dir;
  write_file("LeNetTest.dat", "previous model");
  std::filesystem::create_directory("LeNetTest.dat.tmp");  // the write cannot happen
  occupancy_net net = ready_network();
  EXPECT_THROW(check_model_writable("LeNetTest.dat"), std::runtime_error);
  // A disk that fills part way through the write (a file size limit stands
  // in for it, and holds for root too).
  {
    const file_size_limit full_disk(1024);
    EXPECT_THROW(write_model(net, "LeNetTest.dat"), std::runtime_error);
  }
  EXPECT_EQ(read_file("LeNetTest.dat"), "previous model");
  std::filesystem::remove("LeNetTest.dat.tmp");
  // Nothing left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
