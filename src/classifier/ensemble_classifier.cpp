/*
 * Passes the whole batch to each member in turn and folds their margins into one mean per input,
 * from which both label and labels are read.
 */
#include "classifier/ensemble_classifier.h"

#include <stdexcept>

ensemble_classifier::ensemble_classifier(std::vector<std::unique_ptr<space_classifier>> members)
    : members_(std::move(members)) {
  // The mean in margins divides by the member count, so an empty list is refused here.
  if (members_.empty()) throw std::invalid_argument("an ensemble needs at least one model");
}

void ensemble_classifier::prepare() {
  for (const auto& m : members_) m->prepare();
}

unsigned long ensemble_classifier::label(const dlib::matrix<unsigned char>& input) {
  return labels({input}).front();
}

std::vector<unsigned long> ensemble_classifier::labels(
    const std::vector<dlib::matrix<unsigned char>>& inputs) {
  std::vector<unsigned long> out;
  out.reserve(inputs.size());
  // A tie is free, as the network's own label is on equal outputs.
  for (const float m : margins(inputs)) out.push_back(m > 0 ? label_occupied : label_free);
  return out;
}

std::vector<float> ensemble_classifier::margins(
    const std::vector<dlib::matrix<unsigned char>>& inputs) {
  std::vector<float> sum(inputs.size(), 0.0f);
  for (const auto& m : members_) {
    const std::vector<float> each = m->margins(inputs);
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += each[i];
  }
  // Margins of 2, -0.5 and -0.6 average 0.3: occupied, though two of three members lean to free.
  for (float& s : sum) s /= static_cast<float>(members_.size());
  return sum;
}
