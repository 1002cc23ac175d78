// input_trial: the occupancy network's stack fed another input than the
// program's 40 x 40 gray patch, trained with the program's solver and
// settings and scored on labelled crops; measures whether that input helps
// on a camera the network never saw.
//   input_trial MODE TRAIN_LIST EVAL_LIST
// MODE is one of:
//   colour        the crop's three channels
//   equalised     the gray input with its histogram equalised
//   standardised  the gray input moved and scaled to mean 128, spread 48
//   wide          the gray input into a stack with twice the filters
// Crops are labelled by their paths, as the program labels them. Prints
// "MODE ACCURACY", the share of EVAL_LIST's crops labelled right.

#include <dlib/dnn.h>
#include <dlib/opencv.h>

#include <algorithm>
#include <iostream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "classifier/network.h"
#include "classifier/thread_policy.h"
#include "classifier/trainer_settings.h"
#include "classifier/training_set.h"
#include "common/command_line.h"
#include "common/image_file.h"
#include "common/input_file.h"
#include "common/tool_main.h"

namespace {

// The program's stack reading colour, and with twice the filters.
using colour_net = lenet_stack<6, 16, 32, dlib::rgb_pixel>;
using wide_net = lenet_stack<12, 32, 64, unsigned char>;

template <typename pixel>
struct labelled {
  std::vector<dlib::matrix<pixel>> images;
  std::vector<unsigned long> labels;
};

// A crop at the network's input size, as the gray road shrinks it, then
// changed as the mode says.
dlib::matrix<unsigned char> gray_input(cv::Mat crop, const std::string& mode) {
  resize_to_input(crop);
  if (mode == "equalised") {
    cv::equalizeHist(crop, crop);
  } else if (mode == "standardised") {
    cv::Scalar mean, spread;
    cv::meanStdDev(crop, mean, spread);
    const double scale = 48.0 / std::max(spread[0], 1.0);
    crop.convertTo(crop, CV_8U, scale, 128.0 - scale * mean[0]);
  }
  return to_input(crop);
}

dlib::matrix<dlib::rgb_pixel> colour_input(cv::Mat crop) {
  resize_to_input(crop);
  dlib::matrix<dlib::rgb_pixel> input;
  dlib::assign_image(input, dlib::cv_image<dlib::bgr_pixel>(crop));
  return input;
}

template <typename pixel>
labelled<pixel> read_set(const std::string& list_file, const std::string& mode) {
  std::ifstream list = open_input_file(list_file, "crop list");
  labelled<pixel> set;
  constexpr bool colour = std::is_same_v<pixel, dlib::rgb_pixel>;
  for (std::string path; list >> path;) {
    const cv::Mat crop = read_image(path, colour ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE);
    if (crop.empty()) throw std::runtime_error("cannot read crop \"" + path + "\"");
    if constexpr (colour) {
      set.images.push_back(colour_input(crop));
    } else {
      set.images.push_back(gray_input(crop, mode));
    }
    set.labels.push_back(label_for_path(path));
  }
  if (set.images.empty()) throw std::runtime_error("crop list \"" + list_file + "\" is empty");
  return set;
}

template <typename net_type, typename pixel>
double trial(const std::string& mode, const std::string& train_list, const std::string& eval_list) {
  const labelled<pixel> train = read_set<pixel>(train_list, mode);
  const labelled<pixel> eval = read_set<pixel>(eval_list, mode);
  net_type net;
  dlib::dnn_trainer<net_type> trainer(net, occupancy_solver());
  configure_trainer(trainer);
  trainer.train(train.images, train.labels);
  const std::vector<unsigned long> got = net(eval.images, 64);
  std::size_t right = 0;
  for (std::size_t i = 0; i < got.size(); ++i) right += got[i] == eval.labels[i];
  return static_cast<double>(right) / static_cast<double>(got.size());
}

}  // namespace

int main(int argc, char** argv) {
  const char* const usage =
      "usage: input_trial colour|equalised|standardised|wide TRAIN_LIST EVAL_LIST\n";
  return tool_main(argc, argv, usage, [&] {
    if (argc != 4) throw usage_error("MODE, TRAIN_LIST and EVAL_LIST are needed");
    const std::string mode = argv[1];
    use_one_compute_thread();
    double accuracy = 0;
    if (mode == "colour") {
      accuracy = trial<colour_net, dlib::rgb_pixel>(mode, argv[2], argv[3]);
    } else if (mode == "equalised" || mode == "standardised") {
      accuracy = trial<occupancy_net, unsigned char>(mode, argv[2], argv[3]);
    } else if (mode == "wide") {
      accuracy = trial<wide_net, unsigned char>(mode, argv[2], argv[3]);
    } else {
      throw usage_error("unknown mode \"" + mode + "\"");
    }
    std::cout << mode << " " << accuracy << std::endl;
    return 0;
  });
}
