/*
 * Reads the monitor's command line and options files into a monitor_options, and refuses
 * combinations that cannot work together. A monitor_table binds each option name to a handler that
 * writes into the table's own `o`, so parsing fills the options as a side effect, and the checks
 * that span several options run afterwards, in finished. A single camera goes through
 * parse_monitor_options; with --cameras that call returns early, and parse_camera_options parses
 * the same command line again for one camera together with its file. Mistakes found here are
 * thrown as usage_error. Relative paths of a grouped camera are moved into its folder before the
 * final checks.
 */
#include "monitor/options.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <vector>

#include "common/command_line.h"
#include "common/options_table.h"
#include "monitor/input/frame_source.h"
#include "monitor/input/source_name.h"
#include "monitor/state/hold.h"

namespace {

// "LATITUDE,LONGITUDE" in degrees, as maps give them.
geo_point parse_lot_position(const std::string& text) {
  const auto comma = text.find(',');
  const auto degrees = [&](const std::string& part, double most) {
    // strtod leaves `end` at the first character it could not use, so "18.1,5" stops at its comma
    // and is refused. An empty part has to be tested by itself: there `end` already points at the
    // terminator and the value would pass as 0.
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
  // An empty part is refused whatever the limit, so this call throws. Without it a text with no
  // comma would be read twice, since npos + 1 wraps to 0: "45" would become latitude 45 and
  // longitude 45.
  if (comma == std::string::npos) degrees("", 0);
  return {degrees(text.substr(0, comma), 90), degrees(text.substr(comma + 1), 180)};
}

// `--http` or `--metrics`: a port alone serves on the default address.
void listen_on(const std::string& arg, const std::string& address, std::string& host, int& port) {
  if (!address.empty() && address.find_first_not_of("0123456789") == std::string::npos) {
    port = static_cast<int>(whole_number(arg + " port", address, 1, 65535));
    return;
  }
  const host_port where = parse_host_port(arg, address);
  // parse_host_port lets the port be absent, as --mqtt needs; a server to listen on must have one.
  // Both outputs are still untouched when this throws.
  if (!where.port) throw usage_error(arg + " \"" + address + "\" needs a port");
  host = where.host;
  port = *where.port;
}

// Every option of the monitor, read into `o`; the sources the command line
// and the options file name are kept apart, since the command line's wins.
struct monitor_table {
  monitor_options o;
  std::optional<std::string> file_source, given_source;
  options_table table{"parking_monitor [options] SOURCE", ""};

  // One source may come from the files and one from the command line, since each has its own slot;
  // a second one for the same slot is an error rather than a silent replacement.
  void source(const std::string& value, bool from_file) {
    std::optional<std::string>& slot = from_file ? file_source : given_source;
    if (slot) {
      throw usage_error("a second source \"" + source_for_people(value) +
                        "\"; the monitor watches one");
    }
    slot = value;
  }

  monitor_table();
  monitor_table(const monitor_table&) = delete;  // the table's entries point into it
  monitor_table& operator=(const monitor_table&) = delete;
};

// Binds every option to its place in `o`. The handlers run long after this constructor has
// returned, so what they hold must outlive it: `out`, `mqtt` and `http` are references to members,
// and capturing them by reference reaches the member, not the local name. The helper lambdas below
// are true locals and must be captured by copy.
monitor_table::monitor_table() {
  options_table& t = table;
  output_options& out = o.out;
  mqtt_options& mqtt = o.out.mqtt;
  http_options& http = o.out.http;
  // A handler for whole numbers from 1 to 1000000. Zero is refused, which --every relies on:
  // run_monitor divides a recording's frame rate by it. `name` is kept as a bare pointer, so it
  // must be a string literal.
  const auto whole = [](const char* name, int& into) {
    return [name, &into](const std::string& v) {
      into = static_cast<int>(whole_number(name, v, 1, 1000000));
    };
  };
  // A handler for a choice of two words, matched exactly, case included. `into` is written only
  // once the word is accepted, so a refused one leaves the earlier value.
  const auto one_of = [](const char* name, std::string& into, const char* a, const char* b) {
    return [=, &into](const std::string& v) {
      if (v != a && v != b) {
        throw usage_error(std::string(name) + " takes " + a + " or " + b + ", not \"" + v + "\"");
      }
      into = v;
    };
  };
  // For options whose empty string means "not given" further on: without this check, --keep-frames
  // "" or --overstay "" would be accepted and then quietly do nothing.
  const auto not_empty = [](const char* name, const char* what, std::string& into) {
    return [=, &into](const std::string& v) {
      if (v.empty()) throw usage_error(std::string(name) + " needs " + what);
      into = v;
    };
  };

  t.note(
      "SOURCE             a video file, a folder of images, a camera number or a stream URL\n"
      "                   (or --source SOURCE)");
  // A bare SOURCE word does not come this way: the parser returns it, and parse_monitor_options
  // passes it to source() itself. Either form counts as the one source.
  t.value_where("--source", "SOURCE", "",
                [this](const std::string& v, bool from_file) { source(v, from_file); });
  t.value("--source-credentials", "FILE",
          "the stream's sign-in: the user on the first line, the\n"
          "password on the second (or one user:password line); chmod 600",
          o.source_credentials_file);
  t.value("--rtsp-transport", "tcp|udp", "how an RTSP stream travels (default tcp)",
          one_of("--rtsp-transport", o.rtsp_transport, "tcp", "udp"));
  t.flag("--follow",
         "the source folder is followed: the pictures there at start, then\n"
         "each new one as soon as it is written whole (a camera that uploads\n"
         "its stills by FTP or SMB), until stopped",
         o.follow);
  t.flag("--poll",
         "SOURCE is a camera's still-image URL, fetched every 1/--rate seconds\n"
         "(an http(s) URL ending in .jpg, .jpeg or .png is taken so anyway)",
         o.poll);
  t.flag("--exit-if-unavailable",
         "a camera or stream that cannot be opened at start is an\n"
         "error (by default it is retried like one lost later)",
         o.exit_if_unavailable);
  t.value("--map", "FILE", "parking map (default parking_map.txt), any number of spaces", o.map);
  t.value("--model", "FILE",
          "trained model (default LeNetTest.dat, else the shipped general model)",
          [this](const std::string& v) {
            // The name alone cannot tell a default from a choice, so the flag records it:
            // run_monitor takes a given model as it stands but looks for a fallback otherwise, and
            // finished refuses a given one beside --ensemble.
            o.model = v;
            o.model_given = true;
          });
  // Repeats add up instead of replacing, so an --ensemble in an options file and another on the
  // command line are both used. Folders and "shipped" are expanded into files later, by
  // run_monitor.
  t.value("--ensemble", "MODEL|DIR",
          "label with the mean margin of several models instead of one, each\n"
          "--ensemble a model file or a folder of them (*.dat); \"shipped\": the\n"
          "eight guessers that ship beside the general model. On a camera no\n"
          "model was trained on, right more often, for N times the network; a\n"
          "model trained from the map page replaces them (its score there is\n"
          "against the one model LeNetTest.dat or the shipped one, not them)",
          [this](const std::string& v) { o.ensemble.push_back(v); });
  t.flag("--decode-every-frame",
         "decode every frame of a stream, even when its keyframes come\n"
         "as often as --rate takes frames (by default only they are)",
         o.decode_every_frame);
  t.flag("--keep-memory",
         "keep the memory a frame used for the next, instead of giving\n"
         "it back after each frame of a live source a second or more apart:\n"
         "less CPU for more memory, where cameras run out of CPU first",
         o.keep_memory);
  t.value("--engine", "E",
          "what runs the network: onednn (default, faster) or dlib (the\n"
          "trainer's own code); the labels are the same",
          one_of("--engine", o.engine, "onednn", "dlib"));
  t.value("--every", "N", "classify every Nth frame of a file or folder (default 1)",
          whole("--every", o.every));
  t.value("--rate", "HZ",
          "at most HZ classified frames a second from a live source (default 2);\n"
          "a file or folder is then replayed at that pace",
          [this](const std::string& v) {
            // The flag matters for recordings: run_monitor passes the source a replay pace only
            // when the rate was given, and 0 otherwise, so the default rate does not slow a file
            // down.
            o.rate = positive_number("--rate", v, 1000);
            o.rate_given = true;
          });
  t.value("--hold", "N",
          "frames in a row that must agree before a state changes (default 3,\n"
          "but never longer than 2 s of the source's clock: each frame alone\n"
          "when frames are 2 s apart or more; said at start)",
          [this](const std::string& v) {
            // Without the flag run_monitor hands choose_hold a 0 in place of the default count,
            // which leaves the choice to the source's frame spacing.
            o.hold = static_cast<int>(whole_number("--hold", v, 1, 1000000));
            o.hold_given = true;
          });
  t.value("--hold-for", "S",
          "... and for S seconds of the source's clock (with --hold 2 unless\n"
          "given): the same setting at any frame rate",
          [this](const std::string& v) { o.hold_for = positive_number("--hold-for", v, 1e6); });
  t.value("--refresh", "N", "classify every space at least every N classified frames (default 20)",
          whole("--refresh", o.refresh));
  // Becomes a refresh of 1 in finished, so it wins over --refresh in whichever order the two are
  // given.
  t.flag("--all-spaces", "classify every space on every frame", o.all_spaces);
  t.value("--events", "FILE", "state changes as JSON Lines (default standard output)", out.events);
  t.value("--states", "FILE", "every classified frame's held states as CSV", out.states);
  t.flag("--append", "add to the events and states files instead of replacing them", out.append);
  t.value("--video", "FILE", "the annotated video", out.video);
  t.value("--snapshot", "FILE", "the latest annotated frame, replaced after each frame",
          out.snapshot);
  t.value("--utilisation", "FILE",
          "each space's share of time occupied and mean stay, CSV, at the end", out.utilisation);
  t.value("--keep-frames", "DIR",
          "keep a frame in DIR every 30 minutes of the source's clock, the\n"
          "newest 200, to draw a map and label on",
          not_empty("--keep-frames", "a folder", out.keep_frames));
  // Given in minutes, kept in seconds: 5 is stored as 300.
  t.value("--keep-every", "M", "... every M minutes instead", [&out](const std::string& v) {
    out.keep_every_s = 60 * positive_number("--keep-every", v, 1e6);
  });
  t.value("--keep-most", "N", "... the newest N instead", whole("--keep-most", out.keep_most));
  t.value("--adapt-swap", "auto|manual",
          "a model trained from the map page goes in force by itself\n"
          "when its check advises it: more spaces of the labelled frames held\n"
          "out right, and no fewer of either state (default manual: the page's\n"
          "button)",
          [this, one_of](const std::string& v) {
            // The handler made here is called at once, while `how` is still alive, and serves only
            // to check the word. Since "manual" writes false, it can undo an "auto" from an
            // options file.
            std::string how;
            one_of("--adapt-swap", how, "auto", "manual")(v);
            o.adapt_swap_auto = how == "auto";
          });
  t.value("--learn-every", "N",
          "the camera teaches itself: after every N new kept frames\n"
          "(--keep-frames), its model trained further on them at a low\n"
          "priority, with the page's labels if any, and put in force only when\n"
          "the training's check advises it; the model before kept for Roll back",
          whole("--learn-every", o.learn_every));
  t.value("--overstay", "M|FILE",
          "an event when a space stays occupied longer than M minutes, or per\n"
          "space from FILE (lines \"space,minutes\")",
          not_empty("--overstay", "minutes or a file", o.overstay));
  t.value(
      "--frozen-after", "S",
      "the same picture for S seconds makes every space unknown (default 10)",
      [this](const std::string& v) { o.frozen_after = positive_number("--frozen-after", v, 1e6); });
  t.value("--view-check", "S",
          "check every S seconds that the camera has not moved (default 10, 0 never)",
          [this](const std::string& v) {
            // Only the exact text "0" turns the check off here; other spellings, such as "0.0", go
            // to positive_number.
            o.view_check = v == "0" ? 0 : positive_number("--view-check", v, 1e6);
          });
  t.value(
      "--view-follow", "PX",
      "follow a moved view up to PX pixels; farther, it is lost (default 20)",
      [this](const std::string& v) { o.view_follow = positive_number("--view-follow", v, 1e4); });
  t.flag("--show", "a live window (q or Esc stops)", out.show);
  t.flag("--quiet", "no progress lines", o.quiet);
  t.value("--mqtt", "HOST[:PORT]",
          "publish the states to an MQTT broker (port 1883, 8883 with TLS)",
          [&mqtt](const std::string& v) {
            const host_port broker = parse_host_port("--mqtt", v);
            mqtt.host = broker.host;
            // 0 stands for "no port given". The default cannot be settled yet, because it depends
            // on TLS and the TLS options may come later on the command line.
            mqtt.port = broker.port.value_or(0);
          });
  t.value("--lot", "NAME", "the lot's name in topics and ids (default lot)", mqtt.lot);
  t.value("--camera", "NAME",
          "one of the lot's cameras: its topics under parking/<lot>/camera/NAME,\n"
          "its own Home Assistant device in the lot's area",
          mqtt.camera);
  t.value("--topic", "PREFIX", "topic prefix (default parking/<lot>)", mqtt.prefix);
  t.flag_or_value("--ha-discovery",
                  "Home Assistant discovery configs, under homeassistant/\n"
                  "(or under PREFIX/ with --ha-discovery=PREFIX)",
                  [&mqtt](const std::string& v) {
                    // An empty value is the bare flag. It fills in the usual prefix only when none
                    // is set, so "--ha-prefix ha --ha-discovery" keeps "ha", the same result as
                    // the other way round.
                    if (!v.empty()) {
                      mqtt.ha_prefix = v;
                    } else if (!mqtt.ha_prefix) {
                      mqtt.ha_prefix = "homeassistant";
                    }
                  });
  t.value("--ha-prefix", "PREFIX", "discovery configs under PREFIX/",
          [&mqtt](const std::string& v) { mqtt.ha_prefix = v; });
  t.value("--mqtt-user", "NAME", "sign in as NAME, the password read from --mqtt-password-file",
          mqtt.user);
  t.value("--mqtt-password-file", "FILE", "the broker's password, alone in FILE",
          mqtt.password_file);
  // Known to the table only to be refused, so that whoever tries it is told which option to use.
  t.flag("--mqtt-password", "", [] {
    throw usage_error(
        "--mqtt-password would show the password to anyone running ps; use "
        "--mqtt-password-file FILE");
  });
  t.value("--mqtt-cafile", "FILE", "TLS, the broker's certificate checked against FILE",
          mqtt.cafile);
  t.value("--mqtt-cert", "FILE", "a client certificate, with its key in --mqtt-key FILE",
          mqtt.cert);
  t.value("--mqtt-key", "FILE", "the client certificate's key", mqtt.key);
  t.value("--http", "[ADDRESS:]PORT",
          "a status page and HTTP API (address default 127.0.0.1), and\n"
          "the map page /setup to draw the spaces on the camera's frames\n"
          "(with a token, or on loopback only)",
          [&http](const std::string& v) { listen_on("--http", v, http.address, http.port); });
  t.value("--http-token-file", "FILE", "every request must carry the token in FILE",
          http.token_file);
  t.value("--lot-position", "LAT,LON", "where the lot is, for the city data models the API serves",
          [&http](const std::string& v) { http.position = parse_lot_position(v); });
  t.flag("--http-insecure", "serve beyond this machine without a token (never the map page)",
         http.insecure);
  t.value("--report-folder", "DIR",
          "parking_report's folder, served under /report/ and linked from\n"
          "the status page",
          http.report_folder);
  t.values("--cameras", "FILE...",
           "watch several cameras in one process, which costs less memory\n"
           "than one process each: each FILE one camera's options (its source\n"
           "among them), named as the file (north.conf: north). A camera's\n"
           "relative paths are in the folder of its name here (north/); the\n"
           "other options given with --cameras apply to every camera, winning\n"
           "over its own. An error of one camera stops them all",
           o.cameras);
  t.value("--metrics", "[ADDRESS:]PORT",
          "GET /metrics for Prometheus without a token, on loopback\n"
          "only (it is on --http too, behind the token)",
          [this](const std::string& v) {
            // The same address rules as --http but separate fields, so the two can listen on
            // different addresses and ports.
            listen_on("--metrics", v, o.out.metrics.address, o.out.metrics.port);
          });
}

}  // namespace

// The table is a temporary that lives to the end of this expression, long enough for help() to
// build its string; nothing is parsed.
std::string monitor_help() { return monitor_table().table.help(); }

namespace {

// The options as the table read them, checked and completed.
monitor_options finished(monitor_table& read) {
  // Works on the table's own options after all files and words are read, since these checks
  // compare options that may come in any order. A --cameras command line does not pass through
  // here itself; each of its cameras does, from parse_camera_options.
  monitor_options& o = read.o;
  // Tests the flag, not the name, because `model` holds a default even when nobody chose one.
  if (!o.ensemble.empty() && o.model_given) {
    throw usage_error("--model and --ensemble: one or the other");
  }
  // The page's held-out score weighs a new model against one model, never
  // against the ensemble that labels: a swap on that score alone could put
  // a worse labeller in force.
  if (!o.ensemble.empty() && o.adapt_swap_auto) {
    throw usage_error(
        "--adapt-swap auto weighs a new model against one model, not against --ensemble; "
        "put it in force from the map page");
  }
  if (o.learn_every > 0 && o.out.keep_frames.empty()) {
    throw usage_error(
        "--learn-every teaches the camera on its kept frames: give --keep-frames DIR");
  }
  if (o.learn_every > 0 && !o.ensemble.empty()) {
    throw usage_error(
        "--learn-every checks a new model against one model, not against --ensemble; "
        "leave one of them out");
  }
  if (o.all_spaces) o.refresh = 1;
  // A count given with --hold stays: "--hold-for 5" alone takes hold_for_frames, "--hold-for 5
  // --hold 4" keeps 4. hold_given is left false, as the count was not the user's.
  if (o.hold_for > 0 && !o.hold_given) o.hold = hold_for_frames;
  try {
    check_mqtt_options(o.out.mqtt);
    check_http_options(o.out.http);
    check_metrics_options(o.out.metrics);
  } catch (const usage_error&) {
    // Stands before the wider handler so that a usage_error goes on as the same exception, not
    // wrapped a second time.
    throw;
  } catch (const std::invalid_argument& e) {
    throw usage_error(e.what());  // a mistake in the options like any other
  }
  // Returns a copy. The table's handlers stay bound to read.o, which goes away with the caller's
  // table, so the result must not refer to it.
  return o;
}

// Gives strings the shape of argv. The pointers reach into `words`, hence the loop by reference,
// and they hold only while that vector and its strings are left unchanged. No null pointer ends
// the list, so the count must be passed along with it.
std::vector<char*> words_of(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& w : words) pointers.push_back(w.data());
  return pointers;
}

// Minutes, not a file.
bool plain_number(const std::string& text) {
  // "30" and "1.5" are minutes, "limits.txt" is a file. An empty text is neither, which is
  // harmless to place_in_folder, as it leaves empty paths alone.
  return !text.empty() && text.find_first_not_of("0123456789.") == std::string::npos;
}

}  // namespace

