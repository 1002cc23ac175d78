// What the status page and the HTTP API show, kept up to date by the frame
// loop and read by the server's threads. The loop only copies a frame's
// changes in under a short lock; the answers are built on the server's side.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

#include "monitor/input/conditions.h"
#include "monitor/output/city_models.h"
#include "monitor/output/json.h"
#include "monitor/state/dwell.h"
#include "monitor/state/hold.h"
#include "monitor/state/recent_use.h"
#include "parking/space_details.h"

// Whether `since` is an event number or an ISO time in UTC as the events
// write it, whole or cut short ("2026-12-16", "2026-12-16T10:00Z").
bool since_accepted(const std::string& since);

class status_board {
 public:
  using steady = std::chrono::steady_clock;
  using clock_function = std::function<steady::time_point()>;

  // `most_events`: how many recent events are kept for /api/events;
  // `history_s`: how far back, on the source's clock, the free count goes;
  // `now`: the wall clock that health and the picture's pace go by.
  // `details`: what each space is (name, categories, position), one per space.
  status_board(std::vector<space_details> details, std::size_t most_events = 2000,
               double history_s = 6 * 3600, clock_function now = steady::now);
  // A lot of `spaces` plain spaces.
  explicit status_board(int spaces, std::size_t most_events = 2000, double history_s = 6 * 3600,
                        clock_function now = steady::now)
      : status_board(std::vector<space_details>(spaces), most_events, history_s, std::move(now)) {}

  // From the frame loop, after each frame (or lost-source tick).
  // `notes`: one per change, as the dwell log made them.
  void frame(const frame_stamp& stamp, const std::vector<state_change>& changes,
             const std::vector<dwell_note>& notes, const held_states& held, untrusted condition);
  // A map saved while running: what each space now is, and the state and
  // since of each (as held_states::remapped and dwell_log::since left them).
  void remap(std::vector<space_details> details, const held_states& held,
             std::vector<std::string> since);
  // How well the camera sees each space (space_sight's unsure shares).
  void sight(std::vector<std::optional<double>> unsure_shares);
  // Where the last usage report is, for the page to link to; "" for none.
  void report_link(std::string link);
  // An event line and its time (for /api/events?since=TIME).
  void event(const std::string& time, const std::string& line);
  // The annotated frame; taken when the page may want a newer one. The
  // picture is kept as it is, not copied: the caller must not draw on it.
  bool wants_picture() const;
  void picture(const cv::Mat& annotated);

  // For the server.
  std::string state_json() const;
  lot_reading reading() const;
  // The events after `since`: an event number (from 1) or an ISO time, as
  // since_accepted takes them; "" for every event kept.
  std::string events_json(const std::string& since) const;
  std::string history_json() const;
  // The latest annotated frame as JPEG, encoded once per frame asked for.
  std::optional<std::vector<unsigned char>> snapshot_jpeg();
  // Frames arrive, from a source that is not lost.
  bool healthy() const;

  // Frames older than this (wall clock) and the monitor counts as stalled.
  static constexpr double stale_s = 15;

 private:
  clock_function now_;
  std::vector<space_details> details_;
  mutable std::mutex mutex_;
  std::vector<std::optional<space_state>> state_;  // none before a first state
  std::vector<std::string> since_;
  std::vector<std::optional<double>> unsure_;  // none until the loop tells
  recent_use recent_;
  std::string report_link_;
  frame_stamp last_{"", -1, std::nullopt};
  int free_ = 0, occupied_ = 0, unknown_ = 0;
  untrusted condition_ = untrusted::none;
  std::optional<steady::time_point> last_frame_;

  struct numbered_event {
    long number;
    std::string time;
    std::string line;
  };
  std::deque<numbered_event> events_;
  long next_event_ = 1;
  std::size_t most_events_;

  struct sample {
    double clock_s;
    std::string time;
    int free, occupied, unknown;
  };
  std::deque<sample> history_;
  double history_s_;

  cv::Mat picture_;
  steady::time_point picture_at_{};
  long picture_number_ = 0;
  long encoded_number_ = -1;
  std::vector<unsigned char> encoded_;
};
