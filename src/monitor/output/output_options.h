// What the command line says of the monitor's outputs: its files, MQTT,
// the status server and the metrics port, as values, and their checks
// (made by the sinks that take them, whose headers the options need not
// include: outputs.h and those it includes).
#pragma once

#include <optional>
#include <string>

// A place on the Earth, in degrees.
struct geo_point {
  double latitude, longitude;
};

struct mqtt_options {
  std::string host;  // "" for no MQTT
  int port = 0;      // 0: 1883, or 8883 with TLS
  std::string lot = "lot";
  std::string camera;                    // one of the lot's cameras; "": the lot's only one
  std::string prefix;                    // "": parking/<lot>, or parking/<lot>/camera/<camera>
  std::optional<std::string> ha_prefix;  // Home Assistant discovery prefix
  std::string user;
  std::string password_file;
  std::string cafile;
  std::string cert;
  std::string key;
};

// Checks the options (lot name, topic prefix, files) without the network.
// Throws std::invalid_argument naming the option.
void check_mqtt_options(mqtt_options& options);

struct http_options {
  std::string address = "127.0.0.1";
  int port = 0;  // 0: no server
  std::string token_file;
  bool insecure = false;  // serve beyond loopback without a token
  // For the city data models: the lot's name in ids, and where it is.
  std::string lot = "lot";
  std::optional<geo_point> position;
  // parking_report's folder, served under /report/ and linked from the page.
  std::string report_folder;
};

// Throws std::invalid_argument when a non-loopback address has no token and
// the user did not insist.
void check_http_options(const http_options& options);

struct metrics_options {
  std::string address = "127.0.0.1";
  int port = 0;  // 0: none
};

// Throws std::invalid_argument for an address beyond loopback: the port has
// no sign-in, and the counts tell anyone when the lot is empty.
void check_metrics_options(const metrics_options& options);

struct output_options {
  std::string events;  // "" for standard output
  std::string states;
  std::string video;
  std::string snapshot;
  std::string utilisation;  // each space's share of time occupied and mean stay, CSV
  std::string keep_frames;  // a folder of frames kept to draw and label on, "" for none
  double keep_every_s = 30 * 60;
  int keep_most = 200;
  bool append = false;  // events and states added to what the files hold
  bool show = false;
  mqtt_options mqtt;
  http_options http;
  metrics_options metrics;  // /metrics on a port of its own
};
