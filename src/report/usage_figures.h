// The figures a report shows, from the tallies: per space, per category,
// per camera, the lot by hour of the week and over the span.
#pragma once

#include <string>
#include <vector>

#include "report/usage_tally.h"

struct stay_figures {
  double occupied_share = 0;  // of the time its state was known; 0 when never known
  long stays = 0;
  double mean_stay_s = 0, median_stay_s = 0, longest_stay_s = 0;
  long overstays = 0;
  double known_s = 0;
};

// `spaces`: those to take together (a space, a category, the lot).
stay_figures figures_of(const std::vector<const space_usage*>& spaces);

// Every category any space has, each once, in the order first met.
std::vector<std::string> categories_in(const std::vector<camera_usage>& cameras);

// The lot's occupancy over the span in at most `points` steps: each step's
// start (Unix seconds), occupied share of the spaces known, and the share
// of spaces unknown; a step with no space known or unknown (no monitor
// running) has both as NaN.
struct span_step {
  double start_s, occupied_share, unknown_share;
};
std::vector<span_step> span_steps(const lot_usage& lot, int points);
