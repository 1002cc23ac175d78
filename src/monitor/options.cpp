#include "monitor/options.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "common/command_line.h"

const char* const monitor_usage =
    "usage: parking_monitor [options] SOURCE\n"
    "  SOURCE             a video file, a folder of images, a camera number or a stream URL\n"
    "  --map FILE         parking map (default parking_map.txt), any number of spaces\n"
    "  --model FILE       trained model (default LeNetTest.dat)\n"
    "  --every N          classify every Nth frame of a file or folder (default 1)\n"
    "  --rate HZ          at most HZ classified frames a second from a live source (default 2)\n"
    "  --hold N           frames in a row that must agree before a state changes (default 3)\n"
    "  --refresh N        classify every space at least every N classified frames (default 20)\n"
    "  --all-spaces       classify every space on every frame\n"
    "  --events FILE      state changes as JSON Lines (default standard output)\n"
    "  --states FILE      every classified frame's held states as CSV\n"
    "  --video FILE       the annotated video\n"
    "  --snapshot FILE    the latest annotated frame, replaced after each frame\n"
    "  --utilisation FILE each space's share of time occupied and mean stay, CSV, at the end\n"
    "  --overstay M|FILE  an event when a space stays occupied longer than M minutes, or per\n"
    "                     space from FILE (lines \"space,minutes\")\n"
    "  --frozen-after S   the same picture for S seconds makes every space unknown (default 10)\n"
    "  --view-check S     check every S seconds that the camera has not moved (default 10, 0 "
    "never)\n"
    "  --view-follow PX   follow a moved view up to PX pixels; farther, it is lost (default 20)\n"
    "  --show             a live window (q or Esc stops)\n"
    "  --quiet            no progress lines\n"
    "  --mqtt HOST[:PORT] publish the states to an MQTT broker (port 1883, 8883 with TLS)\n"
    "  --lot NAME         the lot's name in topics and ids (default lot)\n"
    "  --topic PREFIX     topic prefix (default parking/<lot>)\n"
    "  --ha-discovery [PREFIX]  Home Assistant discovery configs (default homeassistant)\n"
    "  --mqtt-user NAME   sign in as NAME, the password read from --mqtt-password-file FILE\n"
    "  --mqtt-cafile FILE TLS, the broker's certificate checked against FILE\n"
    "  --mqtt-cert FILE --mqtt-key FILE  a client certificate\n"
    "  --http [ADDRESS:]PORT  a status page and HTTP API (address default 127.0.0.1)\n"
    "  --http-token-file FILE  every request must carry the token in FILE\n"
    "  --http-insecure    serve beyond this machine without a token\n";

monitor_options parse_monitor_options(int argc, char** argv) {
  monitor_options o;
  bool have_source = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw usage_error(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--map") {
      o.map = value();
    } else if (arg == "--model") {
      o.model = value();
    } else if (arg == "--every") {
      o.every = static_cast<int>(whole_number(arg, value(), 1, 1000000));
    } else if (arg == "--rate") {
      o.rate = positive_number(arg, value(), 1000);
    } else if (arg == "--hold") {
      o.hold = static_cast<int>(whole_number(arg, value(), 1, 1000000));
    } else if (arg == "--refresh") {
      o.refresh = static_cast<int>(whole_number(arg, value(), 1, 1000000));
    } else if (arg == "--all-spaces") {
      o.all_spaces = true;
    } else if (arg == "--events") {
      o.events = value();
    } else if (arg == "--states") {
      o.states = value();
    } else if (arg == "--video") {
      o.video = value();
    } else if (arg == "--snapshot") {
      o.snapshot = value();
    } else if (arg == "--utilisation") {
      o.utilisation = value();
    } else if (arg == "--overstay") {
      o.overstay = value();
      if (o.overstay.empty()) throw usage_error("--overstay needs minutes or a file");
    } else if (arg == "--frozen-after") {
      o.frozen_after = positive_number(arg, value(), 1e6);
    } else if (arg == "--view-check") {
      const std::string seconds = value();
      o.view_check = seconds == "0" ? 0 : positive_number(arg, seconds, 1e6);
    } else if (arg == "--view-follow") {
      o.view_follow = positive_number(arg, value(), 1e4);
    } else if (arg == "--show") {
      o.show = true;
    } else if (arg == "--quiet") {
      o.quiet = true;
    } else if (arg == "--mqtt") {
      const std::string address = value();
      const auto colon = address.rfind(':');
      o.mqtt.host = address.substr(0, colon);
      if (colon != std::string::npos) {
        o.mqtt.port =
            static_cast<int>(whole_number("--mqtt port", address.substr(colon + 1), 1, 65535));
      }
      if (o.mqtt.host.empty()) throw usage_error("--mqtt needs a host name");
    } else if (arg == "--lot") {
      o.mqtt.lot = value();
    } else if (arg == "--topic") {
      o.mqtt.prefix = value();
    } else if (arg == "--ha-discovery") {
      // The prefix is optional: taken when another argument follows it
      // that is not an option, so the source stays the last argument.
      const bool has_prefix = i + 2 < argc && argv[i + 1][0] != '-';
      o.mqtt.ha_prefix = has_prefix ? std::string(argv[++i]) : std::string("homeassistant");
    } else if (arg.rfind("--ha-discovery=", 0) == 0) {
      o.mqtt.ha_prefix = arg.substr(std::string("--ha-discovery=").size());
    } else if (arg == "--mqtt-user") {
      o.mqtt.user = value();
    } else if (arg == "--mqtt-password-file") {
      o.mqtt.password_file = value();
    } else if (arg == "--mqtt-password") {
      throw usage_error(
          "--mqtt-password would show the password to anyone running ps; use "
          "--mqtt-password-file FILE");
    } else if (arg == "--mqtt-cafile") {
      o.mqtt.cafile = value();
    } else if (arg == "--mqtt-cert") {
      o.mqtt.cert = value();
    } else if (arg == "--mqtt-key") {
      o.mqtt.key = value();
    } else if (arg == "--http") {
      const std::string address = value();
      const auto colon = address.rfind(':');
      if (colon != std::string::npos) {
        o.http.address = address.substr(0, colon);
        // [::1]:8080 names an IPv6 address
        if (o.http.address.size() > 2 && o.http.address.front() == '[' &&
            o.http.address.back() == ']') {
          o.http.address = o.http.address.substr(1, o.http.address.size() - 2);
        }
        if (o.http.address.empty()) throw usage_error("--http needs an address before the colon");
      }
      o.http.port = static_cast<int>(
          whole_number("--http port",
                       colon == std::string::npos ? address : address.substr(colon + 1), 1, 65535));
    } else if (arg == "--http-token-file") {
      o.http.token_file = value();
    } else if (arg == "--http-insecure") {
      o.http.insecure = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw usage_error("unknown option \"" + arg + "\"");
    } else if (have_source) {
      throw usage_error("a second source \"" + arg + "\"; the monitor watches one");
    } else {
      o.source = arg;
      have_source = true;
    }
  }
  if (!have_source) throw usage_error("no source given");
  if (o.all_spaces) o.refresh = 1;
  check_mqtt_options(o.mqtt);
  check_http_options(o.http);
  return o;
}
