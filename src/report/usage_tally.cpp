/*
 * Turns one camera's events and state rows, fed in time order, into seconds per state, stays,
 * overstays and blind time, and adds its spaces to the lot's tallies. Each space holds a state and
 * the time up to which it has been counted; a new record first books the time under the old state
 * and only then changes it. The lot is counted the same way from the number of spaces in each
 * state. finish books what is still held up to the last record and ends the tally.
 */
#include "report/usage_tally.h"

#include <algorithm>
#include <cmath>
#include <ctime>

// The order is that of the columns in cameras.csv, which the blind time chart reads by number, and
// the words are the event kinds that open a condition.
const char* const blind_causes[6] = {"source_lost",  "frame_dark", "frame_bright",
                                     "frame_frozen", "view_lost",  "frame_size"};

namespace {

constexpr double quarter_s = 15 * 60;  // every time zone's offset is a multiple

bool is_condition(const std::string& kind) {
  return std::find(std::begin(blind_causes), std::end(blind_causes), kind) !=
         std::end(blind_causes);
}

// The places used in lot_counts_ and in each minute of the lot: occupied, free, unknown. A state
// of none would land on unknown, so event checks for it before taking a space's old state off.
int lot_index(seen_state state) {
  return state == seen_state::occupied ? 0 : state == seen_state::free ? 1 : 2;
}

}  // namespace

usage_tally::usage_tally(std::string camera, std::optional<double> from, std::optional<double> to,
                         lot_usage& lot)
    : from_(from), to_(to), lot_(lot) {
  usage_.name = std::move(camera);
}

// The start belongs to the window and the end does not, so windows laid end to end count an
// overstay or a stay's end once.
bool usage_tally::within(double at_s) const {
  return (!from_ || at_s >= *from_) && (!to_ || at_s < *to_);
}

// Cells run from Monday 0:00 local time: tm_wday has Sunday as 0, so Wednesday 14:20 is 2 * 24 +
// 14 = 62. One lookup serves a whole quarter hour, as no local hour begins inside one, and the map
// spares repeated localtime_r calls.
int usage_tally::local_hour_of_week(double at_s) {
  const long quarter = static_cast<long>(std::floor(at_s / quarter_s));
  const auto found = hour_of_week_.find(quarter);
  if (found != hour_of_week_.end()) return found->second;
  const std::time_t t = static_cast<std::time_t>(quarter * quarter_s);
  std::tm local{};
  localtime_r(&t, &local);
  const int cell = ((local.tm_wday + 6) % 7) * 24 + local.tm_hour;
  hour_of_week_.emplace(quarter, cell);
  return cell;
}

void usage_tally::grow(int spaces) {
  if (spaces > static_cast<int>(open_.size())) {
    open_.resize(spaces);
    usage_.spaces.resize(spaces);
    for (open_space& o : open_) {
      if (o.counted_s == 0 && last_s_) o.counted_s = *last_s_;
    }
  }
}

// The pieces of [a, b) within the window, cut at the local clock's quarter
// hours so that each lies in one hour.
template <typename Piece>
void for_each_piece(double a, double b, std::optional<double> from, std::optional<double> to,
                    Piece piece) {
  // Quarters are cut in Unix time: 1000 to 2000 gives 800 s up to 1800 and then 200 s. A span
  // wholly outside the window gives no piece.
  if (from) a = std::max(a, *from);
  if (to) b = std::min(b, *to);
  while (a < b) {
    const double next = std::min(b, (std::floor(a / quarter_s) + 1) * quarter_s);
    piece(a, next - a);
    a = next;
  }
}

// Unknown and none add nothing but still move counted_s on, so that time is not booked later under
// another state. A time already counted is ignored.
void usage_tally::count_up_to(int space, double until_s) {
  open_space& o = open_[space];
  if (until_s <= o.counted_s) return;
  if (o.state == seen_state::occupied || o.state == seen_state::free) {
    space_usage& u = usage_.spaces[space];
    const bool occupied = o.state == seen_state::occupied;
    for_each_piece(o.counted_s, until_s, from_, to_, [&](double at, double seconds) {
      const int hour = local_hour_of_week(at) % 24;
      (occupied ? u.occupied_s : u.free_s) += seconds;
      u.known_by_hour_s[hour] += seconds;
      if (occupied) u.occupied_by_hour_s[hour] += seconds;
    });
  }
  o.counted_s = until_s;
}

