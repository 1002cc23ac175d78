/*
 * Turns notices of frames and events into running totals, and the totals into the text a scrape
 * reads. The calls that change the totals and text(), which reads them, take the same mutex, so a
 * scrape never sees a frame half applied. Held states and space details are two vectors matched by
 * index, and remap() replaces both together. Figures that follow from others, such as skipped
 * frames, cumulative buckets and overstays, are worked out in text() rather than stored, and
 * memory and CPU use are read there too.
 */
#include "monitor/output/metrics.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "common/tool_main.h"

namespace {

// The conditions text() writes a series for. Their enum values also index unseen_s_, which has
// seven slots, so a condition added to the enum needs a place here and a slot there.
constexpr std::array<untrusted, 7> every_condition = {
    untrusted::none,         untrusted::source_lost, untrusted::frame_dark, untrusted::frame_bright,
    untrusted::frame_frozen, untrusted::view_lost,   untrusted::frame_size};

// Every kind the monitor writes (those of the conditions besides), so that
// each series is there from the first scrape and a rate over it starts at
// zero, not at its first event.
const char* const event_kinds[] = {"change",      "overstay",      "recovered",
                                   "map_changed", "model_changed", "view_adjusted"};

// Wall time, for the timestamps a scrape compares with its own clock; time spent under a condition
// is counted on the source's clock instead.
double wall_now_s() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// NaN and the infinities are spelled out first, as the text format writes them; NaN would also
// never equal itself in the loop below.
std::string number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  // The shortest text that reads back as the same number: le="0.05", not
  // le="0.050000000000000003".
  char text[32];
  // 17 significant digits bring back any double, so the loop ends with an exact text. 0.05 stops
  // at 6 digits; 0.1 + 0.2 needs all 17.
  for (int digits = 6; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

// Holds a reference to the labels, not a copy: the string given must outlive it, as labels_ does
// within text().
class exposition {
 public:
  explicit exposition(const std::string& labels) : labels_(labels) {}
  // Goes before the samples of its name, and those follow without another family between them, as
  // the format wants each family in one group.
  void family(const char* name, const char* type, const char* help) {
    text_ += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
  }
  // `more`: further labels, already written as name="value" pairs.
  void sample(const std::string& name, double value, const std::string& more = "") {
    // The comma before `more` relies on labels_ never being empty, which holds since the
    // constructor writes both lot and camera, even for empty values.
    text_ += name + "{" + labels_ + (more.empty() ? "" : "," + more) + "} " + number(value) + "\n";
  }
  // Moves the text out, so it is called once, at the end.
  std::string take() { return std::move(text_); }

 private:
  const std::string& labels_;
  std::string text_;
};

// The value is escaped here, so callers pass it raw; the name is written as it is.
std::string label(const char* name, const std::string& value) {
  return std::string(name) + "=\"" + metric_label_value(value) + "\"";
}

// The kernel's count of this process's resident pages.
double resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  // The first two fields of statm are the total and the resident size, both in pages: 1000
  // resident pages of 4096 bytes give 4096000. A failed read gives NaN, which number() can write,
  // rather than a false zero.
  long pages = 0, resident = 0;
  if (!(statm >> pages >> resident)) return NAN;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

double cpu_seconds() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(use.ru_utime) + seconds(use.ru_stime);
}

}  // namespace

