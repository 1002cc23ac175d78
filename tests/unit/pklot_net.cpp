#include "pklot_net.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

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
  occupancy_trainer trainer(net, occupancy_solver());
  configure_trainer(trainer);
  trainer.be_quiet();
  trainer.set_max_num_epochs(8);
  trainer.train(set.images, set.labels);
  trained = true;
  return net;
}
