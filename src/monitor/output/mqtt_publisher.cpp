#include "monitor/output/mqtt_publisher.h"

#include <mosquitto.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <stdexcept>

#include "common/log_line.h"
#include "common/secret_file.h"
#include "monitor/output/json.h"
#include "monitor/output/space_fields.h"

namespace mqtt_messages {

namespace {

std::string state_object(const held_states& held, const std::string& time,
                         const std::vector<category_count>& by_category) {
  json_object spaces;
  for (int i = 0; i < held.size(); ++i) {
    const std::string key = std::to_string(i + 1);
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
  if (changed.empty()) return out;
  for (const state_change& c : changed) {
    out.push_back({space_topic(prefix, c.space), state_name(c.state)});
  }
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

}  // namespace

std::vector<message> full_state(const std::string& prefix, const held_states& held,
                                const std::string& time,
                                const std::vector<space_details>& details) {
  return known_states(prefix, held, counts(prefix, held, time, details));
}

std::vector<message> attributes(const std::string& prefix,
                                const std::vector<space_details>& details) {
  std::vector<message> out;
  for (std::size_t i = 0; i < details.size(); ++i) {
    if (details[i].empty()) continue;
    json_object fields;
    add_space_details(fields, details[i], true);
    out.push_back({space_topic(prefix, static_cast<int>(i)) + "/attributes", fields.str()});
  }
  return out;
}

std::vector<message> changes(const std::string& prefix, const held_states& held,
                             const std::vector<state_change>& changed, const std::string& time,
                             const std::vector<space_details>& details) {
  if (changed.empty()) return {};
  return changed_states(prefix, changed, counts(prefix, held, time, details));
}

std::vector<message> discovery(const std::string& ha_prefix, const std::string& prefix,
                               const std::string& lot_name, const std::string& camera,
                               const std::vector<space_details>& details) {
  // What names the device and its entities: the lot, or the lot's camera.
  const std::string lot = camera.empty() ? lot_name : lot_name + "_" + camera;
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
      entity.text("json_attributes_topic", space_topic(prefix, n - 1) + "/attributes");
    }
    // A space kept for someone shows as such on a dashboard.
    if (space.has("disabled")) {
      entity.text("icon", "mdi:wheelchair-accessible");
    } else if (space.has("electric")) {
      entity.text("icon", "mdi:ev-station");
    }
    out.push_back(
        {ha_prefix + "/binary_sensor/parking_" + lot + "/space_" + std::to_string(n) + "/config",
         finish(entity)});
  }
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
    const std::string category_id = id + "_" + category;
    json_object sensor;
    std::string words = category;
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

namespace {

bool readable_file(const std::string& path) { return std::ifstream(path).good(); }

// A lot's or camera's name goes into topics and ids as it is.
void check_plain_name(const char* option, const std::string& name) {
  if (name.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                             "0123456789_-") != std::string::npos) {
    throw std::invalid_argument(std::string(option) + " \"" + name +
                                "\": use letters, digits, \"_\" and \"-\" only");
  }
}

}  // namespace

void check_mqtt_options(mqtt_options& o) {
  const bool any_other = !o.user.empty() || !o.password_file.empty() || !o.cafile.empty() ||
                         !o.cert.empty() || !o.key.empty() || o.ha_prefix;
  if (o.host.empty()) {
    if (any_other) throw std::invalid_argument("the MQTT options need --mqtt HOST[:PORT]");
    return;
  }
  check_plain_name("--lot", o.lot);
  if (!o.camera.empty()) check_plain_name("--camera", o.camera);
  if (o.prefix.empty()) {
    o.prefix = "parking/" + o.lot + (o.camera.empty() ? "" : "/camera/" + o.camera);
  }
  for (const std::string* topic : {&o.prefix, o.ha_prefix ? &*o.ha_prefix : &o.prefix}) {
    if (topic->empty() || topic->find_first_of("+#") != std::string::npos ||
        topic->front() == '/' || topic->back() == '/') {
      throw std::invalid_argument("topic prefix \"" + *topic +
                                  "\": not empty, no \"+\" or \"#\", no \"/\" at either end");
    }
  }
  if (!o.password_file.empty() && o.user.empty()) {
    throw std::invalid_argument("--mqtt-password-file needs --mqtt-user");
  }
  if (o.cert.empty() != o.key.empty()) {
    throw std::invalid_argument("--mqtt-cert and --mqtt-key go together");
  }
  if (!o.cert.empty() && o.cafile.empty()) {
    throw std::invalid_argument("--mqtt-cert needs --mqtt-cafile (client certificates need TLS)");
  }
  for (const auto& [option, file] :
       {std::pair<const char*, const std::string*>{"--mqtt-cafile", &o.cafile},
        {"--mqtt-cert", &o.cert},
        {"--mqtt-key", &o.key}}) {
    if (!file->empty() && !readable_file(*file)) {
      throw std::invalid_argument(std::string("cannot read ") + option + " \"" + *file + "\"");
    }
  }
  if (o.port == 0) o.port = o.cafile.empty() ? 1883 : 8883;
}

struct mqtt_publisher::connection {
  mqtt_options options;
  std::string broker;  // "host:port", for messages
  mosquitto* client = nullptr;
  std::vector<mqtt_messages::message> discovery;
  std::vector<space_details> details;
  std::vector<mqtt_messages::message> described;  // each space's attributes

