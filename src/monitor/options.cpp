#include "monitor/options.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <vector>

#include "common/command_line.h"
#include "common/input_file.h"
#include "monitor/input/source_name.h"
#include "monitor/state/hold.h"

const char* const monitor_usage =
    "usage: parking_monitor [options] SOURCE\n"
    "  SOURCE             a video file, a folder of images, a camera number or a stream URL\n"
    "                     (or --source SOURCE)\n"
    "  --source-credentials FILE  the stream's sign-in: the user on the first line, the\n"
    "                     password on the second (or one user:password line); chmod 600\n"
    "  --rtsp-transport tcp|udp   how an RTSP stream travels (default tcp)\n"
    "  --poll             SOURCE is a camera's still-image URL, fetched every 1/--rate seconds\n"
    "                     (an http(s) URL ending in .jpg, .jpeg or .png is taken so anyway)\n"
    "  --exit-if-unavailable  a camera or stream that cannot be opened at start is an\n"
    "                     error (by default it is retried like one lost later)\n"
    "  --options FILE     options from FILE, one a line (\"--hold 5\" or \"hold 5\", # comments);\n"
    "                     the command line wins\n"
    "  --map FILE         parking map (default parking_map.txt), any number of spaces\n"
    "  --model FILE       trained model (default LeNetTest.dat, else the shipped general model)\n"
    "  --decode-every-frame  decode every frame of a stream, even when its keyframes come\n"
    "                     as often as --rate takes frames (by default only they are)\n"
    "  --engine E         what runs the network: onednn (default, faster) or dlib (the\n"
    "                     trainer's own code); the labels are the same\n"
    "  --every N          classify every Nth frame of a file or folder (default 1)\n"
    "  --rate HZ          at most HZ classified frames a second from a live source (default 2);\n"
    "                     a file or folder is then replayed at that pace\n"
    "  --hold N           frames in a row that must agree before a state changes (default 3,\n"
    "                     but never longer than 2 s of the source's clock: each frame alone\n"
    "                     when frames are 2 s apart or more; said at start)\n"
    "  --hold-for S       ... and for S seconds of the source's clock (with --hold 2 unless\n"
    "                     given): the same setting at any frame rate\n"
    "  --refresh N        classify every space at least every N classified frames (default 20)\n"
    "  --all-spaces       classify every space on every frame\n"
    "  --events FILE      state changes as JSON Lines (default standard output)\n"
    "  --states FILE      every classified frame's held states as CSV\n"
    "  --append           add to the events and states files instead of replacing them\n"
    "  --video FILE       the annotated video\n"
    "  --snapshot FILE    the latest annotated frame, replaced after each frame\n"
    "  --utilisation FILE each space's share of time occupied and mean stay, CSV, at the end\n"
    "  --keep-frames DIR  keep a frame in DIR every 30 minutes of the source's clock, the\n"
    "                     newest 200, to draw a map and label on\n"
    "  --keep-every M     ... every M minutes instead\n"
    "  --keep-most N      ... the newest N instead\n"
    "  --adapt-swap auto|manual  a model trained from the map page goes in force by itself\n"
    "                     when it reads more spaces of the held-out frame right and misses no\n"
    "                     more occupied ones (default manual: the page's button)\n"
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
    "  --camera NAME      one of the lot's cameras: its topics under parking/<lot>/camera/NAME,\n"
    "                     its own Home Assistant device in the lot's area\n"
    "  --topic PREFIX     topic prefix (default parking/<lot>)\n"
    "  --ha-discovery     Home Assistant discovery configs, under homeassistant/\n"
    "  --ha-prefix PREFIX discovery configs under PREFIX/ (or --ha-discovery=PREFIX)\n"
    "  --mqtt-user NAME   sign in as NAME, the password read from --mqtt-password-file FILE\n"
    "  --mqtt-cafile FILE TLS, the broker's certificate checked against FILE\n"
    "  --mqtt-cert FILE --mqtt-key FILE  a client certificate\n"
    "  --http [ADDRESS:]PORT  a status page and HTTP API (address default 127.0.0.1), and\n"
    "                     the map page /setup to draw the spaces on the camera's frames\n"
    "                     (with a token, or on loopback only)\n"
    "  --http-token-file FILE  every request must carry the token in FILE\n"
    "  --lot-position LAT,LON  where the lot is, for the city data models the API serves\n"
    "  --http-insecure    serve beyond this machine without a token (never the map page)\n"
    "  --report-folder DIR  parking_report's folder, served under /report/ and linked from\n"
    "                     the status page\n"
    "  --metrics [ADDRESS:]PORT  GET /metrics for Prometheus without a token, on loopback\n"
    "                     only (it is on --http too, behind the token)\n";

