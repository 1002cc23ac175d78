/*
 * Reduces tallied seconds and stay lengths to shares, averages and chart steps. figures_of pools
 * whatever spaces it is given, so a single space, a category and the lot are reckoned alike, while
 * span_steps gathers the lot's minutes into wider steps.
 */
#include "report/usage_figures.h"

#include <algorithm>
#include <cmath>

stay_figures figures_of(const std::vector<const space_usage*>& spaces) {
  stay_figures f;
  double occupied = 0, total = 0;
  std::vector<float> stays;
  for (const space_usage* s : spaces) {
    occupied += s->occupied_s;
    f.known_s += s->occupied_s + s->free_s;
    stays.insert(stays.end(), s->stays_s.begin(), s->stays_s.end());
    f.overstays += s->overstays;
  }
  // Seconds are pooled before dividing: 1 h of 2 and 0 h of 6 give 1/8, not the mean of the two
  // shares.
  f.occupied_share = f.known_s > 0 ? occupied / f.known_s : 0;
  f.stays = static_cast<long>(stays.size());
  if (!stays.empty()) {
    for (const float s : stays) total += s;
    f.mean_stay_s = total / stays.size();
    f.longest_stay_s = *std::max_element(stays.begin(), stays.end());
    const auto middle = stays.begin() + stays.size() / 2;
    // Leaves nothing larger before `middle`: for 10, 40, 20, 30 that is 30, the largest before it
    // is 20, and the median 25.
    std::nth_element(stays.begin(), middle, stays.end());
    f.median_stay_s = *middle;
    if (stays.size() % 2 == 0) {
      f.median_stay_s = (f.median_stay_s + *std::max_element(stays.begin(), middle)) / 2;
    }
  }
  return f;
}

std::vector<std::string> categories_in(const std::vector<camera_usage>& cameras) {
  std::vector<std::string> out;
  for (const camera_usage& c : cameras) {
    for (const space_usage& s : c.spaces) {
      for (const std::string& k : s.categories) {
        if (std::find(out.begin(), out.end(), k) == out.end()) out.push_back(k);
      }
    }
  }
  return out;
}

std::vector<span_step> span_steps(const lot_usage& lot, int points) {
  std::vector<span_step> steps;
  if (lot.minutes.empty()) return steps;
  const long first = lot.minutes.begin()->first, last = lot.minutes.rbegin()->first;
  // Rounded up to keep within `points`: 1501 minutes at 1500 points give width 2, so 751 steps.
  const long width = std::max(1L, (last - first + points) / points);
  for (long start = first; start <= last; start += width) {
    double occupied = 0, known = 0, unknown = 0;
    for (auto m = lot.minutes.lower_bound(start);
         m != lot.minutes.end() && m->first < start + width; ++m) {
      occupied += m->second[0];
      known += m->second[0] + m->second[1];
      unknown += m->second[2];
    }
    const double all = known + unknown;
    steps.push_back({start * 60.0, known > 0 ? occupied / known : (all > 0 ? 0 : NAN),
                     all > 0 ? unknown / all : NAN});
  }
  return steps;
}
