// The model file that carries the trained network from the training run to
// the test run: dlib's serialization of the whole network.
#pragma once

#include <string>

#include "classifier/model_file_checks.h"
#include "classifier/network.h"

// After a failed write: saves the network beside `path`, or in the
// temporary folder, under a name of its own; returns where, or "".
std::string keep_model_elsewhere(occupancy_net& net, const std::string& path);

// Writes through a temporary file beside `path` renamed over it, so an
// interrupted or failed write never leaves a truncated model behind.
void write_model(occupancy_net& net, const std::string& path);

// Throws dlib::serialization_error when the file is missing ("Unable to open
// <path> for reading.") or does not hold a network of exactly this layer
// stack and size; the message then names the file.
void read_model(occupancy_net& net, const std::string& path);

// The same for a model file's bytes; `path` only names them in messages.
// Whatever the bytes, this neither crashes, hangs nor makes a huge
// allocation: they are first parsed in a child process with limits.
void read_model_bytes(occupancy_net& net, const std::string& bytes, const std::string& path);
