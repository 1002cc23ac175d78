/*
 * Greedily chooses frames that together show as many spaces as possible both occupied and free,
 * judging by the model's margins, then reports what the choice covers. Margins become per-frame
 * doubts, which join coverage and spacing in time in each round's score. The resulting coverage
 * record is turned into a sentence, with long lists of spaces cut short.
 */
#include "classifier/frame_pick.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

bool unsure(float occupied_margin) {
  // The two outputs' softmax gives odds of exp(margin).
  return std::abs(occupied_margin) < std::log(4.0f);
}

// Each space adds 1 at margin 0, falling towards 0 as the model grows sure either way: a margin of
// log 4 gives 0.8 occupied and adds 0.4. The sum grows with the number of spaces, so the picker
// divides it by that number.
double frame_doubt(const std::vector<float>& occupied_margins) {
  double doubt = 0;
  for (const float m : occupied_margins) {
    const double occupied = 1 / (1 + std::exp(-static_cast<double>(m)));
    doubt += 1 - std::abs(2 * occupied - 1);
  }
  return doubt;
}

std::string space_numbers(const std::vector<int>& spaces) {
  std::string text;
  // Fourteen numbers print as the first twelve, then "and 2 more".
  const std::size_t shown = std::min<std::size_t>(spaces.size(), 12);
  for (std::size_t i = 0; i < shown; ++i) text += (i ? ", " : "") + std::to_string(spaces[i]);
  if (spaces.size() > shown) text += " and " + std::to_string(spaces.size() - shown) + " more";
  return text;
}

covering_pick pick_covering_frames(const std::vector<std::vector<float>>& margins, int n) {
  const int frames = static_cast<int>(margins.size());
  const int spaces = frames ? static_cast<int>(margins[0].size()) : 0;
  // The first frame sets the number of spaces, and later loops index every frame by it, so unequal
  // rows must be refused here.
  for (const std::vector<float>& m : margins) {
    if (static_cast<int>(m.size()) != spaces) {
      throw std::invalid_argument("frames with different numbers of spaces cannot be picked from");
    }
  }
  std::vector<double> doubts;
  for (const std::vector<float>& m : margins)
    doubts.push_back(frame_doubt(m) / std::max(spaces, 1));
  // A margin of exactly 0 counts as free.
  const auto occupied = [&](int f, int s) { return margins[f][s] > 0; };

  covering_pick out;
  std::vector<bool> taken(frames, false), shown_occupied(spaces, false), shown_free(spaces, false);
  // In the first round every frame adds one state per space and has `apart` at 1, so doubt alone
  // decides.
  for (int k = 0; k < std::min(n, frames); ++k) {
    int best = -1;
    double best_score = -1;
    for (int f = 0; f < frames; ++f) {
      if (taken[f]) continue;
      int adds = 0;
      for (int s = 0; s < spaces; ++s) adds += occupied(f, s) ? !shown_occupied[s] : !shown_free[s];
      // How far in time from the nearest frame picked, as a share of the run.
      double apart = 1;
      for (const int p : out.picked) {
        apart = std::min(apart, std::abs(f - p) / static_cast<double>(std::max(frames - 1, 1)));
      }
      // New space-states first; among frames that add as many, the model's
      // least sure and the most apart. A quarter of each keeps a frame of
      // one more state from losing to a merely doubtful one.
      const double score =
          static_cast<double>(adds) / std::max(spaces, 1) + 0.25 * doubts[f] + 0.25 * apart;
      // Strictly greater, so the earlier frame wins a tie.
      if (score > best_score) {
        best = f;
        best_score = score;
      }
    }
    taken[best] = true;
    out.picked.push_back(best);
    for (int s = 0; s < spaces; ++s) (occupied(best, s) ? shown_occupied : shown_free)[s] = true;
  }
  // Picked in order of score, returned in order of time.
  std::sort(out.picked.begin(), out.picked.end());

  pick_coverage& c = out.coverage;
  c.spaces = spaces;
  for (int s = 0; s < spaces; ++s) {
    bool anywhere_occupied = false, anywhere_free = false;
    for (int f = 0; f < frames; ++f) (occupied(f, s) ? anywhere_occupied : anywhere_free) = true;
    c.occupied += shown_occupied[s];
    c.free += shown_free[s];
    c.occupied_anywhere += anywhere_occupied;
    c.free_anywhere += anywhere_free;
    // Frame indices stay zero-based, but spaces are numbered from 1. A space is listed as missed
    // only if some unpicked frame shows that state, otherwise as never seen in it.
    if (anywhere_occupied && !shown_occupied[s]) c.occupied_missed.push_back(s + 1);
    if (anywhere_free && !shown_free[s]) c.free_missed.push_back(s + 1);
    if (!anywhere_occupied) c.never_occupied.push_back(s + 1);
    if (!anywhere_free) c.never_free.push_back(s + 1);
  }
  return out;
}

std::string coverage_text(const pick_coverage& c) {
  std::string text = "occupied seen for " + std::to_string(c.occupied) + " of " +
                     std::to_string(c.spaces) + " spaces, free for " + std::to_string(c.free) +
                     " (by the model's guesses)";
  if (!c.occupied_missed.empty()) {
    text += "; not shown occupied though other frames show it: space " +
            space_numbers(c.occupied_missed);
  }
  if (!c.free_missed.empty()) {
    text += "; not shown free though other frames show it: space " + space_numbers(c.free_missed);
  }
  if (!c.never_occupied.empty()) {
    text += "; no kept frame shows occupied: space " + space_numbers(c.never_occupied);
  }
  if (!c.never_free.empty())
    text += "; no kept frame shows free: space " + space_numbers(c.never_free);
  return text;
}