namespace {

// One word of the options, and where it was written: a file's line, so that
// an error there names it, or the command line.
struct option_word {
  std::string text;
  std::string where;  // "" on the command line, "FILE" line N" in an options file
  int line = 0;
};

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Lines of "--option value" or "option value" (the value is the rest of
// the line, so a path may hold blanks), "#" comments and blank lines.
std::vector<option_word> read_options_file(const std::string& path) {
  std::ifstream in = open_input_file(path, "options file");
  std::vector<option_word> words;
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    line = trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    const std::string where = "options file \"" + path + "\" line " + std::to_string(n);
    const auto blank = line.find_first_of(" \t");
    std::string name = line.substr(0, blank);
    if (name.rfind("--", 0) != 0) name = "--" + name;
    if (name == "--options") throw usage_error(where + ": an options file cannot name another");
    words.push_back({name, where, n});
    if (blank != std::string::npos) words.push_back({trimmed(line.substr(blank)), where, n});
  }
  if (in.bad()) throw std::runtime_error("read error in options file \"" + path + "\"");
  return words;
}

// "LATITUDE,LONGITUDE" in degrees, as maps give them.
geo_point parse_lot_position(const std::string& text) {
  const auto comma = text.find(',');
  const auto degrees = [&](const std::string& part, double most) {
    char* end = nullptr;
    const double value = std::strtod(part.c_str(), &end);
    if (part.empty() || *end != '\0' || !std::isfinite(value) || std::abs(value) > most) {
      throw usage_error(
          "--lot-position takes LATITUDE,LONGITUDE in degrees (-90 to 90, -180 to "
          "180), not \"" +
          text + "\"");
    }
    return value;
  };
  if (comma == std::string::npos) degrees("", 0);
  return {degrees(text.substr(0, comma), 90), degrees(text.substr(comma + 1), 180)};
}

class option_reader {
 public:
  explicit option_reader(std::vector<option_word> words) : words_(std::move(words)) {}
  bool done() const { return next_ >= words_.size(); }
  const option_word& take() { return words_[next_++]; }
  // The value of the option just taken: on the same line of a file.
  std::string value(const option_word& option) {
    if (done() || words_[next_].where != option.where || words_[next_].line != option.line) {
      throw usage_error(option.text + " needs a value");
    }
    return words_[next_++].text;
  }

