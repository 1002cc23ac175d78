// How well the camera sees each space: the share of its readings, over about
// the last day of the source's clock, that the network gave with less than
// four to one odds. A space the camera cannot read (under a tree, behind a
// pole, too far) stays unsure all day, where its neighbours do not, and can
// then be closed or given to another camera.
#pragma once

#include <optional>
#include <vector>

class space_sight {
 public:
  // `window_s`: how far back readings count, as the weight of a reading
  // halves every `window_s` / 2 of the source's clock.
  explicit space_sight(int spaces, double window_s = 24 * 3600);

  // The spaces read at `clock_s` and their occupied margins, in step (as
  // space_reader gives them). Readings at an earlier time than the last
  // count as at the last.
  void read(const std::vector<int>& spaces, const std::vector<float>& margins, double clock_s);

  // Each space's share of unsure readings, weighted toward the latest;
  // none for a space not read yet.
  std::vector<std::optional<double>> unsure_shares() const;

  // A new map: `from[i]` is the old space new space i was, if any (as
  // carried_spaces gives it); the others start unread.
  space_sight remapped(const std::vector<std::optional<int>>& from) const;

 private:
  struct tally {
    double unsure = 0, all = 0, at_s = 0;
  };
  double half_life_s_;
  std::vector<tally> tallies_;
};
