/*
 * Turns occupied margins into a measure of doubt, then picks the most doubtful frame from each
 * stretch of time.
 */
#include "classifier/frame_pick.h"

#include <cmath>
#include <numeric>

bool unsure(float occupied_margin) {
  // The two outputs' softmax gives odds of exp(margin).
  return std::abs(occupied_margin) < std::log(4.0f);
}

double frame_doubt(const std::vector<float>& occupied_margins) {
  double doubt = 0;
  for (const float m : occupied_margins) {
    // Margin 0 gives 0.5 and adds a doubt of 1; margin log 4 gives 0.8 and adds 0.4.
    const double occupied = 1 / (1 + std::exp(-static_cast<double>(m)));
    doubt += 1 - std::abs(2 * occupied - 1);
  }
  return doubt;
}

std::vector<int> pick_frames(const std::vector<double>& doubts, int n) {
  const int count = static_cast<int>(doubts.size());
  std::vector<int> picked;
  if (n >= count) {
    picked.resize(count);
    std::iota(picked.begin(), picked.end(), 0);
    return picked;
  }
  for (int k = 0; k < n; ++k) {
    // With 10 frames and n = 3 the stretches are 0-2, 3-5 and 6-9; n is below count here, so none
    // is empty.
    const int first = static_cast<int>(static_cast<long>(k) * count / n);
    const int last = static_cast<int>(static_cast<long>(k + 1) * count / n);
    int best = first;
    for (int i = first + 1; i < last; ++i) {
      if (doubts[i] > doubts[best]) best = i;
    }
    picked.push_back(best);
  }
  return picked;
}
