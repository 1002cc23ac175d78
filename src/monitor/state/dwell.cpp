/*
 * Keeps for each space when its present state began and how long it has been occupied and free,
 * and turns that into stay lengths, overstays and shares of use. A frame goes through record()
 * before overstays() is asked about it, because record() sets the start times that overstays()
 * measures from. Limits arrive in minutes and are held in seconds, to compare with the frames'
 * clock_s. A gap longer than longest_seen_step_s marks every space unseen until its next change.
 */
#include "monitor/state/dwell.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/input_file.h"

namespace {

// Frames further apart than this (a folder of stills taken on different
// days, a camera that came back after hours) left the lot unseen between
// them: the time is no space's, and a stay across it has no length.
constexpr double longest_seen_step_s = 3600;

}  // namespace

dwell_log::dwell_log(int spaces, std::vector<double> allowed_s)
    : allowed_s_(std::move(allowed_s)),
      since_s_(spaces, 0),
      since_(spaces),
      reported_(spaces, false),
      unseen_(spaces, false),
      occupied_s_(spaces, 0),
      free_s_(spaces, 0),
      stay_total_s_(spaces, 0),
      stays_(spaces, 0) {
  if (!allowed_s_.empty() && static_cast<int>(allowed_s_.size()) != spaces) {
    throw std::invalid_argument("one overstay limit per space expected");
  }
}

// A space with no old index keeps the constructor's zeros. reported_ comes along, so a stay
// already reported is not reported again, even under a new limit.
dwell_log dwell_log::remapped(const std::vector<std::optional<int>>& from,
                              std::vector<double> allowed_s) const {
  dwell_log next(static_cast<int>(from.size()), std::move(allowed_s));
  next.last_s_ = last_s_;
  for (std::size_t i = 0; i < from.size(); ++i) {
    if (!from[i]) continue;
    const std::size_t old = static_cast<std::size_t>(*from[i]);
    next.since_s_[i] = since_s_[old];
    next.since_[i] = since_[old];
    next.reported_[i] = reported_[old];
    next.unseen_[i] = unseen_[old];
    next.occupied_s_[i] = occupied_s_[old];
    next.free_s_[i] = free_s_[old];
    next.stay_total_s_[i] = stay_total_s_[old];
    next.stays_[i] = stays_[old];
  }
  return next;
}

std::vector<dwell_note> dwell_log::record(const std::vector<state_change>& changes,
                                          const held_states& held, const frame_stamp& now) {
  // The time since the last frame counts for the states it left, before this
  // frame's changes.
  if (last_s_ && now.clock_s - *last_s_ > longest_seen_step_s) {
    for (int i = 0; i < size(); ++i) unseen_[i] = true;
  } else if (last_s_ && now.clock_s > *last_s_) {
    // A clock that repeats or runs backwards reaches neither branch and adds no time.
    const double step = now.clock_s - *last_s_;
    const auto add = [&](int i, const std::optional<space_state>& state, double seconds) {
      if (state == space_state::occupied) occupied_s_[i] += seconds;
      if (state == space_state::free) free_s_[i] += seconds;
    };
    // held already has this frame's changes, so the step first goes to the new states and is then
    // moved back. Free to occupied after 5 s: occupied gains 5 and loses 5, free gains 5.
    for (int i = 0; i < size(); ++i) add(i, held.held(i), step);
    // A space that changed on this frame spent the step in its previous state.
    for (const state_change& c : changes) {
      add(c.space, c.state, -step);
      add(c.space, c.previous, step);
    }
  }
  last_s_ = now.clock_s;

  std::vector<dwell_note> notes;
  notes.reserve(changes.size());
  for (const state_change& c : changes) {
    dwell_note note;
    note.since = now.time;
    if (c.previous) note.previous_since = since_[c.space];
    // Must come before the lines below overwrite the old start and the unseen flag. A stay across
    // a gap gets no length and is not counted.
    if (c.previous == space_state::occupied && c.state == space_state::free && !unseen_[c.space]) {
      const double stayed = now.clock_s - since_s_[c.space];
      note.occupied_s = stayed;
      stay_total_s_[c.space] += stayed;
      ++stays_[c.space];
    }
    // Overstays are reported once a stay: only turning free allows the next report.
    if (c.state == space_state::free) reported_[c.space] = false;
    unseen_[c.space] = false;
    since_s_[c.space] = now.clock_s;
    since_[c.space] = now.time;
    notes.push_back(note);
  }
  return notes;
}

