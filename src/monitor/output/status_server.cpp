#include "monitor/output/status_server.h"

#include <chrono>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <thread>

#include "common/log_line.h"
#include "common/secret_file.h"
#include "monitor/output/http_listener.h"
#include "monitor/output/metrics_server.h"
#include "monitor/setup/map_draft.h"
#include "monitor/setup/setup_page.h"

bool loopback_address(const std::string& address) {
  return address == "127.0.0.1" || address == "localhost" || address == "::1" ||
         address.rfind("127.", 0) == 0;
}

namespace {

std::string read_token(const std::string& path) {
  const std::string token = read_secret_file(path, "--http-token-file");
  if (token.size() < 16) {
    throw std::runtime_error("the HTTP token in \"" + path +
                             "\" is shorter than 16 characters; use a long random one");
  }
  return token;
}

std::string random_text(int bytes) {
  std::random_device device;  // the system's entropy source
  const char* const digits = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < bytes; ++i) {
    const unsigned value = device() & 0xff;
    text += digits[value >> 4];
    text += digits[value & 15];
  }
  return text;
}

// Compares without stopping at the first difference, so the time taken
// does not tell how much of a guess was right.
bool same_secret(const std::string& a, const std::string& b) {
  unsigned char difference = a.size() != b.size();
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) difference |= a[i] ^ b[i];
  return difference == 0;
}

std::string cookie_value(const httplib::Request& request, const std::string& name) {
  const std::string cookies = request.get_header_value("Cookie");
  const std::string key = name + "=";
  std::size_t at = 0;
  while ((at = cookies.find(key, at)) != std::string::npos) {
    if (at == 0 || cookies[at - 1] == ' ' || cookies[at - 1] == ';') {
      const auto start = at + key.size();
      return cookies.substr(start, cookies.find(';', start) - start);
    }
    at += key.size();
  }
  return "";
}

// "127.0.0.1:8080" -> "127.0.0.1", "[::1]:8080" -> "::1".
std::string host_name(const std::string& host) {
  if (!host.empty() && host[0] == '[') return host.substr(1, host.find(']') - 1);
  return host.substr(0, host.find(':'));
}

// Why a request that changes files must be refused as not coming from the
// setup page itself, or "". A page of another site may make a browser post
// to the monitor (the browser then says so in Origin or Sec-Fetch-Site),
// and, where no token guards the server, may even rename itself to this
// address (DNS rebinding): then the Host it names is not a loopback name.
std::string foreign_request(const httplib::Request& request, bool guarded) {
  const std::string host = request.get_header_value("Host");
  if (!guarded && !loopback_address(host_name(host))) {
    return "without a token the setup answers only to a loopback name such as 127.0.0.1, not \"" +
           host + "\"";
  }
  if (request.has_header("Origin") && request.get_header_value("Origin") != "http://" + host) {
    return "a request from another site (" + request.get_header_value("Origin") + ")";
  }
  const std::string site = request.get_header_value("Sec-Fetch-Site");
  if (!site.empty() && site != "same-origin" && site != "none") {
    return "a request from another site (" + site + ")";
  }
  return "";
}

