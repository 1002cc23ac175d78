// Whether a camera's new model is better than the one in force, on labelled
// frames neither learned from: the frames dealt into sets that each hold
// full and empty frames, each set held out in turn, the two states tallied
// apart, and one rule for advising the new model. A check on one frame is
// fooled by that frame: a full one says nothing of free spaces called
// occupied, an empty one nothing of missed cars.
#pragma once

#include <string>
#include <vector>

struct state_tally {
  int free_right = 0, free = 0, occupied_right = 0, occupied = 0;

  void add(bool truth_occupied, bool said_occupied);
  void add(const state_tally& other);
  int right() const { return free_right + occupied_right; }
  int total() const { return free + occupied; }
};

// One model scored on every held-out set: all of them together, and each.
struct model_check {
  state_tally pooled;
  std::vector<state_tally> sets;
};

struct advice {
  bool use = false;
  std::string why;  // in words, for the page and the journal
};

// The new model is advised only when it gets more right in all and no
// fewer of either state: never for a model that misses more cars, nor for
// one that calls more free spaces occupied.
advice advise(const state_tally& current, const state_tally& next);

// With no label: the model in force and the new one on kept frames the new
// one did not learn from, against the guessers' labels of them, and how
// often each changes a space's state from one of those frames to the next
// (a fixed camera's spaces change seldom between frames; a model that
// flickers is unsure). It catches a training gone wrong, not a small loss.
struct unlabelled_check {
  int crops = 0;  // 0: too few kept frames to hold any out
  int agree_current = 0, agree_new = 0;
  int flips_current = 0, flips_new = 0;
};

// Advised when the new model agrees with the guessers more often than the
// model in force and changes the spaces' states no more often.
advice advise(const unlabelled_check& c);

// Frames into `sets` sets, given how many spaces each shows occupied: in
// order of that count, dealt out and back (1 2 3 3 2 1 ...), so that each
// set holds busy and quiet frames alike. Indices into the frames, each set
// in the frames' order; `sets` is clamped to 1 .. the frames.
std::vector<std::vector<int>> deal_frames(const std::vector<int>& occupied_counts, int sets);

// What the check of a training found, as parking_adapt writes it in one
// JSON line ("check {...}") and the monitor reads it back.
struct check_result {
  int frames = 0;  // labelled frames; 0: checked without a label
  model_check current, next;
  unlabelled_check unlabelled;  // with no labelled frame
  advice verdict;
  std::string label_next;  // what labels would help most, "" when none is missing
};

std::string check_json(const check_result& r);
// Throws std::runtime_error naming what is wrong with the line.
check_result parse_check_json(const std::string& json);

// Per state, the lowest and highest share right over the sets that hold
// any of that state, as "0.93 to 0.98" ("" when none does).
std::string share_spread(const std::vector<state_tally>& sets, bool occupied);