std::vector<overstay> dwell_log::overstays(const held_states& held, const frame_stamp& now) {
  std::vector<overstay> found;
  if (allowed_s_.empty()) return found;
  for (int i = 0; i < size(); ++i) {
    // A stay across a gap is of no known length: perhaps two cars.
    if (allowed_s_[i] <= 0 || reported_[i] || unseen_[i] || held.held(i) != space_state::occupied)
      continue;
    const double stayed = now.clock_s - since_s_[i];
    if (stayed >= allowed_s_[i]) {
      found.push_back({i, since_[i], stayed, allowed_s_[i]});
      reported_[i] = true;
    }
  }
  return found;
}

// 3000 s occupied and 1000 s free give a share of 0.75. A stay still going on counts in the share
// but not in the mean stay, which takes ended stays only.
space_use dwell_log::use(int space) const {
  const double known = occupied_s_[space] + free_s_[space];
  return {known > 0 ? occupied_s_[space] / known : 0, stays_[space],
          stays_[space] > 0 ? stay_total_s_[space] / stays_[space] : 0};
}

// Sums first and divides once, so spaces weigh by their known time: one occupied for all its 100 s
// and one free for 300 s give 0.25, not 0.5.
space_use dwell_log::lot_use() const {
  double occupied = 0, known = 0, stayed = 0;
  long stays = 0;
  for (int i = 0; i < size(); ++i) {
    occupied += occupied_s_[i];
    known += occupied_s_[i] + free_s_[i];
    stayed += stay_total_s_[i];
    stays += stays_[i];
  }
  return {known > 0 ? occupied / known : 0, stays, stays > 0 ? stayed / stays : 0};
}

// Spaces count from 1 in the file and from 0 in the result: "3,90 # visitors" sets allowed[2] to
// 5400. Unlisted spaces keep 0, which means no limit, and a later line for the same space wins.
std::vector<double> read_overstay_file(const std::string& path, int spaces) {
  std::ifstream in = open_input_file(path, "overstay file");
  std::vector<double> allowed(spaces, 0);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    const auto hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::istringstream fields(line);
    long space = 0;
    double minutes = 0;
    char comma = 0;
    std::string rest;
    // The last read has to fail: "3,90 x" is refused for its extra word.
    if (!(fields >> space >> comma >> minutes) || comma != ',' || (fields >> rest)) {
      throw std::runtime_error("overstay file \"" + path + "\" line " + std::to_string(n) +
                               ": expected \"space,minutes\"");
    }
    if (space < 1 || space > spaces || !(minutes > 0)) {
      throw std::runtime_error("overstay file \"" + path + "\" line " + std::to_string(n) +
                               ": space must be 1.." + std::to_string(spaces) +
                               " and minutes above 0");
    }
    allowed[space - 1] = minutes * 60;
  }
  return allowed;
}

std::vector<double> overstay_limits(const std::string& minutes_or_file, int spaces) {
  char* end = nullptr;
  const double minutes = std::strtod(minutes_or_file.c_str(), &end);
  // A number only when strtod used up the whole text: "30" gives every space 1800 s, while
  // "30.csv" is taken as a path.
  if (end != minutes_or_file.c_str() && *end == '\0') {
    // Negated so that "nan", which strtod accepts, is refused too; the upper bound also stops
    // "inf".
    if (!(minutes > 0) || minutes > 1e7) {
      throw std::invalid_argument("--overstay: \"" + minutes_or_file +
                                  "\" is not a number of minutes above 0");
    }
    return std::vector<double>(spaces, minutes * 60);
  }
  return read_overstay_file(minutes_or_file, spaces);
}

std::vector<double> overstay_limits(const std::vector<space_details>& details) {
  std::vector<double> allowed(details.size(), 0);
  bool any = false;
  for (std::size_t i = 0; i < details.size(); ++i) {
    if (!details[i].limit_min) continue;
    allowed[i] = *details[i].limit_min * 60;
    any = true;
  }
  // Empty rather than all zeros when no space has a limit, so overstays() returns at once.
  return any ? allowed : std::vector<double>();
}
