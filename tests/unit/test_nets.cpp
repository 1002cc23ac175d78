#include "test_nets.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "classifier/model_file.h"
#include "classifier/thread_policy.h"
#include "classifier/trainer_settings.h"
#include "classifier/training_set.h"

namespace fs = std::filesystem;

occupancy_net& pklot_test_net() {
  static occupancy_net net;
  static bool trained = false;
  if (trained) return net;
  const fs::path pklot(PKLOT_DIR);
  std::ifstream all(pklot / "train" / "train_images_dlib.txt");
  // A balanced, shuffled subset: the list ships grouped by label, and a
  // network trained on it in that order, or on few of the rarer label,
  // calls every space free.
  std::vector<std::string> full, empty;
  for (std::string path; all >> path;) {
    (label_for_path(path) ? full : empty).push_back((pklot / "train" / path).string());
  }
  std::vector<std::string> paths;
  for (std::size_t k = 0; k < 300; ++k) {
    paths.push_back(full[k * full.size() / 300]);
    paths.push_back(empty[k * empty.size() / 300]);
  }
  std::mt19937 rng(1);
  std::shuffle(paths.begin(), paths.end(), rng);
  std::ostringstream some;
  for (const auto& path : paths) some << path << "\n";
  std::istringstream list(some.str());
  const training_set set = read_training_set(list, "PKLot crops");
  // The network's first weights come from rand(), as in a fresh process.
  std::srand(1);
  use_one_compute_thread();
  train_network(net, set, {false, 8, false});
  trained = true;
  return net;
}

occupancy_net& untrained_test_net() {
  static occupancy_net net = [] {
    occupancy_net made;
    // A network makes its parameters on its first input.
    classify(made, to_input(cv::Mat(40, 40, CV_8UC1, cv::Scalar(90))));
    return made;
  }();
  return net;
}

void write_untrained_model(const std::string& path, int variant) {
  occupancy_net net = untrained_test_net();
  if (variant) net.subnet().layer_details().set_bias_learning_rate_multiplier(1 + variant);
  write_model(net, path);
}
