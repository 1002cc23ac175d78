#include "monitor/output/service_notice.h"

#include <systemd/sd-daemon.h>

#include <string>

using steady = std::chrono::steady_clock;

service_notice::service_notice() {
  std::uint64_t usec = 0;
  watchdog_ = sd_watchdog_enabled(0, &usec) > 0;
  // Twice per watchdog period, as the service manager asks, with some to
  // spare for a wait that wakes late on a busy machine.
  if (watchdog_) ping_every_ = std::chrono::microseconds(usec * 40 / 100);
}

bool service_notice::ping_due(steady::time_point now) const {
  return watchdog_ && now - last_ping_ >= ping_every_;
}

void service_notice::frame_done(const held_states& held, const char* condition) {
  const auto now = steady::now();
  const bool ping = ping_due(now);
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

heartbeat service_notice::while_waiting() {
  if (!watchdog_) return {};
  // A wait wakes at a tenth of the ping's period, so a ping is never
  // later than that.
  return {[this] {
            const auto now = steady::now();
            if (!ping_due(now)) return;
            sd_notify(0, "WATCHDOG=1");
            last_ping_ = now;
          },
          ping_every_ / 10};
}

void service_notice::stopping() { sd_notify(0, "STOPPING=1"); }