std::string metric_label_value(const std::string& value) {
  std::string out;
  // One pass over the input, so a backslash added for a quote or newline is not itself escaped
  // again.
  for (const char c : value) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// categories_ is computed from the member details_, as the parameter has been moved from by then;
// this relies on details_ being declared before categories_. Each space starts without a state,
// which text() shows as unknown.
monitor_metrics::monitor_metrics(std::vector<space_details> details, std::string lot,
                                 std::string camera)
    : labels_(label("lot", lot) + "," + label("camera", camera)),
      details_(std::move(details)),
      categories_(categories_of(details_)),
      states_(details_.size()),
      start_s_(wall_now_s()) {
  for (const char* kind : event_kinds) events_.emplace_back(kind, 0);
  for (const untrusted c : every_condition) {
    // none is left out: it is the absence of a condition, not a kind of event.
    if (c != untrusted::none) events_.emplace_back(untrusted_name(c), 0);
  }
}

void monitor_metrics::frame(const metrics_frame& frame, const std::vector<state_change>& changes,
                            untrusted active) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The time since the last frame went by under the condition then in force.
  if (last_clock_s_ && frame.clock_s > *last_clock_s_) {
    // active_ still holds the previous frame's condition here, so this must come before it is
    // replaced. If a frame at 10 s was dark and the next, at 12 s, is clear, the 2 s go to dark.
    // The first frame, or a clock that stands still or goes back, adds nothing.
    unseen_s_[static_cast<std::size_t>(active_)] += frame.clock_s - *last_clock_s_;
  }
  last_clock_s_ = frame.clock_s;
  active_ = active;
  // c.space is used unchecked as an index from 0, so the changes must belong to the map last given
  // to the constructor or remap().
  for (const state_change& c : changes) states_[c.space] = c.state;
  source_read_ = frame.source_read;
  last_frame_wall_s_ = wall_now_s();
  if (frame.lost) {
    // A tick without a picture has moved the clock, condition and states above, but leaves the
    // histogram and the view shift as the last picture set them.
    ++frames_lost_;
    return;
  }
  // With no spaces on the map there is nothing to read, so such frames count as untrusted even
  // when no condition is in force.
  if (active == untrusted::none && !states_.empty()) {
    ++frames_classified_;
  } else {
    ++frames_untrusted_;
  }
  // Finds the first bound not below the time: 0.03 s passes 0.02 and lands in slot 5, whose bound
  // is 0.05. A time equal to a bound stays in its bucket, as "le" means; one above 1 s takes the
  // extra last slot.
  std::size_t bucket = 0;
  while (bucket < compute_buckets_s.size() && frame.compute_s > compute_buckets_s[bucket]) ++bucket;
  ++compute_counts_[bucket];
  compute_sum_s_ += frame.compute_s;
  view_shift_px_ = frame.view_shift_px;
}

void monitor_metrics::record_refused() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++records_refused_;
}

void monitor_metrics::event(const std::string& kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (kind == "view_adjusted") last_adjusted_wall_s_ = wall_now_s();
  for (auto& counted : events_) {
    if (counted.first == kind) {
      ++counted.second;
      return;
    }
  }
  // A kind not listed at the start gets its own series from its first event on.
  events_.emplace_back(kind, 1);
}

void monitor_metrics::remap(std::vector<space_details> details, const held_states& held) {
  std::lock_guard<std::mutex> lock(mutex_);
  details_ = std::move(details);
  categories_ = categories_of(details_);
  // `held` must have one state for each of the new details, in the same order, since text() reads
  // details_ at the indexes of states_. The counters carry on across the change.
  states_.assign(held.all().begin(), held.all().end());
}

