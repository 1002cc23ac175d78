/*
 * Keeps two decaying sums per space, one of all its readings and one of the unsure ones, and gives
 * their quotient as the share. The decay is applied when a space is read, from that space's own
 * last reading, so no sweep over the others is needed. Between readings both sums would shrink by
 * the same factor, which leaves the share as it is.
 */
#include "monitor/state/space_sight.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "classifier/frame_pick.h"

space_sight::space_sight(int spaces, double window_s)
    : half_life_s_(window_s / 2), tallies_(static_cast<std::size_t>(spaces)) {
  // Written as a negation so that NaN is refused as well.
  if (!(window_s > 0)) throw std::invalid_argument("the sight window must be positive");
}

void space_sight::read(const std::vector<int>& spaces, const std::vector<float>& margins,
                       double clock_s) {
  if (spaces.size() != margins.size()) {
    throw std::invalid_argument("as many margins as spaces read are needed");
  }
  for (std::size_t k = 0; k < spaces.size(); ++k) {
    tally& t = tallies_.at(static_cast<std::size_t>(spaces[k]));
    const bool first = t.all == 0;
    const double gap_s = first ? 0 : std::max(0.0, clock_s - t.at_s);
    // With a half-life of 12 h, an unsure reading followed 12 h later by a sure one gives 0.5 /
    // 1.5, a share of one third.
    const double kept = std::exp2(-gap_s / half_life_s_);
    t.unsure = t.unsure * kept + (unsure(margins[k]) ? 1 : 0);
    t.all = t.all * kept + 1;
    // The time does not move back, or the next reading would decay the sums twice for the same
    // stretch.
    t.at_s = first ? clock_s : std::max(t.at_s, clock_s);
  }
}

std::vector<std::optional<double>> space_sight::unsure_shares() const {
  std::vector<std::optional<double>> shares;
  shares.reserve(tallies_.size());
  for (const tally& t : tallies_) {
    shares.push_back(t.all > 0 ? std::optional<double>(t.unsure / t.all) : std::nullopt);
  }
  return shares;
}

space_sight space_sight::remapped(const std::vector<std::optional<int>>& from) const {
  // The constructor halves the window, so the half-life is doubled to hand over the same one.
  space_sight next(static_cast<int>(from.size()), half_life_s_ * 2);
  for (std::size_t i = 0; i < from.size(); ++i) {
    if (from[i] && *from[i] >= 0 && static_cast<std::size_t>(*from[i]) < tallies_.size()) {
      next.tallies_[i] = tallies_[static_cast<std::size_t>(*from[i])];
    }
  }
  return next;
}
