/*
 * Gives classifiers a default route from one label to batches and margins, and a network-backed
 * version that replaces it. In the base class margins() calls labels(), which calls label() for
 * each input, so a subclass need only supply label(). model_classifier instead passes the whole
 * batch to its network, whose weights are read in prepare(), not in the constructor.
 */
#include "classifier/space_classifier.h"

#include "classifier/model_file.h"
#include "classifier/network.h"

struct model_classifier::loaded_network {
  occupancy_net net;
};

model_classifier::model_classifier(std::string model_file)
    : model_file_(std::move(model_file)), net_(std::make_unique<loaded_network>()) {}

// Defined here because unique_ptr needs the complete loaded_network to delete it.
model_classifier::~model_classifier() = default;

std::vector<unsigned long> space_classifier::labels(
    const std::vector<dlib::matrix<unsigned char>>& inputs) {
  std::vector<unsigned long> result;
  result.reserve(inputs.size());
  for (const auto& input : inputs) result.push_back(label(input));
  return result;
}

std::vector<float> space_classifier::margins(
    const std::vector<dlib::matrix<unsigned char>>& inputs) {
  std::vector<float> result;
  result.reserve(inputs.size());
  for (const unsigned long l : labels(inputs)) result.push_back(l == label_occupied ? 1.0f : -1.0f);
  return result;
}

void model_classifier::prepare() { read_model(net_->net, model_file_); }

unsigned long model_classifier::label(const dlib::matrix<unsigned char>& input) {
  return classify(net_->net, input);
}

std::vector<unsigned long> model_classifier::labels(
    const std::vector<dlib::matrix<unsigned char>>& inputs) {
  return classify_all(net_->net, inputs);
}

std::vector<float> model_classifier::margins(
    const std::vector<dlib::matrix<unsigned char>>& inputs) {
  return occupied_margins(net_->net, inputs);
}
