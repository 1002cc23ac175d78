// The monitor's figures for Prometheus: counters and gauges kept as frames
// go by (never a history, so nothing grows with the run), written in
// Prometheus' text format when a scrape asks, from the server's threads.
#pragma once

#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "monitor/input/conditions.h"
#include "monitor/state/hold.h"
#include "parking/space_details.h"

struct metrics_frame {
  bool lost = false;         // a tick of a source that gave no picture
  double clock_s = 0;        // the source's clock
  double compute_s = 0;      // checking and reading this frame
  long source_read = 0;      // frames the source has taken so far
  double view_shift_px = 0;  // the view check's last finding: the farthest a corner moved
};

class monitor_metrics {
 public:
  // `lot` and `camera` label every series ("" camera for a lot's only one).
  monitor_metrics(std::vector<space_details> details, std::string lot, std::string camera);

  // After each frame, with its changes of held state and the condition in
  // force: a frame costs what changed, not a copy of every space.
  void frame(const metrics_frame& frame, const std::vector<state_change>& changes,
             untrusted active);
  // Every event line written, by its kind ("change", "overstay", ...).
  void event(const std::string& kind);
  // An event line or a state row the disk refused (full, a size limit,
  // read-only).
  void record_refused();
  // A map saved while running.
  void remap(std::vector<space_details> details, const held_states& held);

  // The exposition, as GET /metrics answers it.
  std::string text() const;

  // The compute histogram's upper bounds, seconds.
  static constexpr std::array<double, 10> compute_buckets_s = {0.001, 0.002, 0.005, 0.01, 0.02,
                                                               0.05,  0.1,   0.2,   0.5,  1};

 private:
  mutable std::mutex mutex_;
  std::string labels_;  // lot="...",camera="..."
  std::vector<space_details> details_;
  std::vector<std::string> categories_;
  std::vector<std::optional<space_state>> states_;
  untrusted active_ = untrusted::none;
  double start_s_;

  long frames_lost_ = 0, frames_classified_ = 0, frames_untrusted_ = 0, source_read_ = 0;
  long records_refused_ = 0;
  std::array<long, compute_buckets_s.size() + 1> compute_counts_{};
  double compute_sum_s_ = 0;
  // Seconds of the source's clock spent under each condition.
  std::array<double, 7> unseen_s_{};
  std::optional<double> last_clock_s_;
  double last_frame_wall_s_ = 0;
  double view_shift_px_ = 0;
  double last_adjusted_wall_s_ = 0;
  std::vector<std::pair<std::string, long>> events_;  // by kind, in the order first met
};

// A label's value in the text format: backslash, quote and newline escaped.
std::string metric_label_value(const std::string& value);
