// Several models labelling as one: the mean margin decides.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "classifier/ensemble_classifier.h"

namespace {

// Margins fixed per input, by the input's first pixel.
class fixed_margins : public space_classifier {
 public:
  explicit fixed_margins(std::vector<float> by_pixel) : by_pixel_(std::move(by_pixel)) {}
  void prepare() override { ++prepared; }
  // A margin must be strictly above zero to read as occupied, so 0 gives label_free, the same side
  // the ensemble is expected to take on a tie.
  unsigned long label(const dlib::matrix<unsigned char>& input) override {
    return margins({input})[0] > 0 ? label_occupied : label_free;
  }
  std::vector<float> margins(const std::vector<dlib::matrix<unsigned char>>& inputs) override {
    std::vector<float> out;
    // at() throws when the first pixel has no entry, so each member needs one margin for every
    // input value a test uses.
    for (const auto& in : inputs) out.push_back(by_pixel_.at(in(0, 0)));
    return out;
  }
  int prepared = 0;

 private:
  std::vector<float> by_pixel_;
};

dlib::matrix<unsigned char> input_of(unsigned char first) {
  dlib::matrix<unsigned char> m(net_input_side, net_input_side);
  // Assigning a scalar fills the whole matrix, whose elements dlib leaves uninitialised; only the
  // first pixel then tells inputs apart.
  m = 0;
  m(0, 0) = first;
  return m;
}

TEST(EnsembleClassifier, TheMeanMarginDecidesATieIsFree) {
  // Inputs 0 to 3: both sure; split with the sure one winning; a tie; both free.
  std::vector<std::unique_ptr<space_classifier>> members;
  members.push_back(std::make_unique<fixed_margins>(std::vector<float>{2, 3, 1, -1}));
  members.push_back(std::make_unique<fixed_margins>(std::vector<float>{4, -1, -1, -3}));
  // Taken before the move below: moving the vector hands over the pointers, not the objects, so
  // this stays valid while the ensemble lives.
  const auto* first = static_cast<fixed_margins*>(members[0].get());
  ensemble_classifier ensemble(std::move(members));
  ensemble.prepare();
  EXPECT_EQ(first->prepared, 1);
  const std::vector<dlib::matrix<unsigned char>> inputs = {input_of(0), input_of(1), input_of(2),
                                                           input_of(3)};
  // The means are (2+4)/2 = 3, (3-1)/2 = 1, (1-1)/2 = 0 and (-1-3)/2 = -2, all exact as floats, so
  // plain equality holds.
  EXPECT_EQ(ensemble.margins(inputs), (std::vector<float>{3, 1, 0, -2}));
  EXPECT_EQ(ensemble.labels(inputs),
            (std::vector<unsigned long>{label_occupied, label_occupied, label_free, label_free}));
  EXPECT_EQ(ensemble.label(input_of(1)), label_occupied);

  EXPECT_THROW(ensemble_classifier({}), std::invalid_argument);
}

}  // namespace