// Adds the number of spaces times seconds, so it must run before lot_counts_ changes. Three
// occupied and one free for 60 s add 180 occupied and 240 known.
void usage_tally::count_lot(double until_s) {
  if (until_s <= lot_counted_s_) return;
  // Zero means no record has come yet; seen sets the starting point.
  if (lot_counted_s_ > 0) {
    for_each_piece(lot_counted_s_, until_s, from_, to_, [&](double at, double seconds) {
      const int cell = local_hour_of_week(at);
      lot_.occupied_s[cell] += lot_counts_[0] * seconds;
      lot_.known_s[cell] += (lot_counts_[0] + lot_counts_[1]) * seconds;
      // Minutes within the piece: a quarter hour holds whole ones.
      for (double t = at; t < at + seconds;) {
        const double minute_end = std::min(at + seconds, (std::floor(t / 60) + 1) * 60);
        std::array<double, 3>& m = lot_.minutes[static_cast<long>(std::floor(t / 60))];
        for (int k = 0; k < 3; ++k) m[k] += lot_counts_[k] * (minute_end - t);
        t = minute_end;
      }
    });
  }
  lot_counted_s_ = until_s;
}

// Ends everything held at `at_s`, so the time until the next first state goes to no one. The lot
// is counted before its counts are cleared. A stay still under way adds its seconds but no stay
// length.
void usage_tally::close_all(double at_s) {
  count_lot(at_s);
  for (int i = 0; i < static_cast<int>(open_.size()); ++i) {
    count_up_to(i, at_s);
    open_[i].state = seen_state::none;
  }
  lot_counts_ = {};
  for (const auto& open : open_conditions_) {
    const std::string& condition = open.first;  // a lambda may not capture a structured binding
    for_each_piece(open.second, at_s, from_, to_,
                   [&](double, double seconds) { usage_.blind_s[condition] += seconds; });
  }
  open_conditions_.clear();
}

// Leaves last_s_ alone: event and row still need the time of the record before this one to close
// at after a restart.
void usage_tally::seen(double at_s) {
  if (!usage_.first_s) {
    usage_.first_s = at_s;
    lot_counted_s_ = at_s;
  }
  usage_.last_s = std::max(usage_.last_s.value_or(at_s), at_s);
}

void usage_tally::event(const monitor_event& e) {
  seen(e.time_s);
  if (e.kind == "change") {
    grow(e.space);
    const int i = e.space - 1;
    open_space& o = open_[i];
    space_usage& u = usage_.spaces[i];
    if (!e.name.empty()) u.name = e.name;
    if (!e.categories.empty()) u.categories = e.categories;
    if (e.previous == seen_state::none && o.state != seen_state::none && last_s_) {
      // A first state while one is held: the monitor started again. The
      // time between is nobody's.
      usage_.notes.push_back("the monitor started again at " + utc_text(e.time_s));
      close_all(*last_s_);
    }
    count_lot(e.time_s);
    count_up_to(i, e.time_s);
    // After a restart close_all has already cleared the state and the counts, so nothing is taken
    // off twice.
    if (o.state != seen_state::none) --lot_counts_[lot_index(o.state)];
    ++lot_counts_[lot_index(e.state)];
    // A stay belongs to the window in which it ends and keeps its full length, even if it began
    // before: occupied at 1000 and free at 4600 is 3600 s.
    if (o.state == seen_state::occupied && e.state == seen_state::free && within(e.time_s)) {
      u.stays_s.push_back(static_cast<float>(e.time_s - o.since_s));
    }
    o.state = e.state;
    o.since_s = e.time_s;
    o.counted_s = e.time_s;
  } else if (e.kind == "overstay") {
    grow(e.space);
    if (within(e.time_s)) ++usage_.spaces[e.space - 1].overstays;
  } else if (is_condition(e.kind)) {
    // emplace keeps the first start if the same condition is reported again while open.
    open_conditions_.emplace(e.kind, e.time_s);
  } else if (e.kind == "recovered") {
    const auto open = open_conditions_.find(e.condition);
    if (open != open_conditions_.end()) {
      for_each_piece(open->second, e.time_s, from_, to_,
                     [&](double, double seconds) { usage_.blind_s[e.condition] += seconds; });
      open_conditions_.erase(open);
    }
  } else if (e.kind == "map_changed") {
    usage_.notes.push_back("the map changed at " + utc_text(e.time_s) + " to " +
                           std::to_string(e.spaces) +
                           " spaces: each space's figures are by its number in the map of the "
                           "moment");
    grow(e.spaces);
  }
  last_s_ = std::max(last_s_.value_or(e.time_s), e.time_s);
}

// Rows do not change any held state; they reveal restarts and move last_s_ on, so that finish
// counts up to the last row.
void usage_tally::row(const states_row& r) {
  seen(r.time_s);
  grow(static_cast<int>(r.states.size()));
  // A space with no state in a row after it had one: the monitor started
  // again since the row before.
  for (std::size_t i = 0; i < r.states.size(); ++i) {
    if (r.states[i] == seen_state::none && open_[i].state != seen_state::none && last_s_) {
      usage_.notes.push_back("the monitor started again at " + utc_text(r.time_s));
      close_all(*last_s_);
      // close_all has ended every space, so one note is enough.
      break;
    }
  }
  last_s_ = std::max(last_s_.value_or(r.time_s), r.time_s);
}

// Moves the result out, so this is the last call on a tally.
camera_usage usage_tally::finish() {
  if (last_s_) close_all(*last_s_);
  return std::move(usage_);
}
