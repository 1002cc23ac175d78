// Publishing the lot's held states to an MQTT broker (libmosquitto), with
// Home Assistant discovery, sign-in and TLS. The network runs on the
// library's own thread: the frame loop only queues messages and never
// waits on the broker; on every (re)connection the whole state is sent again.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "monitor/output/mqtt_messages.h"
#include "monitor/output/output_options.h"

class mqtt_publisher {
 public:
  // Connects. A refused sign-in or a broker certificate that does not verify
  // throws, naming the broker and the reason; a broker that cannot be
  // reached is said once on stderr and tried again in the background. The
  // wait for the broker's first answer ends early when `stop` is set.
  mqtt_publisher(const mqtt_options& options, const std::vector<space_details>& details,
                 const std::atomic<bool>& stop);
  // Publishes "offline" and disconnects cleanly.
  ~mqtt_publisher();
  mqtt_publisher(const mqtt_publisher&) = delete;
  mqtt_publisher& operator=(const mqtt_publisher&) = delete;

  // Says "online" and publishes the discovery configs, now and on every
  // reconnection: called once everything else that could fail at start
  // has been opened, so a monitor that fails at start never said it was up.
  void go_online();

  // The held states after a classified frame and that frame's changes.
  void publish(const held_states& held, const std::vector<state_change>& changed,
               const std::string& time);

  // A map saved while running: the new spaces' discovery configs,
  // attributes and states; the retained messages of spaces that are gone
  // are cleared, so no one sees a space that is no longer watched.
  void remap(const std::vector<space_details>& details, const held_states& held,
             const std::string& time);

  struct connection;

 private:
  std::unique_ptr<connection> connection_;
};
