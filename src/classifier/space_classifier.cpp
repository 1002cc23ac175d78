#include "classifier/space_classifier.h"

#include "classifier/model_file.h"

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

void model_classifier::prepare() { read_model(net_, model_file_); }

unsigned long model_classifier::label(const dlib::matrix<unsigned char>& input) {
  return classify(net_, input);
}

std::vector<unsigned long> model_classifier::labels(
    const std::vector<dlib::matrix<unsigned char>>& inputs) {
  return classify_all(net_, inputs);
}

std::vector<float> model_classifier::margins(
    const std::vector<dlib::matrix<unsigned char>>& inputs) {
  return occupied_margins(net_, inputs);
}
