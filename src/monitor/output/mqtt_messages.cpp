/*
 * Turns held states and space details into lists of topics and payloads, and leaves sending them
 * to the caller. counts() builds the part shared by the full and the changed state, and
 * known_states() or changed_states() puts the messages of single spaces in front of it.
 * discovery() describes entities to Home Assistant that read the very topics the other functions
 * fill, so a topic renamed in one place must be renamed in the other. Spaces are indexed from 0 in
 * the code and numbered from 1 in topics and JSON keys.
 */
#include "monitor/output/mqtt_messages.h"

#include <algorithm>

#include "monitor/output/json.h"
#include "monitor/output/space_fields.h"

namespace mqtt_messages {

namespace {

std::string state_object(const held_states& held, const std::string& time,
                         const std::vector<category_count>& by_category) {
  json_object spaces;
  for (int i = 0; i < held.size(); ++i) {
    const std::string key = std::to_string(i + 1);
    // A space without a held state is written as null, so the object has a key for every space of
    // the map.
    if (held.held(i)) {
      spaces.text(key.c_str(), state_name(*held.held(i)));
    } else {
      spaces.null(key.c_str());
    }
  }
  json_object state;
  state.text("time", time)
      .whole("free", held.count(space_state::free))
      .whole("occupied", held.count(space_state::occupied))
      .whole("unknown", held.count(space_state::unknown))
      .whole("total", held.size());
  // Without categories the key is left out altogether, not sent as an empty value.
  if (!by_category.empty()) state.json("categories", category_counts_json(by_category));
  return state.object("spaces", spaces).str();
}

// The counts, the counts per category and the state object: what every
// publication of a change ends with.
std::vector<message> counts(const std::string& prefix, const held_states& held,
                            const std::string& time, const std::vector<space_details>& details) {
  std::vector<message> out;
  out.push_back({prefix + "/free", std::to_string(held.count(space_state::free))});
  out.push_back({prefix + "/occupied", std::to_string(held.count(space_state::occupied))});
  out.push_back({prefix + "/unknown", std::to_string(held.count(space_state::unknown))});
  out.push_back({prefix + "/total", std::to_string(held.size())});
  const std::vector<category_count> by_category = count_by_category(details, held.all());
  for (const category_count& c : by_category) {
    const std::string topic = prefix + "/category/" + c.category;
    out.push_back({topic + "/free", std::to_string(c.counts.free)});
    out.push_back({topic + "/occupied", std::to_string(c.counts.occupied)});
    out.push_back({topic + "/unknown", std::to_string(c.counts.unknown)});
    out.push_back({topic + "/total", std::to_string(c.counts.total)});
  }
  // The state object comes after the single counts and repeats them with the time, so a reader of
  // this one topic gets a whole picture.
  out.push_back({prefix + "/state", state_object(held, time, by_category)});
  return out;
}

std::string space_topic(const std::string& prefix, int index) {
  return prefix + "/space/" + std::to_string(index + 1);
}

// Each known space's state, then `tail`.
std::vector<message> known_states(const std::string& prefix, const held_states& held,
                                  const std::vector<message>& tail) {
  std::vector<message> out;
  for (int i = 0; i < held.size(); ++i) {
    // A space without a held state gets no message at all, unlike in the state object, where it is
    // null.
    if (held.held(i)) out.push_back({space_topic(prefix, i), state_name(*held.held(i))});
  }
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// The changed spaces' states, then `tail`; nothing without a change.
std::vector<message> changed_states(const std::string& prefix,
                                    const std::vector<state_change>& changed,
                                    const std::vector<message>& tail) {
  std::vector<message> out;
  // This drops the tail as well: the counts go out only together with at least one changed space.
  if (changed.empty()) return out;
  for (const state_change& c : changed) {
    out.push_back({space_topic(prefix, c.space), state_name(c.state)});
  }
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

}  // namespace

// Gives the same list as the first half of after_frame(), for a caller that has no changes to
// report.
std::vector<message> full_state(const std::string& prefix, const held_states& held,
                                const std::string& time,
                                const std::vector<space_details>& details) {
  return known_states(prefix, held, counts(prefix, held, time, details));
}

std::vector<message> attributes(const std::string& prefix,
                                const std::vector<space_details>& details) {
  std::vector<message> out;
  for (std::size_t i = 0; i < details.size(); ++i) {
    // Skipping a space does not shift the others: if only the third has details, its topic is
    // still space/3/attributes. discovery() makes the same test before it names this topic.
    if (details[i].empty()) continue;
    json_object fields;
    add_space_details(fields, details[i], true);
    out.push_back({space_topic(prefix, static_cast<int>(i)) + "/attributes", fields.str()});
  }
  return out;
}

// Returns two lists: every known state with the counts, and the changed states with the same
// counts. The second is empty when nothing changed, while the first is built each time.
frame_messages after_frame(const std::string& prefix, const held_states& held,
                           const std::vector<state_change>& changed, const std::string& time,
                           const std::vector<space_details>& details) {
  // The counts once, for the state kept and for what is sent now.
  const std::vector<message> counted = counts(prefix, held, time, details);
  return {known_states(prefix, held, counted), changed_states(prefix, changed, counted)};
}

std::vector<message> changes(const std::string& prefix, const held_states& held,
                             const std::vector<state_change>& changed, const std::string& time,
                             const std::vector<space_details>& details) {
  // Builds both lists and keeps one, so a caller that needs both does better to call after_frame()
  // once.
  return after_frame(prefix, held, changed, time, details).sent;
}

std::vector<message> discovery(const std::string& ha_prefix, const std::string& prefix,
                               const std::string& lot_name, const std::string& camera,
                               const std::vector<space_details>& details) {
  // What names the device and its entities: the lot, or the lot's camera.
  const std::string lot = camera.empty() ? lot_name : lot_name + "_" + camera;
  // The same device object goes into each entity, and its identifier is what makes Home Assistant
  // group them as one device.
  const json_object device =
      json_object()
          .json("identifiers", "[" + json_text("parking_" + lot) + "]")
          .text("name", "Parking lot " + lot_name + (camera.empty() ? "" : ", camera " + camera))
          .text("model", "parking_monitor")
          .text("manufacturer", "parking_occupancy")
          .text("suggested_area", "Parking lot " + lot_name);
  // What every entity of the lot shares: whether the monitor is online, and
  // the device it belongs to.
  const auto finish = [&](json_object& entity) {
    // Appends the shared fields to the entity itself, so it must be called once per entity, after
    // the entity's own fields.
    return entity.text("availability_topic", prefix + "/status")
        .text("payload_available", "online")
        .text("payload_not_available", "offline")
        .object("device", device)
        .str();
  };
  std::vector<message> out;
  for (int n = 1; n <= static_cast<int>(details.size()); ++n) {
    const space_details& space = details[n - 1];
    const std::string id = "parking_" + lot + "_space_" + std::to_string(n);
    json_object entity;
    entity.text("name", space.name.empty() ? "Space " + std::to_string(n) : "Space " + space.name)
        .text("unique_id", id)
        // The entity id Home Assistant gives it, domain included; the
        // older object_id is gone since Home Assistant 2026.4.
        .text("default_entity_id", "binary_sensor." + id)
        .text("state_topic", prefix + "/space/" + std::to_string(n))
        .text("device_class", "occupancy")
        .text("payload_on", "occupied")
        .text("payload_off", "free")
        // Home Assistant shows a binary sensor as unknown on "None".
        .text("value_template", "{{ 'None' if value == 'unknown' else value }}");
    if (!space.empty()) {
      // Named only for a space with details, since attributes() publishes nothing for the others.
      entity.text("json_attributes_topic", space_topic(prefix, n - 1) + "/attributes");
    }
    // A space kept for someone shows as such on a dashboard.
    if (space.has("disabled")) {
      // Tested first, so a space that is both disabled and electric shows the wheelchair.
      entity.text("icon", "mdi:wheelchair-accessible");
    } else if (space.has("electric")) {
      entity.text("icon", "mdi:ev-station");
    }
    out.push_back(
        {ha_prefix + "/binary_sensor/parking_" + lot + "/space_" + std::to_string(n) + "/config",
         finish(entity)});
  }
  // The lot's own sensor reads the plain count on the free topic, so it needs no template. Its id
  // is also the stem of the category sensors' ids below.
  const std::string id = "parking_" + lot + "_free";
  json_object entity;
  entity.text("name", "Free spaces")
      .text("unique_id", id)
      .text("default_entity_id", "sensor." + id)
      .text("state_topic", prefix + "/free")
      .text("unit_of_measurement", "spaces")
      .text("state_class", "measurement");
  out.push_back({ha_prefix + "/sensor/parking_" + lot + "/free/config", finish(entity)});
  for (const std::string& category : categories_of(details)) {
    // For lot "A" and category "electric" this is parking_A_free_electric, and the sensor reads
    // category/electric/free, which counts() fills.
    const std::string category_id = id + "_" + category;
    json_object sensor;
    std::string words = category;
    // Only the displayed name loses its underscores: "short_stay" is shown as "Free short stay
    // spaces", while ids and topics keep the category as written and so still match what counts()
    // publishes.
    std::replace(words.begin(), words.end(), '_', ' ');
    sensor.text("name", "Free " + words + " spaces")
        .text("unique_id", category_id)
        .text("default_entity_id", "sensor." + category_id)
        .text("state_topic", prefix + "/category/" + category + "/free")
        .text("unit_of_measurement", "spaces")
        .text("state_class", "measurement");
    out.push_back(
        {ha_prefix + "/sensor/parking_" + lot + "/free_" + category + "/config", finish(sensor)});
  }
  return out;
}

}  // namespace mqtt_messages
