#include "monitor/output/service_notice.h"

#include <systemd/sd-daemon.h>

#include <string>

service_notice::service_notice() {
  std::uint64_t usec = 0;
  watchdog_ = sd_watchdog_enabled(0, &usec) > 0;
  // Twice per watchdog period, as the service manager asks.
  if (watchdog_) ping_every_ = std::chrono::microseconds(usec / 2);
}

void service_notice::frame_done(const held_states& held, const char* condition) {
  const auto now = std::chrono::steady_clock::now();
  const bool ping = watchdog_ && now - last_ping_ >= ping_every_;
  std::string status = std::to_string(held.count(space_state::free)) + " of " +
                       std::to_string(held.size()) + " spaces free";
  if (held.count(space_state::unknown) > 0) {
    status +=
        ", " + std::to_string(held.count(space_state::unknown)) + " unknown (" + condition + ")";
  }
  if (ready_ && !ping && status == status_) return;
  std::string state = ready_ ? "" : "READY=1\n";
  if (ping) state += "WATCHDOG=1\n";
  sd_notify(0, (state + "STATUS=" + status).c_str());
  ready_ = true;
  status_ = status;
  if (ping) last_ping_ = now;
}

void service_notice::stopping() { sd_notify(0, "STOPPING=1"); }
