/*
 * Tells systemd through sd_notify that the monitor is ready, alive, stopping, and how its spaces
 * stand. A notice on its own sends for itself; notices sharing a group report to it, and the group
 * merges them into one state under its mutex. Frames speak through frame_done, long waits through
 * the heartbeat of while_waiting.
 */
#include "monitor/output/service_notice.h"

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <string>
#include <utility>

using steady = std::chrono::steady_clock;

namespace {

// Twice per watchdog period, as the service manager asks, with some to
// spare for a wait that wakes late on a busy machine; zero unwatched.
steady::duration watchdog_ping_every() {
  std::uint64_t usec = 0;
  if (sd_watchdog_enabled(0, &usec) <= 0) return steady::duration::zero();
  // A watchdog of 30 s gives a ping every 12 s.
  return std::chrono::microseconds(usec * 40 / 100);
}

}  // namespace

service_group::service_group(std::vector<std::string> cameras,
                             std::function<void(const std::string&)> send,
                             clock::duration ping_every)
    : send_(std::move(send)), ping_every_(ping_every) {
  for (std::string& name : cameras) cameras_.push_back({std::move(name)});
}

service_group::service_group(std::vector<std::string> cameras)
    : service_group(
          std::move(cameras), [](const std::string& state) { sd_notify(0, state.c_str()); },
          watchdog_ping_every()) {}

void service_group::report(int index, const std::string* status, clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  camera& c = cameras_.at(static_cast<std::size_t>(index));
  c.alive = now;
  // A null status is only a sign of life: it renews alive but neither makes the camera ready nor
  // changes its text.
  const bool news = status && (!c.ready || *status != c.status);
  if (status) {
    c.ready = true;
    c.status = *status;
  }
  std::string state;
  if (!ready_sent_ && std::all_of(cameras_.begin(), cameras_.end(),
                                  [](const camera& k) { return k.ready || k.ended; })) {
    state += "READY=1\n";
    ready_sent_ = true;
  }
  // One silent camera holds back the ping for all, so the watchdog notices it. With pings at 12 s
  // and 24 s, a camera last heard at 5 s passes the first and blocks the second.
  if (watched() && now - last_ping_ >= ping_every_ &&
      std::all_of(cameras_.begin(), cameras_.end(),
                  [this](const camera& k) { return k.ended || k.alive > last_ping_; })) {
    state += "WATCHDOG=1\n";
    last_ping_ = now;
  }
  // A service has one status text and a new one replaces it, so every camera is listed even when
  // one changed.
  if (news) {
    state += "STATUS=";
    for (std::size_t i = 0; i < cameras_.size(); ++i) {
      state += (i ? "; " : "") + cameras_[i].name + ": " + cameras_[i].status;
    }
  }
  if (state.empty()) return;
  if (state.back() == '\n') state.pop_back();
  send_(state);
}

// An ended camera no longer holds back READY or the pings; its last text stays in the status.
void service_group::ended(int index) {
  std::lock_guard<std::mutex> lock(mutex_);
  cameras_.at(static_cast<std::size_t>(index)).ended = true;
}

void service_group::stopping() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_sent_) return;
  stopping_sent_ = true;
  send_("STOPPING=1");
}

service_notice::service_notice() : ping_every_(watchdog_ping_every()) {}

// The group pings only once every camera has spoken since its last ping:
// each speaks twice as often, so that its pings stay as timely.
service_notice::service_notice(service_group& group, int camera)
    : group_(&group), camera_(camera), ping_every_(group.ping_every() / 2) {}

bool service_notice::ping_due(steady::time_point now) const {
  return ping_every_ > steady::duration::zero() && now - last_ping_ >= ping_every_;
}

void service_notice::frame_done(const held_states& held, const char* condition, long not_written) {
  const auto now = steady::now();
  const bool ping = ping_due(now);
  const int free = held.count(space_state::free), unknown = held.count(space_state::unknown);
  const bool news = !ready_ || free != free_ || unknown != unknown_ || condition != condition_ ||
                    not_written != not_written_;
  // Frames that change nothing send nothing until a ping is due.
  if (!ping && !news) return;
  std::string status = std::to_string(free) + " of " + std::to_string(held.size()) + " spaces free";
  if (unknown > 0) status += ", " + std::to_string(unknown) + " unknown (" + condition + ")";
  if (not_written > 0) {
    status += "; " + std::to_string(not_written) +
              " records not written to the files since the start (see the journal)";
  }
  if (group_) {
    group_->report(camera_, news ? &status : nullptr, now);
  } else {
    std::string state = ready_ ? "" : "READY=1\n";
    if (ping) state += "WATCHDOG=1\n";
    sd_notify(0, (state + "STATUS=" + status).c_str());
  }
  ready_ = true;
  free_ = free;
  unknown_ = unknown;
  condition_ = condition;
  not_written_ = not_written;
  // News alone carries no WATCHDOG=1, so it must not put off the next ping.
  if (ping) last_ping_ = now;
}

// The heartbeat captures this, so the notice must outlive it. With a ping period of 12 s the wait
// wakes every 1.2 s, and a ping goes out after about 13.2 s at the latest.
heartbeat service_notice::while_waiting() {
  if (ping_every_ == steady::duration::zero()) return {};
  // A wait wakes at a tenth of the ping's period, so a ping is never
  // later than that.
  return {[this] {
            const auto now = steady::now();
            if (!ping_due(now)) return;
            if (group_) {
              group_->report(camera_, nullptr, now);
            } else {
              sd_notify(0, "WATCHDOG=1");
            }
            last_ping_ = now;
          },
          ping_every_ / 10};
}

void service_notice::stopping() {
  // One camera ending does not stop the service, so the group only stops waiting for it.
  if (group_) {
    group_->ended(camera_);
  } else {
    sd_notify(0, "STOPPING=1");
  }
}
