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
  const int free = held.count(space_state::free), unknown = held.count(space_state::unknown);
  const bool news = !ready_ || free != free_ || unknown != unknown_ || condition != condition_;
  if (!ping && !news) return;
  std::string state = ready_ ? "" : "READY=1\n";
  if (ping) state += "WATCHDOG=1\n";
  state += "STATUS=" + std::to_string(free) + " of " + std::to_string(held.size()) + " spaces free";
  if (unknown > 0) state += ", " + std::to_string(unknown) + " unknown (" + condition + ")";
  sd_notify(0, state.c_str());
  ready_ = true;
  free_ = free;
  unknown_ = unknown;
  condition_ = condition;
  if (ping) last_ping_ = now;
}

void service_notice::stopping() { sd_notify(0, "STOPPING=1"); }
