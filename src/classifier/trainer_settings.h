// How the occupancy network is trained: its solver and the trainer's
// settings, for the training run, the trainer on oneDNN and the variants
// measured against them.
#pragma once

#include <utility>
#include <vector>

#include "classifier/network.h"
#include "classifier/training_set.h"

using occupancy_trainer = dlib::dnn_trainer<occupancy_net>;

// SGD with weight decay 0.0005 and momentum 0.9.
inline dlib::sgd occupancy_solver() { return dlib::sgd(0.0005, 0.9); }

// How far a training goes: from a model already trained (`fine_tuning`: at
// a tenth of the learning rate), at most `max_epochs` passes when above 0,
// with or without progress lines, and the convolution layers learning at
// `features_rate` times the rate of the rest (0 keeps them as they are).
struct training_pace {
  bool fine_tuning = false;
  int max_epochs = 0;
  bool verbose = true;
  double features_rate = 1;
};

// The learning-rate schedule, mini-batch size and stopping rules: the rate
// falls by `shrink` once the loss of the last `patience` mini-batches stops
// falling, and the training ends below `min_learning_rate` or after
// `max_epochs` passes.
struct trainer_settings {
  double learning_rate = 0.01;
  double min_learning_rate = 0.0001;
  double shrink = 0.1;
  unsigned long mini_batch = 10;
  unsigned long patience = 500;
  unsigned long max_epochs = 100;
};

inline trainer_settings settings_for(const training_pace& pace) {
  trainer_settings s;
  if (pace.fine_tuning) {
    // Large steps would undo what the model learnt on its own camera.
    s.learning_rate = 0.001;
    s.min_learning_rate = s.learning_rate / 100;
  }
  if (pace.max_epochs > 0) s.max_epochs = static_cast<unsigned long>(pace.max_epochs);
  return s;
}

// Those settings on any network's dlib trainer, so a variant measured
// against this one trains the same way.
template <typename trainer_type>
void configure_trainer(trainer_type& trainer, const trainer_settings& s = {}, bool verbose = true) {
  trainer.set_learning_rate(s.learning_rate);
  trainer.set_min_learning_rate(s.min_learning_rate);
  trainer.set_learning_rate_shrink_factor(s.shrink);
  trainer.set_mini_batch_size(s.mini_batch);
  trainer.set_iterations_without_progress_threshold(s.patience);
  trainer.set_max_num_epochs(s.max_epochs);
  if (verbose)
    trainer.be_verbose();
  else
    trainer.be_quiet();
}

// Sets the learning-rate multipliers of the convolution layers for one
// training, putting back those they had when it ends: dlib writes a layer's
// multipliers into the model file.
class feature_rates {
 public:
  feature_rates(occupancy_net& net, double rate);
  ~feature_rates();
  feature_rates(const feature_rates&) = delete;
  feature_rates& operator=(const feature_rates&) = delete;

 private:
  occupancy_net& net_;
  std::vector<std::pair<double, double>> kept_;
};

// Trains `net` on `set` with dlib's trainer and the settings above: the
// training run's own trainer (train.cpp), for every caller that trains this
// network on dlib, so that dlib's trainer, the costliest compiling in the
// house, is made once; only the bench's variants of the network make
// trainers of their own.
void train_network(occupancy_net& net, const training_set& set, const training_pace& pace);

// A way of training the network: train_network, or the trainer on oneDNN
// (onednn_trainer.h), which takes the same steps faster.
using network_training = void (*)(occupancy_net&, const training_set&, const training_pace&);
