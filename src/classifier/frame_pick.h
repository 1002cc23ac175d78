// Which frames to label first: those that show each space both occupied and
// free, the model's least sure among them, and which spaces of a frame it is
// unsure of.
#pragma once

#include <string>
#include <vector>

// A space whose label the model gives with less than four to one odds.
bool unsure(float occupied_margin);

// How unsure the model is of a frame, from its spaces' occupied margins
// (see occupied_margins): each space counts from 0 (certain) to 1 (a coin
// toss), so a frame of many borderline spaces comes first.
double frame_doubt(const std::vector<float>& occupied_margins);

// What a set of frames shows of each space, by the model's guesses: how
// many spaces it shows occupied and free at least once, and how many the
// frames it was picked from could have (a space parked in all day is
// never seen free, however the frames are picked).
struct pick_coverage {
  int spaces = 0;
  int occupied = 0, free = 0;                    // in the picked frames
  int occupied_anywhere = 0, free_anywhere = 0;  // in all the frames
  // Spaces (1 = the map's first) some frame shows in that state and the
  // picked ones do not, then those no frame shows so.
  std::vector<int> occupied_missed, free_missed, never_occupied, never_free;
};

struct covering_pick {
  std::vector<int> picked;  // indices in time order
  pick_coverage coverage;
};

// `n` frames to label that together show every space both occupied and
// free as far as the frames allow, from the margins of every frame's spaces
// in time order: each next frame the one that adds the most space-states
// not yet shown, then the most doubtful and the farthest in time from
// those picked. A set of nearly empty frames teaches a model nothing of
// cars, and a check on them says nothing of the cars it misses.
covering_pick pick_covering_frames(const std::vector<std::vector<float>>& occupied_margins, int n);

// Space numbers in words, the first twelve and how many more: "3, 7 and 2 more".
std::string space_numbers(const std::vector<int>& spaces);

// The coverage in words: "occupied seen for 38 of 40 spaces, free for 40",
// and what is missing.
std::string coverage_text(const pick_coverage& c);
