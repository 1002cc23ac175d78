// The occupancy network's forward pass on oneDNN, with the weights of a
// trained occupancy_net: the same outputs to float rounding, several times
// faster than dlib's CPU path. Training, the interactive program and the
// label tool keep dlib; the monitor and the guessers of a new camera's crops
// label through this (onednn_classifier.h).
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "classifier/network.h"
#include "classifier/vector_width.h"

class onednn_network {
 public:
  // `trained` must hold its parameters (read from a model file, or run
  // once); they are copied, so the dlib network may go. `width`: that of
  // the first two stages' kernels, one this processor runs.
  explicit onednn_network(occupancy_net& trained, vector_width width = widest_vector_width());
  ~onednn_network();
  onednn_network(const onednn_network&) = delete;
  onednn_network& operator=(const onednn_network&) = delete;

  // The network's two outputs (free, occupied) for a 40 x 40 input, before
  // the loss: what dlib's net.subnet() gives.
  std::array<float, 2> outputs(const dlib::matrix<unsigned char>& input);
  // The same for many inputs, in their order, run in batches.
  std::vector<std::array<float, 2>> outputs(const std::vector<dlib::matrix<unsigned char>>& inputs);
  // The label dlib's loss layer would give: the larger output, free on a tie.
  unsigned long label(const dlib::matrix<unsigned char>& input);
  std::vector<unsigned long> labels(const std::vector<dlib::matrix<unsigned char>>& inputs);
  // Each input's occupied margin, as occupied_margins gives it for dlib's.
  std::vector<float> margins(const std::vector<dlib::matrix<unsigned char>>& inputs);

  // The largest batch the inputs are run in.
  static constexpr int largest_batch = 8;

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};
