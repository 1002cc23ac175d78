// Telling the service manager how the monitor is (systemd's notification
// protocol, sd_notify): ready once the source delivers and every output is
// open, a one-line status with the free count, and watchdog pings that say
// the loop is alive: from each frame and from every wait of the loop (a
// camera polled every few minutes is not a hang), never from a loop stuck
// in an output or a decoder, so that such a monitor is restarted. Silent
// when no service manager listens (NOTIFY_SOCKET unset).
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/heartbeat.h"
#include "monitor/state/hold.h"

// Several cameras in one service: ready once every camera is, one status
// line naming each, and a watchdog ping only once every camera still
// running has shown life since the last, so that one camera stuck gets
// the service restarted as a camera of its own would.
class service_group {
 public:
  using clock = std::chrono::steady_clock;
  // `send` takes what sd_notify takes; `ping_every` zero when the service
  // manager watches nothing.
  service_group(std::vector<std::string> cameras, std::function<void(const std::string&)> send,
                clock::duration ping_every);
  // For the service manager of this process.
  explicit service_group(std::vector<std::string> cameras);

  // Camera `index` is alive at `now`; with a status, it has published a
  // frame (its first makes it ready), and this is what it says.
  void report(int index, const std::string* status, clock::time_point now);
  // The camera's run is over: it no longer holds up readiness or pings.
  void ended(int index);
  // Said once, when the whole process begins to stop.
  void stopping();

  bool watched() const { return ping_every_ > clock::duration::zero(); }
  clock::duration ping_every() const { return ping_every_; }

 private:
  struct camera {
    std::string name;
    std::string status = "starting";
    bool ready = false, ended = false;
    clock::time_point alive{};
  };
  std::mutex mutex_;
  std::vector<camera> cameras_;
  std::function<void(const std::string&)> send_;
  clock::duration ping_every_;
  bool ready_sent_ = false, stopping_sent_ = false;
  clock::time_point last_ping_{};
};

class service_notice {
 public:
  // Alone, or as camera `camera` of a group, which then speaks for it.
  service_notice();
  service_notice(service_group& group, int camera);
  service_notice(const service_notice&) = delete;
  service_notice& operator=(const service_notice&) = delete;

  // After each frame (or lost-source tick) was published; `not_written`:
  // the records the files refused since the start (a full disk), said in
  // the status while there are any.
  void frame_done(const held_states& held, const char* condition, long not_written = 0);
  // For the loop's waits to call; pings when one is due. Empty when the
  // service manager watches nothing.
  heartbeat while_waiting();
  // Said once, at a clean stop.
  void stopping();

 private:
  // A ping when one is due; returns whether it is.
  bool ping_due(std::chrono::steady_clock::time_point now) const;

  service_group* group_ = nullptr;
  int camera_ = 0;
  bool ready_ = false;
  // What the last status said; `condition` names come from one table.
  int free_ = -1, unknown_ = -1;
  long not_written_ = 0;
  const char* condition_ = nullptr;
  std::chrono::steady_clock::duration ping_every_{};  // zero unwatched
  std::chrono::steady_clock::time_point last_ping_{};
};
