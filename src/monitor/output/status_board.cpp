/*
 * Holds the latest state of the lot between the frame loop, which writes it, and the server's
 * threads, which read it. One mutex guards everything that changes, and each answer is built under
 * it, so its counts, states and times belong together. States, since texts and details are
 * parallel lists indexed by space, and must keep the same length. Events, history and the picture
 * are kept apart from these and live on when the map changes. Times on the source's clock drive
 * the history and the day's use, while now_ drives health and the pace of pictures.
 */
#include "monitor/output/status_board.h"

#include <algorithm>
#include <regex>

#include "common/image_codec.h"
#include "monitor/output/space_fields.h"

// The parallel lists take their size from the member details_, not from the parameter, which has
// been moved from by then. This relies on details_ being declared before state_, since_ and
// recent_, as members are initialised in the order of their declaration.
status_board::status_board(std::vector<space_details> details, std::size_t most_events,
                           double history_s, clock_function now)
    : now_(std::move(now)),
      details_(std::move(details)),
      state_(details_.size()),
      since_(details_.size()),
      recent_(static_cast<int>(details_.size())),
      most_events_(most_events),
      history_s_(history_s) {}

// Details, states and since texts are replaced together under one lock, so no reader sees the new
// map with old states. The three must be of one length, because state_json uses one index for all
// of them.
void status_board::remap(std::vector<space_details> details, const held_states& held,
                         std::vector<std::string> since) {
  std::lock_guard<std::mutex> lock(mutex_);
  details_ = std::move(details);
  state_ = held.all();
  since_ = std::move(since);
  free_ = held.count(space_state::free);
  occupied_ = held.count(space_state::occupied);
  unknown_ = held.count(space_state::unknown);
  // The shares were measured for the old map's spaces and would land on the wrong ones; until
  // sight() is called again they are simply left out of the answers.
  unsure_.clear();
  // The last day's use starts again with the new map's spaces.
  recent_ = recent_use(static_cast<int>(details_.size()));
}

void status_board::report_link(std::string link) {
  std::lock_guard<std::mutex> lock(mutex_);
  report_link_ = std::move(link);
}

void status_board::sight(std::vector<std::optional<double>> unsure_shares) {
  std::lock_guard<std::mutex> lock(mutex_);
  unsure_ = std::move(unsure_shares);
}

void status_board::frame(const frame_stamp& stamp, const std::vector<state_change>& changes,
                         const std::vector<dwell_note>& notes, const held_states& held,
                         untrusted condition) {
  const int free = held.count(space_state::free);
  const int occupied = held.count(space_state::occupied);
  const int unknown = held.count(space_state::unknown);
  std::lock_guard<std::mutex> lock(mutex_);
  // The time since the last frame went by under the states it left.
  recent_.advance(state_, stamp.clock_s);
  // The k-th note belongs to the k-th change, so `notes` must be at least as long as `changes`.
  for (std::size_t k = 0; k < changes.size(); ++k) {
    state_[changes[k].space] = changes[k].state;
    since_[changes[k].space] = notes[k].since;
  }
  last_ = stamp;
  free_ = free;
  occupied_ = occupied;
  unknown_ = unknown;
  condition_ = condition;
  // A tick of a lost source updates the states and counts but not this time, which stands for the
  // last real frame and is what healthy() measures from.
  if (condition != untrusted::source_lost) last_frame_ = now_();

  // One sample a second of the source's clock is plenty for a chart of hours;
  // none before the first state, whose zero counts would mean nothing.
  if (free + occupied + unknown == 0) return;
  const double clock_s = stamp.clock_s;
  // After a sample at 10.0 s, a frame at 10.5 s is passed over and one at 11.0 s is kept. A clock
  // that jumps back, say to 2.0 s, is sampled at once; otherwise the chart would stand still until
  // it passed 11.0 s again.
  if (history_.empty() || clock_s - history_.back().clock_s >= 1 ||
      clock_s < history_.back().clock_s) {
    history_.push_back({clock_s, stamp.time, free, occupied, unknown});
  }
  // Age is measured from the newest sample, not from the wall clock, so a source that stops
  // delivering loses no history. With 21600 s kept and the newest sample at 21700 s, those before
  // 100 s go.
  while (!history_.empty() && history_.back().clock_s - history_.front().clock_s > history_s_) {
    history_.pop_front();
  }
}

void status_board::event(const std::string& time, const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Numbers start at 1 and are not used again after an event is dropped, so a client can go on
  // from the last one it saw.
  events_.push_back({next_event_++, time, line});
  // One event came in, so dropping one is enough to keep to the limit.
  if (events_.size() > most_events_) events_.pop_front();
}

bool status_board::wants_picture() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // True until the first picture, and then about four times a second at most.
  return picture_.empty() || now_() - picture_at_ > std::chrono::milliseconds(250);
}

void status_board::picture(const cv::Mat& annotated) {
  std::lock_guard<std::mutex> lock(mutex_);
  picture_ = annotated;
  picture_at_ = now_();
  // The new number tells snapshot_jpeg that the JPEG it keeps is out of date.
  ++picture_number_;
}

