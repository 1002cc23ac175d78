/*
 * Checks the MQTT options and keeps one libmosquitto client connected, through which the lot's
 * state goes out as retained messages. The constructor sets the client up, starts the library's
 * network thread and waits up to ten seconds for the first answer. After that the callbacks run on
 * the library's thread and work on the same connection struct as go_online, publish and remap, so
 * its mutex guards the flags and message lists they share. publish stores the whole state even
 * while nothing can be sent, and announce sends the stored state on a new connection. "online" is
 * held back until go_online has been called.
 */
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

#include "common/command_line.h"
#include "common/log_line.h"
#include "common/secret_file.h"
#include "monitor/output/mqtt_messages.h"

namespace {

// Opens the file and no more, so a file with the wrong contents passes here and shows only when
// the client is set up.
bool readable_file(const std::string& path) { return std::ifstream(path).good(); }

// A lot's or camera's name goes into topics and ids as it is.
void check_plain_name(const char* option, const std::string& name) {
  if (!plain_name(name)) {
    throw std::invalid_argument(std::string(option) + " \"" + name +
                                "\": use letters, digits, \"_\" and \"-\" only");
  }
}

}  // namespace

// Fills in the prefix and the port as well as checking, so it has to run before the options reach
// the publisher, whose constructor uses both as they stand. Without a host it returns early and
// leaves them unset.
void check_mqtt_options(mqtt_options& o) {
  // Lot, camera, prefix and port are not counted, so they may be given without a broker; the
  // outputs use the lot and camera for the metrics and the status server too.
  const bool any_other = !o.user.empty() || !o.password_file.empty() || !o.cafile.empty() ||
                         !o.cert.empty() || !o.key.empty() || o.ha_prefix;
  if (o.host.empty()) {
    if (any_other) throw std::invalid_argument("the MQTT options need --mqtt HOST[:PORT]");
    return;
  }
  check_plain_name("--lot", o.lot);
  if (!o.camera.empty()) check_plain_name("--camera", o.camera);
  // Lot "north" with camera "gate" gives "parking/north/camera/gate", and without a camera
  // "parking/north".
  if (o.prefix.empty()) {
    o.prefix = "parking/" + o.lot + (o.camera.empty() ? "" : "/camera/" + o.camera);
  }
  // "+" and "#" are MQTT's wildcards and not allowed in a topic that is published to. A "/" at the
  // end would leave an empty level once a suffix is added: "a/" would give "a//status". Without a
  // discovery prefix the second entry is the first again, which changes nothing.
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
  // The CA file alone decides on TLS, here as in the constructor, so the default port matches the
  // kind of connection made. A port that was given is kept.
  if (o.port == 0) o.port = o.cafile.empty() ? 1883 : 8883;
}

// What the callers' threads and the library's network thread share. The library keeps a plain
// pointer to it for the callbacks, so it must stay at one address and outlive the client.
struct mqtt_publisher::connection {
  mqtt_options options;
  std::string broker;                    // "host:port", for messages
  std::string tag = log_tag::current();  // the library's thread logs for this camera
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
  // Filled in when the destructor publishes "offline"; message ids are positive, so until then no
  // acknowledgement matches.
  int offline_mid = -1;
  bool offline_sent = false;
  std::string last_error;  // the library's last error log line

  // Quality of service 1 and retained: the broker acknowledges each message and keeps the last one
  // of a topic for later subscribers. The callers hold the mutex and have seen that the client is
  // connected.
  void send(const mqtt_messages::message& m) {
    mosquitto_publish(client, nullptr, m.topic.c_str(), static_cast<int>(m.payload.size()),
                      m.payload.data(), 1, true);
  }

  // "online", the discovery configs and the whole state, retained.
  void announce() {
    // Replaces the "offline" that an earlier run or the will may have left retained on the same
    // topic.
    send({options.prefix + "/status", "online"});
    for (const auto& m : discovery) send(m);
    for (const auto& m : described) send(m);
    for (const auto& m : latest) send(m);
  }

  // On the library's thread.
  void on_connect(int rc) {
    const log_tag camera(tag);
    std::lock_guard<std::mutex> lock(mutex);
    // A refusal while starting is only noted, and the constructor throws for it. Later ones are
    // logged once, since `lost` stays set until a sign-in succeeds.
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
    // Silent before go_online. Afterwards each new connection gets everything again, also a first
    // one that came late because the broker was down at start.
    if (online) announce();
    if (lost) log_line(log_level::info, "MQTT broker " + broker + " is back");
    lost = false;
    answered.notify_all();
  }

  void on_disconnect(int rc) {
    const log_tag camera(tag);
    std::lock_guard<std::mutex> lock(mutex);
    connected = false;
    if (starting) {
      // The constructor says what went wrong with the first connection.
      start_failure = rc != 0 ? rc : MOSQ_ERR_CONN_LOST;
    } else if (rc != 0 && !closing && !lost) {
      // An rc of 0 is a disconnect this client asked for and is not reported. `lost` keeps the
      // failed attempts that follow from repeating the warning.
      log_line(log_level::warning, "warning: lost the MQTT broker " + broker + " (" +
                                       mosquitto_strerror(rc) +
                                       "); classifying on, reconnecting with a growing pause");
      lost = true;
    }
    answered.notify_all();
  }

  // At quality of service 1 this comes when the broker has acknowledged the message, so a match
  // means "offline" has arrived and was not merely queued.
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
    // The level is a bit mask. Lines that are not errors leave before the mutex is taken, so
    // ordinary logging does not wait on it.
    if ((level & MOSQ_LOG_ERR) == 0) return;
    std::lock_guard<std::mutex> lock(mutex);
    last_error = text;
    // During the start an error naming OpenSSL ends the constructor's wait as a TLS failure; later
    // the text is only remembered.
    if (starting && last_error.find("OpenSSL") != std::string::npos) {
      start_failure = MOSQ_ERR_TLS;
      answered.notify_all();
    }
  }
};

