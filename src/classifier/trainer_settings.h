// How the occupancy network is trained: its solver and the trainer's
// settings, for the training run and for variants measured against it.
#pragma once

#include "classifier/network.h"
#include "classifier/training_set.h"

using occupancy_trainer = dlib::dnn_trainer<occupancy_net>;

// SGD with weight decay 0.0005 and momentum 0.9.
inline dlib::sgd occupancy_solver() { return dlib::sgd(0.0005, 0.9); }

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

// How far a training goes from those settings: from a model already
// trained (`fine_tuning`: at a tenth of the learning rate), at most
// `max_epochs` passes when above 0, with or without dlib's progress lines,
// and the convolution layers learning at `features_rate` times the rate of
// the rest (0 keeps them as they are).
struct training_pace {
  bool fine_tuning = false;
  int max_epochs = 0;
  bool verbose = true;
  double features_rate = 1;
};

// Trains `net` on `set` with the settings above: the training run's own
// trainer (train.cpp), for every caller that trains this network, so that
// dlib's trainer, the costliest compiling in the house, is made once; only
// the bench's variants of the network make trainers of their own.
void train_network(occupancy_net& net, const training_set& set, const training_pace& pace);