std::string error_json(const std::string& message, int space = 0) {
  return nlohmann::json{{"error", message}, {"space", space}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A text field of a request's JSON body; a form of another site cannot send
// JSON without asking first. Throws std::invalid_argument for the caller.
std::string json_field(const httplib::Request& request, const char* key) {
  if (request.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
    throw std::invalid_argument("the request is sent as application/json");
  }
  const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object() || !body.contains(key) || !body[key].is_string()) {
    throw std::invalid_argument(std::string("the request is {\"") + key + "\": \"...\"}");
  }
  return body[key].get<std::string>();
}

void add_setup_routes(httplib::Server& server, map_setup& setup, bool guarded) {
  const auto refuse = [guarded](const httplib::Request& q, httplib::Response& r) {
    const std::string why = foreign_request(q, guarded);
    if (why.empty()) return false;
    r.status = 403;
    r.set_content(error_json("refused: " + why), "application/json");
    return true;
  };
  // What the page must mend is a 422, a file that cannot be
  // written or read a 500, each with its reason.
  const auto answer = [refuse](const httplib::Request& q, httplib::Response& r, auto make) {
    if (refuse(q, r)) return;
    try {
      r.set_content(make(), "application/json");
    } catch (const adaptation_busy& e) {
      r.status = 409;
      r.set_content(error_json(e.what()), "application/json");
    } catch (const std::invalid_argument& e) {
      r.status = 422;
      r.set_content(error_json(e.what()), "application/json");
    } catch (const std::runtime_error& e) {
      r.status = 500;
      r.set_content(error_json(e.what()), "application/json");
    }
  };
  server.Get("/setup", [refuse](const httplib::Request& q, httplib::Response& r) {
    if (refuse(q, r)) return;
    r.set_content(setup_page_html, "text/html; charset=utf-8");
  });
  server.Get("/api/setup/map", [&setup, refuse](const httplib::Request& q, httplib::Response& r) {
    if (refuse(q, r)) return;
    r.set_content(setup.map_json(), "application/json");
  });
  server.Get("/api/setup/frames",
             [&setup, answer](const httplib::Request& q, httplib::Response& r) {
               answer(q, r, [&] { return setup.frames_json(); });
             });
  server.Get("/api/setup/frame", [&setup, refuse](const httplib::Request& q, httplib::Response& r) {
    if (refuse(q, r)) return;
    std::string named;
    const auto jpeg = setup.frame_jpeg(q.get_param_value("name"), named);
    if (!jpeg && q.get_param_value("name") == "live") {
      // Not a fault, so not an error in the browser's console: the page
      // asks again.
      r.status = 204;
      return;
    }
    if (!jpeg) {
      r.status = 404;
      r.set_content(error_json("no frame \"" + q.get_param_value("name") + "\""),
                    "application/json");
      return;
    }
    r.set_header("X-Frame-Name", named);
    r.set_content(*jpeg, "image/jpeg");
  });
  server.Get("/api/setup/labels",
             [&setup, answer](const httplib::Request& q, httplib::Response& r) {
               answer(q, r, [&] { return setup.guess_json(q.get_param_value("name")); });
             });
  server.Get("/api/setup/pick", [&setup, answer](const httplib::Request& q, httplib::Response& r) {
    answer(q, r, [&] {
      const std::string n = q.get_param_value("n");
      if (n.empty() || n.size() > 3 || n.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(n) < 1) {
        throw std::invalid_argument("n takes how many frames to pick, from 1, not \"" + n + "\"");
      }
      return setup.pick_json(std::stoi(n));
    });
  });
  server.Post(
      "/api/setup/labels", [&setup, answer](const httplib::Request& q, httplib::Response& r) {
        if (q.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
          r.status = 415;
          r.set_content(error_json("labels are sent as application/json"), "application/json");
          return;
        }
        answer(q, r, [&] {
          setup.save_labels(q.body);
          return std::string("{\"saved\": true}");
        });
      });
  // The camera's model trained further in the background, and put in force.
  server.Get("/api/setup/training",
             [&setup, answer](const httplib::Request& q, httplib::Response& r) {
               answer(q, r, [&] { return setup.adapt.status_json(); });
             });
  server.Post("/api/setup/training", [&setup, answer](const httplib::Request& q,
                                                      httplib::Response& r) {
    answer(q, r, [&] {
      const std::string action = json_field(q, "action");
      if (action == "start") {
        setup.adapt.start();
      } else if (action == "cancel") {
        setup.adapt.cancel();
      } else {
        throw std::invalid_argument("action is \"start\" or \"cancel\", not \"" + action + "\"");
      }
      return setup.adapt.status_json();
    });
  });
  server.Post("/api/setup/model",
              [&setup, answer](const httplib::Request& q, httplib::Response& r) {
                answer(q, r, [&] {
                  setup.adapt.use(json_field(q, "use"));
                  return setup.adapt.status_json();
                });
              });
  server.Post("/api/setup/map", [&setup, refuse, tag = log_tag::current()](
                                    const httplib::Request& q, httplib::Response& r) {
    const log_tag camera(tag);  // on the server's thread
    if (refuse(q, r)) return;
    // A form of another site cannot send JSON without asking first.
    if (q.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
      r.status = 415;
      r.set_content(error_json("the map is sent as application/json"), "application/json");
      return;
    }
    try {
      const long version = setup.save(q.body);
      r.set_content(nlohmann::json{{"version", version}}.dump(), "application/json");
    } catch (const draft_error& e) {
      r.status = 422;
      r.set_content(error_json(std::string("not saved: ") + e.what(), e.space()),
                    "application/json");
    } catch (const map_conflict& e) {
      r.status = 409;
      r.set_content(error_json(std::string("not saved: ") + e.what()), "application/json");
    } catch (const std::runtime_error& e) {
      log_line(log_level::warning,
               std::string("warning: the setup page's map was not saved: ") + e.what());
      r.status = 500;
      r.set_content(error_json(std::string("not saved, the old map stands: ") + e.what()),
                    "application/json");
    }
  });
}

}  // namespace