namespace {

// The pointer is the connection given to mosquitto_new, which the library hands back to every
// callback.
mqtt_publisher::connection& of(void* object) {
  return *static_cast<mqtt_publisher::connection*>(object);
}

// The library must be initialised before its other calls; call_once does it a single time however
// many publishers are made, and on whichever threads.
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

  // A constructor that throws gets no destructor call, so the client is destroyed here. If the
  // network thread is running, stop_network has to come first.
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
    // The 1 asks for the broker's certificate to be verified. Each step runs only if the one
    // before succeeded, so rc holds the first failure.
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_opts_set(c.client, 1, nullptr, nullptr);
    // The broker's host name is checked against its certificate.
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_insecure_set(c.client, false);
    if (rc != MOSQ_ERR_SUCCESS) fail(std::string("TLS set-up: ") + mosquitto_strerror(rc));
  }
  const std::string status = options.prefix + "/status";
  // The will: the broker itself publishes this retained "offline" when the connection breaks
  // without a clean disconnect. It travels with the connect request, so it must be set before
  // connecting. 7 is the length of "offline".
  mosquitto_will_set(c.client, status.c_str(), 7, "offline", 1, true);
  // The pause between attempts grows from 1 second to at most 30.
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
    // Reads last_error without the mutex, so it is called only while no network thread runs:
    // before the thread is started, or after stop_network.
    fail("TLS failed, the broker's certificate does not verify against \"" + options.cafile +
         "\" or is not made out to " + options.host +
         (c.last_error.empty() ? "" : " (" + c.last_error + ")"));
  };
  const auto stop_network = [&] {
    // Call it with the mutex released: stopping joins the network thread, which could be in a
    // callback waiting for that mutex.
    mosquitto_disconnect(c.client);
    mosquitto_loop_stop(c.client, true);
  };
  const int keepalive = 30;
  const int rc = mosquitto_connect(c.client, options.host.c_str(), options.port, keepalive);
  if (rc == MOSQ_ERR_TLS) tls_failure();
  std::string unreachable;
  if (rc != MOSQ_ERR_SUCCESS) {
    // MOSQ_ERR_ERRNO means the reason is a system error, held in errno.
    unreachable = rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
  }
  // Started even when the connect failed, because this thread makes the later attempts.
  if (mosquitto_loop_start(c.client) != MOSQ_ERR_SUCCESS) fail("cannot start the network thread");
  if (rc == MOSQ_ERR_SUCCESS) {
    std::unique_lock<std::mutex> lock(c.mutex);
    // In short steps, so a stop request is not held up by a silent broker.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // wait_for lets go of the mutex while it waits, which is what allows the callbacks to record
    // the answer. A stop request is noticed within about 50 ms.
    while (!stop && std::chrono::steady_clock::now() < give_up &&
           !c.answered.wait_for(lock, std::chrono::milliseconds(50), [&] {
             return c.connected || c.refused != 0 || c.start_failure != 0;
           })) {
    }
    if (c.refused != 0) {
      // Copied while locked, as the network thread may still write the field until it is stopped.
      const int refused = c.refused;
      lock.unlock();
      stop_network();
      fail(std::string("refused the sign-in: ") + mosquitto_connack_string(refused));
    }
    // A failed handshake can also arrive as a plain disconnect. With a CA file, any early end that
    // comes with an error line from the library is therefore taken as TLS.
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
  // `connected` is looked at again because the mutex was free for a moment, in which a late answer
  // may have come.
  if (!unreachable.empty() && !c.connected) {
    log_line(log_level::warning, "warning: cannot reach the MQTT broker " + c.broker + " (" +
                                     unreachable +
                                     "); classifying on, trying again with a growing pause");
    c.lost = true;
  }
  // From here on the callbacks report trouble themselves instead of leaving it to the constructor.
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
      // A clean disconnect makes the broker drop the will, so "offline" has to be published
      // explicitly. The mutex is held until wait_for, so on_publish cannot compare ids before
      // offline_mid is written.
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
  // Set and tested under one lock, so a connection made at the same moment is announced either
  // here or by on_connect.
  c.online = true;
  if (c.connected) c.announce();
}

void mqtt_publisher::publish(const held_states& held, const std::vector<state_change>& changed,
                             const std::string& time) {
  connection& c = *connection_;
  std::lock_guard<std::mutex> lock(c.mutex);
  // The first call goes on even without changes, since `latest` is still empty and a reconnection
  // needs it.
  if (changed.empty() && !c.latest.empty()) return;
  mqtt_messages::frame_messages frame =
      mqtt_messages::after_frame(c.options.prefix, held, changed, time, c.details);
  // Stored before the connection is tested, so changes made during an outage are in what the next
  // connection announces.
  c.latest = std::move(frame.retained);
  if (!c.connected || !c.online) return;
  for (const auto& m : frame.sent) c.send(m);
}

void mqtt_publisher::remap(const std::vector<space_details>& details, const held_states& held,
                           const std::string& time) {
  connection& c = *connection_;
  std::lock_guard<std::mutex> lock(c.mutex);
  // Gathers the topics of the old map, then strikes out those the new one uses. Old topics a, b, c
  // and new ones a, b, d leave c, which is cleared below.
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
  // Sends the whole new state. None of it was cleared just above, as its topics were struck from
  // the set.
  c.announce();
}
