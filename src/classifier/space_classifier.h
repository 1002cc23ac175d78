// What labels the spaces' network inputs, as the runs see it: the trained
// network read from a model file, or, in tests, any known rule.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "classifier/net_input.h"

class space_classifier {
 public:
  virtual ~space_classifier() = default;
  // Called once before the first label, at the point where a run reads its
  // model, so a model that cannot be read stops the run there.
  virtual void prepare() {}
  virtual unsigned long label(const dlib::matrix<unsigned char>& input) = 0;
  // All spaces of a frame in one call; the same labels as one by one.
  virtual std::vector<unsigned long> labels(const std::vector<dlib::matrix<unsigned char>>& inputs);
  // Each input's occupied margin (see occupied_margins): occupied above 0,
  // the label() gives, and the nearer 0 the less sure. A classifier that
  // knows only labels is sure of each: +1 or -1.
  virtual std::vector<float> margins(const std::vector<dlib::matrix<unsigned char>>& inputs);
};

// The occupancy network read from a model file, with the model file's checks.
class model_classifier : public space_classifier {
 public:
  explicit model_classifier(std::string model_file);
  ~model_classifier() override;
  void prepare() override;
  unsigned long label(const dlib::matrix<unsigned char>& input) override;
  std::vector<unsigned long> labels(
      const std::vector<dlib::matrix<unsigned char>>& inputs) override;
  std::vector<float> margins(const std::vector<dlib::matrix<unsigned char>>& inputs) override;

 private:
  struct loaded_network;  // the network, kept out of this header (net_input.h says why)
  std::string model_file_;
  std::unique_ptr<loaded_network> net_;
};
