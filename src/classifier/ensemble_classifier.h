// Several models labelling as one: each space's occupied margins averaged
// over them, occupied above 0, as guess_crops combines the guessers. On a
// camera none of them saw, models trained alike from other seeds err on
// other spaces, and their mean is right more often than one of them alone
// (on average over the runs: the best single run may still do better).
#pragma once

#include <memory>
#include <vector>

#include "classifier/space_classifier.h"

class ensemble_classifier : public space_classifier {
 public:
  explicit ensemble_classifier(std::vector<std::unique_ptr<space_classifier>> members);
  void prepare() override;
  unsigned long label(const dlib::matrix<unsigned char>& input) override;
  std::vector<unsigned long> labels(
      const std::vector<dlib::matrix<unsigned char>>& inputs) override;
  std::vector<float> margins(const std::vector<dlib::matrix<unsigned char>>& inputs) override;

 private:
  std::vector<std::unique_ptr<space_classifier>> members_;
};