void check_http_options(const http_options& options) {
  if (options.port > 0 && !loopback_address(options.address) && options.token_file.empty() &&
      !options.insecure) {
    throw std::invalid_argument(
        "--http on " + options.address +
        " would show the lot to anyone on the network; give --http-token-file FILE, or "
        "--http-insecure if that is what you want");
  }
}

namespace {

// How long a browser stays signed in, closed and opened again meanwhile.
constexpr std::chrono::hours session_life(14 * 24);

// The page where a person types the token, for a browser whose link is
// spent or was never had: a new sign-in without a restart.
const char* const sign_in_page = R"page(<!doctype html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Sign in</title>
<style>body { font-family: system-ui, sans-serif; background: #1d2126; color: #eee; margin: 3em; }
input, button { font: inherit; padding: 0.4em; }</style></head>
<body><h1>Parking lot: sign in</h1>
<p>MESSAGE</p>
<form method="post" action="/login"><label>Token (the monitor's token file)
<input type="password" name="token" autocomplete="current-password" autofocus></label>
<button>Sign in</button></form></body></html>
)page";

std::string sign_in_page_saying(const std::string& message) {
  std::string page = sign_in_page;
  return page.replace(page.find("MESSAGE"), 7, message);
}

}  // namespace

struct status_server::impl {
  http_listener http;
  httplib::Server& server = http.server;
  std::string token, once;
  // Each monitor's own cookie: cookies are a host's, whatever the port.
  std::string cookie;
  std::mutex mutex;
  // Signed-in browsers by their session, until when; the link's first.
  std::map<std::string, std::chrono::steady_clock::time_point> sessions;
  std::string link_session;