  std::mutex mutex;
  std::condition_variable answered;
  std::vector<mqtt_messages::message> latest;  // the full state, for a reconnection
  bool connected = false;
  bool online = false;  // every other output is open: "online" may be said
  bool closing = false;
  bool starting = true;   // the first connection, which decides whether to go on
  bool lost = false;      // said on stderr, not yet back
  int refused = 0;        // the broker's refusal of the sign-in, if any
  int start_failure = 0;  // why the first connection ended, if it did
  int offline_mid = -1;
  bool offline_sent = false;
  std::string last_error;  // the library's last error log line

  void send(const mqtt_messages::message& m) {
    mosquitto_publish(client, nullptr, m.topic.c_str(), static_cast<int>(m.payload.size()),
                      m.payload.data(), 1, true);
  }

  // "online", the discovery configs and the whole state, retained.
  void announce() {
    send({options.prefix + "/status", "online"});
    for (const auto& m : discovery) send(m);
    for (const auto& m : described) send(m);
    for (const auto& m : latest) send(m);
  }

  // On the library's thread.
  void on_connect(int rc) {
    std::lock_guard<std::mutex> lock(mutex);
    if (rc != 0) {
      if (!starting && !lost) {
        log_line(log_level::warning, "warning: the MQTT broker " + broker +
                                         " refused the sign-in (" + mosquitto_connack_string(rc) +
                                         "); trying again with a growing pause");
        lost = true;
      }
      refused = rc;
      answered.notify_all();
      return;
    }
    connected = true;
    if (online) announce();
    if (lost) log_line(log_level::info, "MQTT broker " + broker + " is back");
    lost = false;
    answered.notify_all();
  }

  void on_disconnect(int rc) {
    std::lock_guard<std::mutex> lock(mutex);
    connected = false;
    if (starting) {
      // The constructor says what went wrong with the first connection.
      start_failure = rc != 0 ? rc : MOSQ_ERR_CONN_LOST;
    } else if (rc != 0 && !closing && !lost) {
      log_line(log_level::warning, "warning: lost the MQTT broker " + broker + " (" +
                                       mosquitto_strerror(rc) +
                                       "); classifying on, reconnecting with a growing pause");
      lost = true;
    }
    answered.notify_all();
  }

  void on_publish(int mid) {
    std::lock_guard<std::mutex> lock(mutex);
    if (mid == offline_mid) {
      offline_sent = true;
      answered.notify_all();
    }
  }

