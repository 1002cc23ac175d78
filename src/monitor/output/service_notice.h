// Telling the service manager how the monitor is (systemd's notification
// protocol, sd_notify): ready once the source delivers and every output is
// open, a one-line status with the free count, and watchdog pings that say
// the loop is alive: from each frame and from every wait of the loop (a
// camera polled every few minutes is not a hang), never from a loop stuck
// in an output or a decoder, so that such a monitor is restarted. Silent
// when no service manager listens (NOTIFY_SOCKET unset).
#pragma once

#include <chrono>

#include "common/heartbeat.h"
#include "monitor/state/hold.h"

class service_notice {
 public:
  service_notice();
  service_notice(const service_notice&) = delete;
  service_notice& operator=(const service_notice&) = delete;

  // After each frame (or lost-source tick) was published.
  void frame_done(const held_states& held, const char* condition);
  // For the loop's waits to call; pings when one is due. Empty when the
  // service manager watches nothing.
  heartbeat while_waiting();
  // Said once, at a clean stop.
  void stopping();

 private:
  // A ping when one is due; returns whether it is.
  bool ping_due(std::chrono::steady_clock::time_point now) const;

  bool ready_ = false;
  // What the last status said; `condition` names come from one table.
  int free_ = -1, unknown_ = -1;
  const char* condition_ = nullptr;
  bool watchdog_ = false;
  std::chrono::steady_clock::duration ping_every_{};
  std::chrono::steady_clock::time_point last_ping_{};
};
