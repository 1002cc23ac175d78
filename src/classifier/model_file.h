// The model file that carries the trained network from the training run to
// the test run: dlib's serialization of the whole network.
#pragma once

#include <string>

#include "classifier/network.h"

// Throws, naming the file, when a model could not be written at `path`;
// run before training so a finished training is never lost to it.
void check_model_writable(const std::string& path);

// Writes through a temporary file beside `path` renamed over it, so an
// interrupted or failed write never leaves a truncated model behind.
void write_model(occupancy_net& net, const std::string& path);

// Throws dlib::serialization_error when the file is missing or is not a
// network of exactly this layer stack.
void read_model(occupancy_net& net, const std::string& path);