  // A TLS handshake that fails on the network thread during the first
  // connection shows only here.
  void on_log(int level, const char* text) {
    if ((level & MOSQ_LOG_ERR) == 0) return;
    std::lock_guard<std::mutex> lock(mutex);
    last_error = text;
    if (starting && last_error.find("OpenSSL") != std::string::npos) {
      start_failure = MOSQ_ERR_TLS;
      answered.notify_all();
    }
  }
};

namespace {

mqtt_publisher::connection& of(void* object) {
  return *static_cast<mqtt_publisher::connection*>(object);
}

void library_init() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

}  // namespace

mqtt_publisher::mqtt_publisher(const mqtt_options& options,
                               const std::vector<space_details>& details,
                               const std::atomic<bool>& stop)
    : connection_(std::make_unique<connection>()) {
  library_init();
  connection& c = *connection_;
  c.options = options;
  c.details = details;
  c.described = mqtt_messages::attributes(options.prefix, details);
  c.broker = options.host + ":" + std::to_string(options.port);
  if (options.ha_prefix) {
    c.discovery = mqtt_messages::discovery(*options.ha_prefix, options.prefix, options.lot,
                                           options.camera, details);
  }
  const std::string id = "parking_monitor-" + options.lot + "-" + std::to_string(getpid());
  c.client = mosquitto_new(id.c_str(), true, &c);
  if (!c.client) throw std::runtime_error("cannot make an MQTT client");

  const auto fail = [&](const std::string& what) {
    mosquitto_destroy(c.client);
    c.client = nullptr;
    throw std::runtime_error("MQTT broker " + c.broker + ": " + what);
  };
  if (!options.user.empty() && options.password_file.empty()) {
    log_line(log_level::warning, "warning: --mqtt-user " + options.user +
                                     " without --mqtt-password-file signs in with no password");
  }
  if (!options.user.empty()) {
    const std::string password =
        options.password_file.empty()
            ? ""
            : read_secret_file(options.password_file, "--mqtt-password-file");
    mosquitto_username_pw_set(c.client, options.user.c_str(),
                              password.empty() ? nullptr : password.c_str());
  }
  if (!options.cafile.empty()) {
    int rc = mosquitto_tls_set(c.client, options.cafile.c_str(), nullptr,
                               options.cert.empty() ? nullptr : options.cert.c_str(),
                               options.key.empty() ? nullptr : options.key.c_str(), nullptr);
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_opts_set(c.client, 1, nullptr, nullptr);
    // The broker's host name is checked against its certificate.
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_insecure_set(c.client, false);
    if (rc != MOSQ_ERR_SUCCESS) fail(std::string("TLS set-up: ") + mosquitto_strerror(rc));
  }
  const std::string status = options.prefix + "/status";
  mosquitto_will_set(c.client, status.c_str(), 7, "offline", 1, true);
  mosquitto_reconnect_delay_set(c.client, 1, 30, true);
  mosquitto_connect_callback_set(c.client,
                                 [](mosquitto*, void* o, int rc) { of(o).on_connect(rc); });
  mosquitto_disconnect_callback_set(c.client,
                                    [](mosquitto*, void* o, int rc) { of(o).on_disconnect(rc); });
  mosquitto_publish_callback_set(c.client,
                                 [](mosquitto*, void* o, int mid) { of(o).on_publish(mid); });
  mosquitto_log_callback_set(c.client, [](mosquitto*, void* o, int level, const char* text) {
    of(o).on_log(level, text);
  });

  // The first connection is waited for here, so a certificate that does
  // not verify or a refused sign-in stops the monitor at once. The TLS
  // handshake may finish on the network thread, so its failure can come
  // either way.
  const auto tls_failure = [&] {
    fail("TLS failed, the broker's certificate does not verify against \"" + options.cafile +
         "\" or is not made out to " + options.host +
         (c.last_error.empty() ? "" : " (" + c.last_error + ")"));
  };
  const auto stop_network = [&] {
    mosquitto_disconnect(c.client);
    mosquitto_loop_stop(c.client, true);
  };
  const int keepalive = 30;
  const int rc = mosquitto_connect(c.client, options.host.c_str(), options.port, keepalive);
  if (rc == MOSQ_ERR_TLS) tls_failure();
  std::string unreachable;
  if (rc != MOSQ_ERR_SUCCESS) {
    unreachable = rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
  }
  if (mosquitto_loop_start(c.client) != MOSQ_ERR_SUCCESS) fail("cannot start the network thread");
  if (rc == MOSQ_ERR_SUCCESS) {
    std::unique_lock<std::mutex> lock(c.mutex);
    // In short steps, so a stop request is not held up by a silent broker.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!stop && std::chrono::steady_clock::now() < give_up &&
           !c.answered.wait_for(lock, std::chrono::milliseconds(50), [&] {
             return c.connected || c.refused != 0 || c.start_failure != 0;
           })) {
    }
    if (c.refused != 0) {
      const int refused = c.refused;
      lock.unlock();
      stop_network();
      fail(std::string("refused the sign-in: ") + mosquitto_connack_string(refused));
    }
    const bool tls = c.start_failure == MOSQ_ERR_TLS ||
                     (!options.cafile.empty() && c.start_failure != 0 && !c.last_error.empty());
    if (tls) {
      lock.unlock();
      stop_network();
      tls_failure();
    }
    if (!c.connected) {
      unreachable = c.start_failure != 0 ? mosquitto_strerror(c.start_failure) : "no answer";
    }
  }
  std::lock_guard<std::mutex> lock(c.mutex);
  if (!unreachable.empty() && !c.connected) {
    log_line(log_level::warning, "warning: cannot reach the MQTT broker " + c.broker + " (" +
                                     unreachable +
                                     "); classifying on, trying again with a growing pause");
    c.lost = true;
  }
  c.starting = false;
}

