// Telling the service manager how the monitor is (systemd's notification
// protocol, sd_notify): ready once the source delivers and every output is
// open, a watchdog ping from the frame loop, so a monitor whose loop hangs
// is restarted, and a one-line status with the free count. Silent when no
// service manager listens (NOTIFY_SOCKET unset).
#pragma once

#include <chrono>

#include "monitor/state/hold.h"

class service_notice {
 public:
  service_notice();
  // After each frame (or lost-source tick) was published.
  void frame_done(const held_states& held, const char* condition);
  // Said once, at a clean stop.
  void stopping();

 private:
  bool ready_ = false;
  // What the last status said; `condition` names come from one table.
  int free_ = -1, unknown_ = -1;
  const char* condition_ = nullptr;
  bool watchdog_ = false;
  std::chrono::steady_clock::duration ping_every_{};
  std::chrono::steady_clock::time_point last_ping_{};
};
