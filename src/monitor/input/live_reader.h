// A live source read on a thread of its own: the newest picture kept (and
// handed over without a copy), a lost frame once a tick while the source
// gives none, reconnection (at once after a source that delivered a while,
// then with a pause that doubles up to a longest), and a read stuck in its
// library left behind on closing. Any link will do (see live_link.h), and
// the timings are the caller's, so that a test runs the loop in
// milliseconds.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "common/heartbeat.h"
#include "monitor/input/frame_source.h"
#include "monitor/input/live_link.h"

struct live_timings {
  double lost_tick_s = 1;                          // a lost source gives a lost frame this often
  double first_pause_s = 1, longest_pause_s = 30;  // between attempts to reconnect
  // How long closing waits for the reader before leaving it to end alone.
  std::chrono::milliseconds close_wait{300};
  // A call of the link's under way this long is hung: the heartbeat stops,
  // so that the service manager restarts the monitor.
  std::chrono::milliseconds hung_after{2 * link_open_timeout_ms};
};

struct live_reader_settings {
  std::string name;  // the source for people, without a password
  double rate = 2;   // frames a second, at most
  // A source that cannot be opened at start is retried as one lost, unless
  // it refused the sign-in.
  bool retry_at_start = true;
  heartbeat alive;
  live_timings timings;
};

// Waits for the first open (throws, naming the source and why, when it
// fails and is not to be retried) and reads from then on.
std::unique_ptr<frame_source> open_live_reader(const live_reader_settings& settings,
                                               live_link_factory links,
                                               const std::atomic<bool>& stop);