// Parses the command line of one camera or of a whole group. For a group the result carries the
// list of cameras and no source, and skips finished: main hands the list on, and each camera is
// then parsed and checked by itself.
monitor_options parse_monitor_options(int argc, char** argv) {
  monitor_table read;
  // The option handlers have all run by the time the loop starts, so a bare word after a
  // command-line --source is reported as a second source.
  for (const std::string& word : read.table.parse(argc, argv)) read.source(word, false);
  monitor_options& o = read.o;
  if (!o.cameras.empty()) {
    if (read.file_source || read.given_source) {
      throw usage_error(
          "--cameras: each camera's source is in its own options file, not \"" +
          source_for_people(read.given_source ? *read.given_source : *read.file_source) + "\"");
    }
    if (o.out.show) throw usage_error("--show and --cameras: one window shows one camera");
    return o;
  }
  if (!read.file_source && !read.given_source) throw usage_error("no source given");
  // The command line's source replaces the options file's without an error, so a file can hold a
  // default that one run overrides.
  o.source = read.given_source ? *read.given_source : *read.file_source;
  return finished(read);
}

// Builds one camera's options for a group. `argc` and `argv` are the group's whole command line,
// parsed afresh for each camera so that the shared options apply to it; `group_cameras` is how
// many cameras that line names, and `folder` is where the camera's relative paths belong.
monitor_options parse_camera_options(const std::string& file, const std::filesystem::path& folder,
                                     std::size_t group_cameras, int argc, char** argv) {
  // The command line's options files first, then the camera's, then the
  // command line's own words: each wins over what comes before (files are
  // read in their order, wherever they stand, and before any word).
  std::vector<std::string> words(argv, argv + argc);
  // Though added last, the file does not win over the words: with "--rate 1" on the command line
  // and a rate of 2 in north.conf, the camera runs at 1.
  words.insert(words.end(), {"--options", file});
  monitor_table read;
  // Taken only now, after the insert, which may move the strings and leave earlier pointers
  // dangling.
  std::vector<char*> all = words_of(words);
  read.table.parse(static_cast<int>(all.size()), all.data());
  // The group's own files and words name no source (parse_monitor_options),
  // and any camera beyond the group's came from this file.
  if (read.o.cameras.size() != group_cameras) {
    // The group's own list is parsed again here, so a group of three gives three; a camera file
    // that names another makes it four.
    throw usage_error("options file \"" + file + "\" is one camera's and names no cameras");
  }
  if (!read.file_source) throw usage_error("options file \"" + file + "\" names no source");
  read.o.source = *read.file_source;
  // Asked again although parse_monitor_options did so, because the camera's own file may have set
  // it.
  if (read.o.out.show) throw usage_error("--show and --cameras: one window shows one camera");
  read.o.quiet = true;  // a progress line of many cameras would be no one's
  // After the source is set, because it may be a path to place as well, and before finished, so
  // that the checks see the paths the run will use and the returned copy has them.
  place_in_folder(read.o, folder);
  return finished(read);
}