std::string status_board::state_json() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string spaces;
  spaces.reserve(state_.size() * 64);
  const std::vector<std::optional<double>> used = recent_.occupied_shares();
  for (std::size_t i = 0; i < state_.size(); ++i) {
    json_object space;
    space.whole("space", static_cast<long>(i + 1));
    add_space_details(space, details_[i], true);
    if (state_[i]) {
      space.text("state", state_name(*state_[i])).text("since", since_[i]);
    } else {
      space.null("state").null("since");
    }
    // The list is empty until sight() has been called and again after a remap, hence the check of
    // its length.
    if (i < unsure_.size() && unsure_[i]) space.number("unsure_share", *unsure_[i], 3);
    if (used[i]) space.number("occupied_share_24h", *used[i], 3);
    if (i > 0) spaces += ", ";
    spaces += space.str();
  }
  json_object state;
  // last_ starts with frame -1, so the time and the frame are null until the first frame.
  if (last_.frame >= 0) {
    state.text("time", last_.time).whole("frame", last_.frame);
  } else {
    state.null("time").null("frame");
  }
  state.whole("free", free_)
      .whole("occupied", occupied_)
      .whole("unknown", unknown_)
      .whole("total", static_cast<long>(state_.size()));
  const std::vector<category_count> by_category = count_by_category(details_, state_);
  if (!by_category.empty()) state.json("categories", category_counts_json(by_category));
  state.text("condition", untrusted_name(condition_));
  if (!report_link_.empty()) state.text("report", report_link_);
  state.json("spaces", "[" + spaces + "]");
  return state.str();
}

// Copies everything out under the lock, so the caller can work on the result without holding up
// the frame loop. The time is left as lot_reading sets it until a first frame has come.
lot_reading status_board::reading() const {
  std::lock_guard<std::mutex> lock(mutex_);
  lot_reading lot;
  if (last_.frame >= 0) lot.time = last_.time;
  lot.states = state_;
  lot.free = free_;
  lot.occupied = occupied_;
  lot.unknown = unknown_;
  lot.condition = condition_;
  lot.details = details_;
  return lot;
}

bool since_accepted(const std::string& since) {
  // At most 18 digits, which fit a 64-bit long. Both patterns must match the whole text, and being
  // static they are compiled once.
  static const std::regex number("[0-9]{1,18}");
  static const std::regex time(
      "[0-9]{4}-[0-9]{2}-[0-9]{2}(T[0-9]{2}:[0-9]{2}(:[0-9]{2}(\\.[0-9]{1,3})?)?Z?)?");
  return std::regex_match(since, number) || std::regex_match(since, time);
}

std::string status_board::events_json(const std::string& since) const {
  // Only digits means an event number; anything else, dashes included, is taken as a time.
  const bool number = !since.empty() && since.find_first_not_of("0123456789") == std::string::npos;
  // Cut to 18 digits so that std::stol cannot overflow a 64-bit long and throw.
  const long after = number ? std::stol(since.substr(0, 18)) : 0;
  std::lock_guard<std::mutex> lock(mutex_);
  std::string list;
  for (const numbered_event& e : events_) {
    // ISO times of one form compare as text.
    const bool newer = number ? e.number > after : since.empty() || e.time > since;
    if (!newer) continue;
    if (!list.empty()) list += ", ";
    list += e.line;
  }
  // After 2001 events with 2000 kept, this is 2 and "next" is 2001. A client passes "next" as its
  // following `since`, and has missed events if first_kept is more than one above its own last
  // number.
  const long first = events_.empty() ? next_event_ : events_.front().number;
  return json_object()
      .whole("next", next_event_ - 1)
      .whole("first_kept", first)
      .json("events", "[" + list + "]")
      .str();
}

std::string status_board::history_json() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string samples;
  char row[160];
  for (const sample& s : history_) {
    // Each sample is an array in the order of "columns" below; the page's chart reads it by
    // position, so the order must not change alone.
    std::snprintf(row, sizeof row, "%s[%.1f, \"%s\", %d, %d, %d]", samples.empty() ? "" : ", ",
                  s.clock_s, s.time.c_str(), s.free, s.occupied, s.unknown);
    samples += row;
  }
  return json_object()
      .whole("total", static_cast<long>(state_.size()))
      .json("columns", R"(["clock_s", "time", "free", "occupied", "unknown"])")
      .json("samples", "[" + samples + "]")
      .str();
}

std::optional<std::vector<unsigned char>> status_board::snapshot_jpeg() {
  cv::Mat picture;
  long number = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (picture_.empty()) return std::nullopt;
    // No new picture since the last encoding, so the kept JPEG still holds.
    if (encoded_number_ == picture_number_) return encoded_;
    picture = picture_;  // shares the pixels: nobody draws on a picture handed over
    number = picture_number_;
  }
  // Encoding is slow and runs without the lock, so the frame loop can publish meanwhile. Two
  // requests at once may both encode the same picture.
  const std::string encoded = encode_jpeg(picture, 85);
  const std::vector<unsigned char> jpeg(encoded.begin(), encoded.end());
  std::lock_guard<std::mutex> lock(mutex_);
  // If one thread took picture 7 and another took 8 and finished first, 7 must not replace 8 in
  // the store; the slower thread still returns its own JPEG.
  if (number > encoded_number_) {
    encoded_ = jpeg;
    encoded_number_ = number;
  }
  return jpeg;
}

bool status_board::healthy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // False before the first frame, while the source is lost, and once the last frame is 15 s old or
  // more.
  return last_frame_ && condition_ != untrusted::source_lost &&
         std::chrono::duration<double>(now_() - *last_frame_).count() < stale_s;
}
