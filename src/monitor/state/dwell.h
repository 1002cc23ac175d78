// How long each space has been in its held state: the dwell of a car that
// leaves, overstays past a limit, and each space's utilisation. Times are
// the source's clock: a video's own timeline, the wall clock when live.
// Frames more than an hour apart leave a gap that counts for no state, and
// a stay across it has no length.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "monitor/state/frame_stamp.h"
#include "monitor/state/hold.h"
#include "parking/space_details.h"

struct dwell_note {
  std::string since;                 // when the new state began
  std::string previous_since;        // when the state it left began; "" if none
  std::optional<double> occupied_s;  // for a car that left: how long it stayed
};

struct overstay {
  int space;
  std::string since;  // when the space became occupied
  double occupied_s;
  double allowed_s;
};

struct space_use {
  double occupied_share;  // of the time its state was known; 0 when never known
  long stays;             // cars seen arrive and leave
  double mean_stay_s;     // 0 without a stay
};

class dwell_log {
 public:
  // `allowed_s`: per space the longest stay before an overstay, 0 for none;
  // empty for no limits at all.
  dwell_log(int spaces, std::vector<double> allowed_s);

  // Advances to `now` under the held states the last frame left, then
  // records this frame's changes; one note per change.
  std::vector<dwell_note> record(const std::vector<state_change>& changes, const held_states& held,
                                 const frame_stamp& now);

  // Spaces occupied longer than allowed, each once per stay; a space is
  // reported again only after it has been free.
  std::vector<overstay> overstays(const held_states& held, const frame_stamp& now);

  // For a new map, as held_states::remapped; `allowed_s` as the
  // constructor's, for the new map's spaces.
  dwell_log remapped(const std::vector<std::optional<int>>& from,
                     std::vector<double> allowed_s) const;

  // When the space's held state began; "" before its first.
  const std::string& since(int space) const { return since_[space]; }
  space_use use(int space) const;
  // The lot as a whole: occupied share over all spaces, and the mean stay.
  space_use lot_use() const;
  int size() const { return static_cast<int>(since_s_.size()); }

 private:
  std::vector<double> allowed_s_;
  std::vector<double> since_s_;
  std::vector<std::string> since_;
  std::vector<bool> reported_;
  // The space's state began before frames an hour or more apart.
  std::vector<bool> unseen_;
  std::vector<double> occupied_s_, free_s_, stay_total_s_;
  std::vector<long> stays_;
  std::optional<double> last_s_;
};

// Reads "space,minutes" lines (space from 1; # starts a comment) for a map of
// `spaces`; throws naming the file and line on a bad one.
std::vector<double> read_overstay_file(const std::string& path, int spaces);

// Each space's time limit from the map's space details, in seconds (0 for
// none); empty when no space has one.
std::vector<double> overstay_limits(const std::vector<space_details>& details);

// `--overstay`'s value: minutes for every space, or the name of such a file.
std::vector<double> overstay_limits(const std::string& minutes_or_file, int spaces);
