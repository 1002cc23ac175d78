#include "classifier/train.h"

#include <iostream>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>
#include <vector>

#include "classifier/model_file.h"
#include "classifier/network.h"
#include "common/input_file.h"

unsigned long label_for_path(const std::string& path) {
  return path.find("full") != std::string::npos ? label_occupied : label_free;
}

void train_parking_dlib() {
  const std::string list_file = "train_images_dlib.txt";
  const std::string model_file = "LeNetTest.dat";

  std::ifstream list = open_input_file(list_file, "training list");
  check_model_writable(model_file);

  std::vector<dlib::matrix<unsigned char>> images;
  std::vector<unsigned long> labels;
  std::string path;
  while (list >> path) {
    cv::Mat crop = cv::imread(path, cv::IMREAD_GRAYSCALE);
    if (crop.empty()) {
      throw std::runtime_error("cannot read image \"" + path + "\" listed in " + list_file);
    }
    resize_to_input(crop);
    images.push_back(to_input(crop));
    labels.push_back(label_for_path(path));
  }
  if (list.bad()) throw std::runtime_error("read error in " + list_file);

  std::cout << "Train images: " << images.size() << std::endl;
  std::cout << "Train labels: " << labels.size() << std::endl;

  occupancy_net net;
  dlib::dnn_trainer<occupancy_net> trainer(net, dlib::sgd(0.0005, 0.9));
  trainer.set_learning_rate(0.01);
  trainer.set_min_learning_rate(0.0001);
  trainer.set_mini_batch_size(10);
  trainer.set_iterations_without_progress_threshold(500);
  trainer.set_max_num_epochs(100);
  trainer.be_verbose();
  trainer.train(images, labels);

  write_model(net, model_file);
}
