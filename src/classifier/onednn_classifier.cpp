/*
 * Reads the model into a dlib network, converts it to oneDNN and forwards labelling there; prepare
 * must come first, as net_ starts null.
 */
#include "classifier/onednn_classifier.h"

#include "classifier/model_file.h"
#include "classifier/onednn_network.h"

onednn_classifier::onednn_classifier(std::string model_file) : model_file_(std::move(model_file)) {}

// Deleting net_ needs onednn_network complete, which the header only declares.
onednn_classifier::~onednn_classifier() = default;

void onednn_classifier::prepare() {
  // Needed only until onednn_network has copied its weights.
  occupancy_net net;
  read_model(net, model_file_);
  net_ = std::make_unique<onednn_network>(net);
}

unsigned long onednn_classifier::label(const dlib::matrix<unsigned char>& input) {
  return net_->label(input);
}

std::vector<unsigned long> onednn_classifier::labels(
    const std::vector<dlib::matrix<unsigned char>>& inputs) {
  return net_->labels(inputs);
}

std::vector<float> onednn_classifier::margins(
    const std::vector<dlib::matrix<unsigned char>>& inputs) {
  return net_->margins(inputs);
}
