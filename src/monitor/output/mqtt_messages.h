// The MQTT topics and payloads of the lot's states and Home Assistant
// discovery, apart from the network, so that they can be checked.
#pragma once

#include <string>
#include <vector>

#include "monitor/state/hold.h"
#include "parking/space_details.h"

namespace mqtt_messages {

struct message {
  std::string topic;
  std::string payload;
};

// Every retained message that describes the lot now: each known space's
// state, the counts, the counts per category and the state object.
std::vector<message> full_state(const std::string& prefix, const held_states& held,
                                const std::string& time,
                                const std::vector<space_details>& details = {});

// What does not change while the monitor runs: the attributes of each
// space that has details (name, categories, limit, position), retained.
std::vector<message> attributes(const std::string& prefix,
                                const std::vector<space_details>& details);

// A frame's messages: `retained`, the whole state kept for a
// reconnection (as full_state), and `sent`, what its changes publish now:
// the changed spaces, the counts and the state object; nothing when there
// is no change.
struct frame_messages {
  std::vector<message> retained, sent;
};
frame_messages after_frame(const std::string& prefix, const held_states& held,
                           const std::vector<state_change>& changed, const std::string& time,
                           const std::vector<space_details>& details = {});

// after_frame's `sent` alone.
std::vector<message> changes(const std::string& prefix, const held_states& held,
                             const std::vector<state_change>& changed, const std::string& time,
                             const std::vector<space_details>& details = {});

// Home Assistant discovery configs: a binary_sensor per space (named and
// with its details as attributes where it has them), a sensor of the free
// count and one of the free spaces of each category, grouped as one device
// per camera (`camera` "" for a lot's only one), each device in the lot's
// area.
std::vector<message> discovery(const std::string& ha_prefix, const std::string& prefix,
                               const std::string& lot, const std::string& camera,
                               const std::vector<space_details>& details);

}  // namespace mqtt_messages