mqtt_publisher::~mqtt_publisher() {
  connection& c = *connection_;
  if (!c.client) return;
  bool connected = false;
  {
    std::unique_lock<std::mutex> lock(c.mutex);
    c.closing = true;
    connected = c.connected;
    if (connected) {
      const std::string status = c.options.prefix + "/status";
      mosquitto_publish(c.client, &c.offline_mid, status.c_str(), 7, "offline", 1, true);
      // A broker that answers at all answers in milliseconds; a stop
      // request must not wait on one that does not.
      c.answered.wait_for(lock, std::chrono::milliseconds(500), [&] { return c.offline_sent; });
    }
  }
  mosquitto_disconnect(c.client);
  // A client waiting out a reconnection pause is not waited for.
  mosquitto_loop_stop(c.client, !connected);
  mosquitto_destroy(c.client);
}

void mqtt_publisher::go_online() {
  connection& c = *connection_;
  std::lock_guard<std::mutex> lock(c.mutex);
  c.online = true;
  if (c.connected) c.announce();
}

void mqtt_publisher::publish(const held_states& held, const std::vector<state_change>& changed,
                             const std::string& time) {
  connection& c = *connection_;
  std::lock_guard<std::mutex> lock(c.mutex);
  if (changed.empty() && !c.latest.empty()) return;
  // The counts once, for the state kept and for what is sent now.
  const std::vector<mqtt_messages::message> counted =
      mqtt_messages::counts(c.options.prefix, held, time, c.details);
  c.latest = mqtt_messages::known_states(c.options.prefix, held, counted);
  if (!c.connected || !c.online) return;
  for (const auto& m : mqtt_messages::changed_states(c.options.prefix, changed, counted)) {
    c.send(m);
  }
}

void mqtt_publisher::remap(const std::vector<space_details>& details, const held_states& held,
                           const std::string& time) {
  connection& c = *connection_;
  std::lock_guard<std::mutex> lock(c.mutex);
  std::set<std::string> before;
  for (const auto* list : {&c.discovery, &c.described, &c.latest}) {
    for (const auto& m : *list) before.insert(m.topic);
  }
  c.details = details;
  c.described = mqtt_messages::attributes(c.options.prefix, details);
  if (c.options.ha_prefix) {
    c.discovery = mqtt_messages::discovery(*c.options.ha_prefix, c.options.prefix, c.options.lot,
                                           c.options.camera, details);
  }
  c.latest = mqtt_messages::full_state(c.options.prefix, held, time, details);
  for (const auto* list : {&c.discovery, &c.described, &c.latest}) {
    for (const auto& m : *list) before.erase(m.topic);
  }
  if (!c.connected || !c.online) return;
  // An empty retained message removes what the broker keeps for the topic.
  for (const std::string& gone : before) c.send({gone, ""});
  c.announce();
}
