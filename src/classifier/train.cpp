#include "classifier/train.h"

#include <iostream>
#include <stdexcept>

#include "classifier/model_file.h"
#include "classifier/trainer_settings.h"
#include "classifier/training_set.h"
#include "common/input_file.h"

void train_parking_dlib() { train_model("train_images_dlib.txt", "LeNetTest.dat"); }

void check_training_inputs(const std::string& list_file, const std::string& model_file) {
  open_input_file(list_file, "training list");
  check_model_writable(model_file);
}

void train_network(occupancy_net& net, const training_set& set, const training_pace& pace) {
  occupancy_trainer trainer(net, occupancy_solver());
  configure_trainer(trainer);
  if (pace.fine_tuning) {
    // Large steps would undo what the model learnt on its own camera.
    const double fine_tuning_rate = 0.001;
    trainer.set_learning_rate(fine_tuning_rate);
    trainer.set_min_learning_rate(fine_tuning_rate / 100);
  }
  if (pace.max_epochs > 0) trainer.set_max_num_epochs(static_cast<unsigned long>(pace.max_epochs));
  if (!pace.verbose) trainer.be_quiet();
  trainer.train(set.images, set.labels);
}

void train_model(const std::string& list_file, const std::string& model_file,
                 const std::string& start_from, bool compact, int max_epochs) {
  std::ifstream list = open_input_file(list_file, "training list");
  // Checked before any crop is read, so a long training is never lost to a
  // model that cannot be written.
  check_model_writable(model_file);
  occupancy_net net;
  if (!start_from.empty()) {
    check_model_readable(start_from);
    read_model(net, start_from);
  }
  const training_set set = read_training_set(list, list_file);

  std::cout << "Train images: " << set.images.size() << std::endl;
  std::cout << "Train labels: " << set.labels.size() << std::endl;
  if (set.images.empty()) {
    throw std::runtime_error("training list \"" + list_file +
                             "\" names no crops; list the path of one labelled crop per line");
  }

  train_network(net, set, {!start_from.empty(), max_epochs, true});
  if (compact) net.clean();

  try {
    write_model(net, model_file);
  } catch (const std::exception& e) {
    // Minutes of training are not thrown away with a failed write.
    const std::string kept = keep_model_elsewhere(net, model_file);
    throw std::runtime_error(
        std::string(e.what()) +
        (kept.empty() ? "" : "; the trained network is saved in \"" + kept + "\""));
  }
}
