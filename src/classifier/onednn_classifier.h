// A model file's network labelling on oneDNN (onednn_network.h), as a
// space_classifier: what the monitor labels with.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "classifier/space_classifier.h"

class onednn_network;

// The network read from a model file with the model file's checks, as
// model_classifier reads it, labelling on oneDNN.
class onednn_classifier : public space_classifier {
 public:
  explicit onednn_classifier(std::string model_file);
  ~onednn_classifier() override;
  void prepare() override;
  unsigned long label(const dlib::matrix<unsigned char>& input) override;
  std::vector<unsigned long> labels(
      const std::vector<dlib::matrix<unsigned char>>& inputs) override;
  std::vector<float> margins(const std::vector<dlib::matrix<unsigned char>>& inputs) override;

 private:
  std::string model_file_;
  std::unique_ptr<onednn_network> net_;  // kept out of this header (net_input.h says why)
};