  // A new session, its cookie set on `response`; under `mutex`.
  std::string sign_in(httplib::Response& response) {
    const auto now = std::chrono::steady_clock::now();
    for (auto i = sessions.begin(); i != sessions.end();) {
      i = i->second < now ? sessions.erase(i) : std::next(i);
    }
    const std::string session = random_text(32);
    sessions[session] = now + session_life;
    response.set_header("Set-Cookie",
                        cookie + "=" + session + "; Max-Age=" +
                            std::to_string(std::chrono::seconds(session_life).count()) +
                            "; HttpOnly; SameSite=Strict; Path=/");
    response.set_redirect("/");
    return session;
  }
};

status_server::status_server(const http_options& options, status_board& board, map_setup* setup,
                             const monitor_metrics* metrics)
    : impl_(std::make_unique<impl>()) {
  impl& s = *impl_;
  if (!options.token_file.empty()) {
    s.token = read_token(options.token_file);
    s.once = random_text(16);
    s.cookie = "parking_session_" + std::to_string(options.port);
  }
  // The largest body is a map from the setup page: a few hundred bytes a
  // space, for the most spaces a map may have. httplib answers 413 beyond.
  s.server.set_payload_max_length(setup ? 4 * 1024 * 1024 : 64 * 1024);

  s.server.set_pre_routing_handler(
      [&s](const httplib::Request& request, httplib::Response& response) {
        // A parameter the API does not take is the caller's mistake, said
        // rather than ignored.
        // The page asks for the snapshot with a time in it, so no cache serves
        // an old picture.
        const bool city = request.path.rfind("/api/ngsi/", 0) == 0;
        const char* const taken = request.path == "/api/events" ? "since"
                                  : request.path == "/login"
                                      ? (request.method == "POST" ? "token" : "code")
                                  : request.path == "/snapshot.jpg"     ? "at"
                                  : request.path == "/api/setup/frame"  ? "name"
                                  : request.path == "/api/setup/labels" ? "name"
                                  : request.path == "/api/setup/pick"   ? "n"
                                  : city                                ? "options"
                                                                        : "";
        for (const auto& param : request.params) {
          if (param.first != taken) {
            response.status = 400;
            response.set_content(request.path + " takes no parameter \"" + param.first + "\"\n",
                                 "text/plain");
            return httplib::Server::HandlerResponse::Handled;
          }
        }
        if (s.token.empty()) return httplib::Server::HandlerResponse::Unhandled;
        if (request.path == "/login") {
          std::lock_guard<std::mutex> lock(s.mutex);
          const std::string code = request.get_param_value("code");
          if (request.method == "GET" && !s.once.empty() && same_secret(code, s.once)) {
            // The link works until the browser it signed in comes back with its
            // cookie (below): an answer lost on the way, from a machine too busy
            // to send it in time, does not spend it.
            s.link_session = s.sign_in(response);
            return httplib::Server::HandlerResponse::Handled;
          }
          if (request.method == "GET" && !request.has_param("code")) {
            response.set_content(sign_in_page_saying("Type the token to sign this browser in."),
                                 "text/html; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
          }
          // The typed token comes in the body, read after this: its route.
          if (request.method == "POST") return httplib::Server::HandlerResponse::Unhandled;
        }
        const std::string authorization = request.get_header_value("Authorization");
        const std::string bearer = "Bearer ";
        const bool by_header = authorization.rfind(bearer, 0) == 0 &&
                               same_secret(authorization.substr(bearer.size()), s.token);
        bool by_cookie = false;
        {
          const std::string session = cookie_value(request, s.cookie);
          std::lock_guard<std::mutex> lock(s.mutex);
          const auto found = session.empty() ? s.sessions.end() : s.sessions.find(session);
          by_cookie = found != s.sessions.end() && found->second > std::chrono::steady_clock::now();
          // The link has signed its browser in: it works no more.
          if (by_cookie && found->first == s.link_session) s.once.clear();
        }
        if (by_header || by_cookie) return httplib::Server::HandlerResponse::Unhandled;
        response.status = 401;
        response.set_header("WWW-Authenticate", "Bearer");
        response.set_content(
            "a token is needed: the Authorization header, the link printed at start, or the "
            "token typed at /login\n",
            "text/plain");
        return httplib::Server::HandlerResponse::Handled;
      });

  s.server.Post("/login", [&s](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.token.empty() && same_secret(request.get_param_value("token"), s.token)) {
      s.sign_in(response);
      return;
    }
    response.status = 401;
    response.set_content(sign_in_page_saying("That is not the token; try again."),
                         "text/html; charset=utf-8");
  });
  s.server.Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(status_page_html, "text/html; charset=utf-8");
  });
  s.server.Get("/api/state", [&board](const httplib::Request&, httplib::Response& r) {
    r.set_content(board.state_json(), "application/json");
  });
  s.server.Get("/api/events", [&board](const httplib::Request& q, httplib::Response& r) {
    const std::string since = q.get_param_value("since");
    if (q.has_param("since") && !since_accepted(since)) {
      r.status = 400;
      r.set_content(
          "since takes an event number (since=12) or an ISO time in UTC "
          "(since=2026-12-16T10:00:00Z), not \"" +
              since + "\"\n",
          "text/plain");
      return;
    }
    r.set_content(board.events_json(since), "application/json");
  });
  s.server.Get("/api/history", [&board](const httplib::Request&, httplib::Response& r) {
    r.set_content(board.history_json(), "application/json");
  });
  s.server.Get("/snapshot.jpg", [&board](const httplib::Request&, httplib::Response& r) {
    const auto jpeg = board.snapshot_jpeg();
    if (!jpeg) {
      r.status = 503;
      r.set_content("no frame yet\n", "text/plain");
      return;
    }
    r.set_content(reinterpret_cast<const char*>(jpeg->data()), jpeg->size(), "image/jpeg");
  });
  // The city data models, key-values by default, NGSI-LD normalized with
  // options=normalized (the word a context broker's API uses).
  const auto city_route = [&board, options](auto build) {
    return [&board, options, build](const httplib::Request& q, httplib::Response& r) {
      const std::string form = q.get_param_value("options");
      if (q.has_param("options") && form != "keyValues" && form != "normalized") {
        r.status = 400;
        r.set_content("options takes keyValues or normalized, not \"" + form + "\"\n",
                      "text/plain");
        return;
      }
      const lot_reading lot = board.reading();
      const std::optional<geo_point> where = lot_position(options.position, lot.details);
      if (!where) {
        r.status = 404;
        r.set_content(
            "the lot has no position, which the data models require of every entity: start "
            "the monitor with --lot-position LATITUDE,LONGITUDE, or give the spaces theirs in "
            "the map's space details\n",
            "text/plain");
        return;
      }
      const entity_form as =
          form == "normalized" ? entity_form::normalized : entity_form::key_values;
      r.set_content(build(lot, options.lot, *where, as),
                    as == entity_form::normalized ? "application/ld+json" : "application/json");
    };
  };
  s.server.Get("/api/ngsi/ParkingSpot", city_route(parking_spots_json));
  s.server.Get("/api/ngsi/OffStreetParking", city_route(off_street_parking_json));
  if (!options.report_folder.empty()) {
    // Files only, under the same token as the rest; httplib refuses a path
    // that climbs out of the folder.
    if (!s.server.set_mount_point("/report", options.report_folder)) {
      throw std::runtime_error("cannot serve the report folder \"" + options.report_folder +
                               "\": it is not a folder");
    }
    board.report_link("/report/report.html");
  }
  if (metrics) {
    s.server.Get("/metrics", [metrics](const httplib::Request&, httplib::Response& r) {
      r.set_content(metrics->text(), metrics_content_type);
    });
  }
  s.server.Get("/healthz", [&board](const httplib::Request&, httplib::Response& r) {
    const bool healthy = board.healthy();
    r.status = healthy ? 200 : 503;
    r.set_content(healthy ? "ok\n" : "no frames\n", "text/plain");
  });

  if (setup) {
    if (!s.token.empty() || loopback_address(options.address)) {
      add_setup_routes(s.server, *setup, !s.token.empty());
    } else {
      const auto closed = [](const httplib::Request&, httplib::Response& r) {
        r.status = 403;
        r.set_content(error_json("the setup changes files: served beyond loopback only with "
                                 "--http-token-file"),
                      "application/json");
      };
      s.server.Get(R"(/setup|/api/setup/.*)", closed);
      s.server.Post(R"(/api/setup/.*)", closed);
    }
  }

  s.http.listen(options.address, options.port);
  const std::string host = options.address.find(':') != std::string::npos
                               ? "[" + options.address + "]"
                               : options.address;
  if (s.token.empty()) {
    log_line(log_level::info, "parking_monitor: status page at http://" + host + ":" +
                                  std::to_string(options.port) + "/");
  } else {
    log_line(log_level::info, "parking_monitor: status page at http://" + host + ":" +
                                  std::to_string(options.port) + "/login?code=" + s.once +
                                  " (this link works once, then the token typed at /login; "
                                  "a browser stays signed in for 14 days; API clients send "
                                  "\"Authorization: Bearer <token>\")");
  }
}

status_server::~status_server() = default;