std::string monitor_metrics::text() const {
  // Held for the whole text, so all its stored figures are of one moment; a frame() that comes
  // meanwhile waits.
  std::lock_guard<std::mutex> lock(mutex_);
  exposition out(labels_);
  const auto state_of = [this](std::size_t i) {
    return states_[i] ? *states_[i] : space_state::unknown;
  };
  const space_state states[] = {space_state::free, space_state::occupied, space_state::unknown};
  // An empty category counts the whole lot. A space with two categories counts in both, so the
  // category figures need not add up to the lot's.
  const auto counts = [&](const std::string& category) {
    std::array<int, 3> n{};
    for (std::size_t i = 0; i < states_.size(); ++i) {
      if (!category.empty() && !details_[i].has(category)) continue;
      for (int k = 0; k < 3; ++k) n[k] += state_of(i) == states[k];
    }
    return n;
  };

  out.family("parking_spaces", "gauge", "Spaces of the map in each held state.");
  const std::array<int, 3> lot = counts("");
  for (int k = 0; k < 3; ++k)
    out.sample("parking_spaces", lot[k], label("state", state_name(states[k])));
  out.family("parking_map_spaces", "gauge", "Spaces on the camera's map.");
  out.sample("parking_map_spaces", static_cast<double>(states_.size()));
  out.family("parking_category_spaces", "gauge",
             "Spaces of each category (from the map's space details) in each held state.");
  for (const std::string& category : categories_) {
    const std::array<int, 3> n = counts(category);
    for (int k = 0; k < 3; ++k) {
      out.sample("parking_category_spaces", n[k],
                 label("category", category) + "," + label("state", state_name(states[k])));
    }
  }
  out.family("parking_space_state", "gauge",
             "Each space's held state: 1 for the state it is in, 0 for the others.");
  for (std::size_t i = 0; i < states_.size(); ++i) {
    // The label counts spaces from 1, the vectors from 0: states_[0] is space="1".
    const std::string space =
        label("space", std::to_string(i + 1)) + "," + label("name", details_[i].name);
    for (const space_state s : states) {
      out.sample("parking_space_state", state_of(i) == s,
                 space + "," + label("state", state_name(s)));
    }
  }

  out.family("parking_condition", "gauge",
             "Why the spaces cannot be read now: 1 for the condition in force (none when they "
             "can), 0 for the others.");
  for (const untrusted c : every_condition) {
    out.sample("parking_condition", active_ == c, label("condition", untrusted_name(c)));
  }
  out.family("parking_condition_seconds_total", "counter",
             "Seconds of the source's clock spent under each condition.");
  // The time since the last frame is not in these yet; the next frame adds it.
  for (const untrusted c : every_condition) {
    out.sample("parking_condition_seconds_total", unseen_s_[static_cast<std::size_t>(c)],
               label("condition", untrusted_name(c)));
  }

  out.family("parking_source_frames_total", "counter",
             "Frames the source took, those skipped to keep pace included.");
  out.sample("parking_source_frames_total", static_cast<double>(source_read_));
  out.family("parking_frames_total", "counter",
             "Frames by outcome: classified (the spaces read), untrusted (dark, frozen, moved, "
             "...: not read), skipped (taken from the source and not handled: to keep pace, "
             "or unreadable), lost (a tick without a picture).");
  out.sample("parking_frames_total", static_cast<double>(frames_classified_),
             label("outcome", "classified"));
  out.sample("parking_frames_total", static_cast<double>(frames_untrusted_),
             label("outcome", "untrusted"));
  // With 100 frames taken, 90 classified and 4 untrusted, 6 were skipped. Lost ticks are not
  // subtracted, and the result is held at zero or above.
  const long handled = frames_classified_ + frames_untrusted_;
  out.sample("parking_frames_total", static_cast<double>(std::max(0L, source_read_ - handled)),
             label("outcome", "skipped"));
  out.sample("parking_frames_total", static_cast<double>(frames_lost_), label("outcome", "lost"));
  out.family("parking_last_frame_timestamp_seconds", "gauge",
             "When the last frame or tick was handled, Unix time.");
  out.sample("parking_last_frame_timestamp_seconds", last_frame_wall_s_);

  out.family("parking_frame_compute_seconds", "histogram",
             "Time to check a frame and read its spaces.");
  // Slots hold their own counts, but the format wants each bucket to include the smaller ones:
  // slots of 2, 3 and 0 are written as 2, 5 and 5.
  long cumulative = 0;
  for (std::size_t b = 0; b < compute_buckets_s.size(); ++b) {
    cumulative += compute_counts_[b];
    out.sample("parking_frame_compute_seconds_bucket", static_cast<double>(cumulative),
               label("le", number(compute_buckets_s[b])));
  }
  // Adds the slot above the last bound, so +Inf equals the total, written again as _count below.
  cumulative += compute_counts_.back();
  out.sample("parking_frame_compute_seconds_bucket", static_cast<double>(cumulative),
             label("le", "+Inf"));
  out.sample("parking_frame_compute_seconds_sum", compute_sum_s_);
  out.sample("parking_frame_compute_seconds_count", static_cast<double>(cumulative));

  out.family("parking_events_total", "counter", "Event lines written, by kind.");
  for (const auto& counted : events_) {
    out.sample("parking_events_total", static_cast<double>(counted.second),
               label("kind", counted.first));
  }
  out.family("parking_records_not_written_total", "counter",
             "Event lines and state rows the disk refused (full, a size limit, read-only).");
  out.sample("parking_records_not_written_total", static_cast<double>(records_refused_));
  // Taken from the event counts rather than kept apart, so the two series cannot disagree.
  long overstays = 0;
  for (const auto& counted : events_) overstays += counted.first == "overstay" ? counted.second : 0;
  out.family("parking_overstays_total", "counter", "Stays past a space's time limit.");
  out.sample("parking_overstays_total", static_cast<double>(overstays));
  out.family("parking_view_shift_pixels", "gauge",
             "The view check's last finding: how far the farthest space corner moved.");
  out.sample("parking_view_shift_pixels", view_shift_px_);
  out.family("parking_view_adjusted_timestamp_seconds", "gauge",
             "When the spaces were last moved to follow the view, Unix time; 0 never.");
  out.sample("parking_view_adjusted_timestamp_seconds", last_adjusted_wall_s_);

  out.family("parking_build_info", "gauge", "The monitor's version.");
  // The value is a constant 1; the version is carried by the label.
  out.sample("parking_build_info", 1, label("version", parking_version()));
  out.family("process_start_time_seconds", "gauge", "When the monitor started, Unix time.");
  out.sample("process_start_time_seconds", start_s_);
  out.family("process_resident_memory_bytes", "gauge", "Resident memory.");
  out.sample("process_resident_memory_bytes", resident_bytes());
  out.family("process_cpu_seconds_total", "counter", "User and system CPU time.");
  out.sample("process_cpu_seconds_total", cpu_seconds());
  return out.take();
}
