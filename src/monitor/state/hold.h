// Held states: a space's reported state changes only once enough classified
// frames in a row agree, so a person or a passing car is not a change. A
// space is unknown while its patch cannot be trusted.
#pragma once

#include <optional>
#include <string>
#include <vector>

enum class space_state { free, occupied, unknown };

struct state_change {
  int space;                            // index in map order, from 0
  space_state state;                    // the new held state
  std::optional<space_state> previous;  // none for a space's first state
};

class held_states {
 public:
  // `hold`: how many classified frames in a row must agree; 1 reports every
  // raw label. `hold_s`: how long, on the source's clock, they must have
  // agreed too, so that one setting means the same at two frames a second
  // and at one frame every ten minutes.
  held_states(int spaces, int hold, double hold_s = 0);

  // The raw labels of one classified frame (0 free, 1 occupied), in map
  // order, taken at `now_s` on the source's clock; returns the changes of
  // held state, in map order.
  std::vector<state_change> update(const std::vector<unsigned long>& labels, double now_s = 0);

  // Every space becomes unknown (a frame that cannot be trusted); a space
  // comes back only after `hold` agreeing frames again.
  std::vector<state_change> mark_unknown();

  // For a new map: space i takes the state of space `from[i]` of this
  // one, or starts anew, with no state, where `from[i]` is none.
  held_states remapped(const std::vector<std::optional<int>>& from) const;

  // None until a space's first state is established.
  const std::optional<space_state>& held(int space) const { return held_[space]; }
  const std::vector<std::optional<space_state>>& all() const { return held_; }
  // Kept as states change: every output asks for them on every frame.
  int count(space_state state) const { return counts_[static_cast<int>(state)]; }
  int size() const { return static_cast<int>(held_.size()); }

 private:
  int hold_;
  double hold_s_;
  std::vector<std::optional<space_state>> held_;
  std::vector<space_state> candidate_;
  std::vector<int> run_;
  std::vector<double> since_s_;  // when each space's candidate was first seen
  int counts_[3] = {0, 0, 0};    // by space_state

  void hold_state(std::size_t space, space_state state);
};

const char* state_name(space_state state);

// Which hold is in force, and why, in a line for people.
struct hold_rule {
  int frames = 1;
  double seconds = 0;
  std::string why;
};

// By default the hold follows the source's pace: 3 frames in a row, as a
// stream needs to pass over a person walking through, but never longer than
// `default_hold_s` of the source's clock: fewer frames where they come
// slower, one where they are that far apart or more (a folder of hourly
// pictures: each is an hour's evidence), and 3 where the source's times
// tell no pace. `frames_given` (--hold, 0 when not given) and
// `seconds_given` (--hold-for, 0 when not given) keep their meaning.
// `spacing_s`: the source's, see frame_source::spacing_s.
constexpr double default_hold_s = 2;
// With a hold in time (--hold-for) and no count given: two agreeing frames,
// the least that tells a state from a passer-by.
constexpr int hold_for_frames = 2;
constexpr int default_hold_frames = 3;
hold_rule choose_hold(int frames_given, double seconds_given, double spacing_s);

// "0.1 s", "5 min", "2 h", "3 days": a span for people.
std::string span_text(double seconds);
