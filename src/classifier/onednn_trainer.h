// The occupancy network trained on oneDNN: forward and backward passes of
// its layers there, with dlib's SGD step, mini-batches and learning-rate
// rule, on the parameters of the dlib network itself, so that the model
// file is written and read as any other.
#pragma once

#include <vector>

#include "classifier/trainer_settings.h"

// Trains `net` as train_network does (trainer_settings.h), on oneDNN.
void train_network_onednn(occupancy_net& net, const training_set& set, const training_pace& pace);

// One mini-batch's loss and each layer's parameter gradients, in dlib's
// layout and layer order (dlib::visit_layer_parameter_gradients'), for the
// network's parameters as they are; layers without parameters give an
// empty list. What a training step follows, for comparing with dlib.
struct batch_gradients {
  double loss = 0;
  std::vector<std::vector<float>> layers;
};
batch_gradients onednn_batch_gradients(occupancy_net& net,
                                       const std::vector<dlib::matrix<unsigned char>>& inputs,
                                       const std::vector<unsigned long>& labels);

// The engine a program's --engine names: "onednn" (the default of the
// tools that train) or "dlib"; throws usage_error naming others.
network_training training_engine(const std::string& name);
