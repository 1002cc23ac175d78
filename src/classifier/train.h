// The training run: reads the crops named in "train_images_dlib.txt", trains
// a fresh occupancy network on them and writes it to "LeNetTest.dat".
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "classifier/network.h"

using occupancy_trainer = dlib::dnn_trainer<occupancy_net>;

// 1 (occupied) when "full" occurs anywhere in the path, directories included.
unsigned long label_for_path(const std::string& path);

struct training_set {
  std::vector<dlib::matrix<unsigned char>> images;
  std::vector<unsigned long> labels;
};

// Every crop of the list, in list order, as a 40 x 40 gray input with the
// label its path gives. Throws, naming the path, for a crop it cannot read;
// `list_file` names the list in messages.
training_set read_training_set(std::istream& list, const std::string& list_file);

// SGD with weight decay 0.0005 and momentum 0.9.
dlib::sgd occupancy_solver();

// The learning-rate schedule, mini-batch size, stopping rules and verbose
// progress the training run uses; any network's trainer takes them, so a
// variant measured against this one trains the same way.
template <typename trainer_type>
void configure_trainer(trainer_type& trainer) {
  trainer.set_learning_rate(0.01);
  trainer.set_min_learning_rate(0.0001);
  trainer.set_mini_batch_size(10);
  trainer.set_iterations_without_progress_threshold(500);
  trainer.set_max_num_epochs(100);
  trainer.be_verbose();
}

// The training run on "train_images_dlib.txt", writing "LeNetTest.dat".
void train_parking_dlib();

// What training needs before it starts: the list can be opened and the model
// file can be replaced. Throws, naming the file.
void check_training_inputs(const std::string& list_file, const std::string& model_file);

// The same run on another list and model file. With `start_from`, the
// network starts from that model's weights instead of a fresh one, at a
// tenth of the learning rate (adapting a model to a new camera). `compact`
// writes the model without the working buffers of its last batches (dlib's
// clean): the same parameters in a sixth of the file, for models that ship.
// `max_epochs` > 0 ends the run after that many passes over the list even
// while it still makes progress (a budget for training while a user waits);
// 0 leaves the stopping rules above alone.
void train_model(const std::string& list_file, const std::string& model_file,
                 const std::string& start_from = "", bool compact = false, int max_epochs = 0);