 private:
  std::vector<option_word> words_;
  std::size_t next_ = 0;
};

// `--http` or `--metrics`: a port alone serves on the default address.
void listen_on(const std::string& arg, const std::string& address, std::string& host, int& port) {
  if (!address.empty() && address.find_first_not_of("0123456789") == std::string::npos) {
    port = static_cast<int>(whole_number(arg + " port", address, 1, 65535));
    return;
  }
  const host_port where = parse_host_port(arg, address);
  if (!where.port) throw usage_error(arg + " \"" + address + "\" needs a port");
  host = where.host;
  port = *where.port;
}

// Reads one option into `o`; the source is handled by the caller.
void read_option(monitor_options& o, const option_word& word, option_reader& words) {
  const std::string& arg = word.text;
  const auto value = [&] { return words.value(word); };
  if (arg == "--map") {
    o.map = value();
  } else if (arg == "--source-credentials") {
    o.source_credentials_file = value();
  } else if (arg == "--rtsp-transport") {
    o.rtsp_transport = value();
    if (o.rtsp_transport != "tcp" && o.rtsp_transport != "udp") {
      throw usage_error("--rtsp-transport takes tcp or udp, not \"" + o.rtsp_transport + "\"");
    }
  } else if (arg == "--poll") {
    o.poll = true;
  } else if (arg == "--exit-if-unavailable") {
    o.exit_if_unavailable = true;
  } else if (arg == "--model") {
    o.model = value();
    o.model_given = true;
  } else if (arg == "--every") {
    o.every = static_cast<int>(whole_number(arg, value(), 1, 1000000));
  } else if (arg == "--rate") {
    o.rate = positive_number(arg, value(), 1000);
    o.rate_given = true;
  } else if (arg == "--hold") {
    o.hold = static_cast<int>(whole_number(arg, value(), 1, 1000000));
    o.hold_given = true;
  } else if (arg == "--hold-for") {
    o.hold_for = positive_number(arg, value(), 1e6);
  } else if (arg == "--refresh") {
    o.refresh = static_cast<int>(whole_number(arg, value(), 1, 1000000));
  } else if (arg == "--decode-every-frame") {
    o.decode_every_frame = true;
  } else if (arg == "--engine") {
    o.engine = value();
    if (o.engine != "onednn" && o.engine != "dlib") {
      throw usage_error("--engine takes onednn or dlib, not \"" + o.engine + "\"");
    }
  } else if (arg == "--all-spaces") {
    o.all_spaces = true;
  } else if (arg == "--events") {
    o.out.events = value();
  } else if (arg == "--append") {
    o.out.append = true;
  } else if (arg == "--states") {
    o.out.states = value();
  } else if (arg == "--video") {
    o.out.video = value();
  } else if (arg == "--snapshot") {
    o.out.snapshot = value();
  } else if (arg == "--utilisation") {
    o.out.utilisation = value();
  } else if (arg == "--keep-frames") {
    o.out.keep_frames = value();
    if (o.out.keep_frames.empty()) throw usage_error("--keep-frames needs a folder");
  } else if (arg == "--keep-every") {
    o.out.keep_every_s = 60 * positive_number(arg, value(), 1e6);
  } else if (arg == "--adapt-swap") {
    const std::string how = value();
    if (how != "auto" && how != "manual") {
      throw usage_error("--adapt-swap takes auto or manual, not \"" + how + "\"");
    }
    o.adapt_swap_auto = how == "auto";
  } else if (arg == "--keep-most") {
    o.out.keep_most = static_cast<int>(whole_number(arg, value(), 1, 1000000));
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
    o.out.show = true;
  } else if (arg == "--quiet") {
    o.quiet = true;
  } else if (arg == "--mqtt") {
    const host_port broker = parse_host_port(arg, value());
    o.out.mqtt.host = broker.host;
    o.out.mqtt.port = broker.port.value_or(0);
  } else if (arg == "--lot") {
    o.out.mqtt.lot = value();
  } else if (arg == "--camera") {
    o.out.mqtt.camera = value();
  } else if (arg == "--topic") {
    o.out.mqtt.prefix = value();
  } else if (arg == "--ha-discovery") {
    if (!o.out.mqtt.ha_prefix) o.out.mqtt.ha_prefix = "homeassistant";
  } else if (arg == "--ha-prefix") {
    o.out.mqtt.ha_prefix = value();
  } else if (arg.rfind("--ha-discovery=", 0) == 0) {
    o.out.mqtt.ha_prefix = arg.substr(std::string("--ha-discovery=").size());
  } else if (arg == "--mqtt-user") {
    o.out.mqtt.user = value();
  } else if (arg == "--mqtt-password-file") {
    o.out.mqtt.password_file = value();
  } else if (arg == "--mqtt-password") {
    throw usage_error(
        "--mqtt-password would show the password to anyone running ps; use "
        "--mqtt-password-file FILE");
  } else if (arg == "--mqtt-cafile") {
    o.out.mqtt.cafile = value();
  } else if (arg == "--mqtt-cert") {
    o.out.mqtt.cert = value();
  } else if (arg == "--mqtt-key") {
    o.out.mqtt.key = value();
  } else if (arg == "--lot-position") {
    o.out.http.position = parse_lot_position(value());
  } else if (arg == "--http") {
    listen_on(arg, value(), o.out.http.address, o.out.http.port);
  } else if (arg == "--report-folder") {
    o.out.http.report_folder = value();
  } else if (arg == "--metrics") {
    listen_on(arg, value(), o.out.metrics.address, o.out.metrics.port);
  } else if (arg == "--http-token-file") {
    o.out.http.token_file = value();
  } else if (arg == "--http-insecure") {
    o.out.http.insecure = true;
  } else {
    throw usage_error("unknown option \"" + arg + "\"");
  }
}

}  // namespace

monitor_options parse_monitor_options(int argc, char** argv) {
  // The options file first, so that the command line wins.
  std::vector<option_word> words;
  std::vector<option_word> command_line;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--options") {
      if (i + 1 >= argc) throw usage_error("--options needs a value");
      const std::vector<option_word> file = read_options_file(argv[++i]);
      words.insert(words.end(), file.begin(), file.end());
    } else {
      command_line.push_back({arg, "", 0});
    }
  }
  words.insert(words.end(), command_line.begin(), command_line.end());

  monitor_options o;
  std::optional<std::string> file_source, given_source;
  option_reader reader(words);
  while (!reader.done()) {
    const option_word& word = reader.take();
    const bool in_file = !word.where.empty();
    std::optional<std::string>& source = in_file ? file_source : given_source;
    try {
      if (word.text == "--source") {
        const std::string value = reader.value(word);
        if (source)
          throw usage_error("a second source \"" + source_for_people(value) +
                            "\"; the monitor watches one");
        source = value;
      } else if (!in_file && (word.text.size() <= 1 || word.text[0] != '-')) {
        if (source) {
          throw usage_error("a second source \"" + source_for_people(word.text) +
                            "\"; the monitor watches one");
        }
        source = word.text;
      } else {
        read_option(o, word, reader);
      }
    } catch (const usage_error& e) {
      if (!in_file) throw;
      throw usage_error(word.where + ": " + e.what());
    }
  }
  if (!file_source && !given_source) throw usage_error("no source given");
  o.source = given_source ? *given_source : *file_source;
  if (o.all_spaces) o.refresh = 1;
  if (o.hold_for > 0 && !o.hold_given) o.hold = hold_for_frames;
  try {
    check_mqtt_options(o.out.mqtt);
    check_http_options(o.out.http);
    check_metrics_options(o.out.metrics);
  } catch (const usage_error&) {
    throw;
  } catch (const std::invalid_argument& e) {
    throw usage_error(e.what());  // a mistake in the options like any other
  }
  return o;
}
