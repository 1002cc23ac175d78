/*
 * Picks the spaces whose input has moved away from the one they were last classified on. select()
 * ages the spaces, and classified() must follow with the same inputs to reset age and baseline.
 */
#include "monitor/state/change_gate.h"

#include <cstdlib>

namespace {

double mean_abs_difference(const dlib::matrix<unsigned char>& a,
                           const dlib::matrix<unsigned char>& b) {
  long sum = 0;
  for (long k = 0; k < a.size(); ++k) sum += std::abs(int{a(k)} - int{b(k)});
  return static_cast<double>(sum) / static_cast<double>(a.size());
}

}  // namespace

change_gate::change_gate(int spaces, int refresh)
    : refresh_(refresh), last_(spaces), age_(spaces, 0) {}

std::vector<int> change_gate::select(const std::vector<dlib::matrix<unsigned char>>& inputs) {
  std::vector<int> selected;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const bool never = last_[i].size() == 0;
    // A space never classified is taken first, before its empty baseline could be compared. With a
    // refresh of 1, the age reaches 1 here at once, so every space is selected.
    if (never || ++age_[i] >= refresh_ ||
        mean_abs_difference(inputs[i], last_[i]) > change_threshold) {
      selected.push_back(static_cast<int>(i));
    }
  }
  return selected;
}

void change_gate::classified(const std::vector<int>& selected,
                             const std::vector<dlib::matrix<unsigned char>>& inputs) {
  for (const int i : selected) {
    // Only classified spaces get a new baseline, so small steps add up: a drift of 1 level per
    // frame passes 3.0 on the fourth.
    last_[i] = inputs[i];
    age_[i] = 0;
  }
}