// Puts the relative paths of `o` under `folder`, defaults and shared command-line paths included,
// so that cameras given the same name for a file do not share it. To be called once: with a
// relative folder, a second call would make north/map.txt into north/north/map.txt.
void place_in_folder(monitor_options& o, const std::filesystem::path& folder) {
  const auto place = [&folder](std::string& path) {
    // An empty path means "not given" and must stay empty; joined to the folder it would turn into
    // the folder's own name and count as given. Absolute paths are kept. Normalising is done on
    // the text alone: "../shared/map.txt" in "north" becomes "shared/map.txt".
    if (!path.empty() && std::filesystem::path(path).is_relative()) {
      path = (folder / path).lexically_normal().string();
    }
  };
  // A stream URL or a camera number is not a path, and a folder put in front would spoil it.
  if (is_local_source(o.source)) place(o.source);
  // Pointers, so that the options themselves are rewritten. A new option that names a file has to
  // be added here, or its relative path would be taken from the working directory, the same for
  // every camera.
  for (std::string* path :
       {&o.source_credentials_file, &o.map, &o.model, &o.out.events, &o.out.states, &o.out.video,
        &o.out.snapshot, &o.out.utilisation, &o.out.keep_frames, &o.out.mqtt.password_file,
        &o.out.mqtt.cafile, &o.out.mqtt.cert, &o.out.mqtt.key, &o.out.http.token_file,
        &o.out.http.report_folder}) {
    place(*path);
  }
  if (!plain_number(o.overstay)) place(o.overstay);
  // Once placed, "shipped" reads "north/shipped", which no longer matches the special word and so
  // is taken as an ordinary folder or file.
  for (std::string& model : o.ensemble) {
    // "shipped" names the shipped guessers, unless the folder has its own.
    if (model != "shipped" || std::filesystem::exists(folder / model)) place(model);
  }
}
