/*
 * Answers the monitor's HTTP requests: it sets up sign-in, registers the routes and then starts
 * listening, in that order, so that the first request already meets the token check. A request
 * passes first through the pre-routing handler, which refuses unknown parameters and, when a token
 * is set, lets through a bearer header, a live session cookie or a sign-in attempt. What passes
 * goes on to a route that builds its answer from the status board, the metrics or the routes
 * handed in. Sessions and the one-time code are shared between server threads under one mutex.
 */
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
#include "monitor/output/served_routes.h"

namespace {

// Runs in the constructor before anything listens, so a token of 15 characters stops the start
// instead of serving behind it.
std::string read_token(const std::string& path) {
  const std::string token = read_secret_file(path, "--http-token-file");
  if (token.size() < 16) {
    throw std::runtime_error("the HTTP token in \"" + path +
                             "\" is shorter than 16 characters; use a long random one");
  }
  return token;
}

// Gives two hex digits per byte, so 16 bytes make 32 characters. A value of 0xa7 becomes "a7": the
// high half, 10, picks 'a' and the low half, 7, picks '7'.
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
  // Starts at 1 when the lengths differ, since the loop covers just the shorter length: "abc"
  // against "abcd" finds no differing character there and must still fail. Two empty strings
  // compare equal, so callers test for an unset secret themselves.
  unsigned char difference = a.size() != b.size();
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) difference |= a[i] ^ b[i];
  return difference == 0;
}

// Finds one cookie in a header such as "a=1; NAME=ab12; b=2", giving "ab12", or "" when it is
// absent.
std::string cookie_value(const httplib::Request& request, const std::string& name) {
  const std::string cookies = request.get_header_value("Cookie");
  const std::string key = name + "=";
  std::size_t at = 0;
  while ((at = cookies.find(key, at)) != std::string::npos) {
    // The name must start the header or follow a separator; otherwise a cookie whose name merely
    // ends in this one would be taken for it.
    if (at == 0 || cookies[at - 1] == ' ' || cookies[at - 1] == ';') {
      const auto start = at + key.size();
      // For the last cookie there is no ';': find gives npos, and the length, still huge after the
      // subtraction, is cut by substr at the end of the header.
      return cookies.substr(start, cookies.find(';', start) - start);
    }
    at += key.size();
  }
  return "";
}

}  // namespace

// Decides from the options alone, without opening the token file; a port of 0 or below passes,
// whatever the address.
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

// The message goes into the HTML unescaped, so pass fixed text, not something from a request. The
// page must keep its MESSAGE mark: without it find gives npos and replace throws.
std::string sign_in_page_saying(const std::string& message) {
  std::string page = sign_in_page;
  return page.replace(page.find("MESSAGE"), 7, message);
}

}  // namespace

// The state the handlers share. They hold references into it, so it lives on the heap at one
// address for as long as the server does.
struct status_server::impl {
  http_listener http;
  // Refers into `http`, so it must stay declared after it.
  httplib::Server& server = http.server;
  // An empty `token` means that no sign-in is asked for; an empty `once` means that the link is
  // spent or was not made.
  std::string token, once;
  // Each monitor's own cookie: cookies are a host's, whatever the port.
  std::string cookie;
  // Handlers run on several threads and take this before touching `once`, `sessions` or
  // `link_session`. `token` and `cookie` are set before listening and just read afterwards.
  std::mutex mutex;
  // Signed-in browsers by their session, until when; the link's first.
  std::map<std::string, std::chrono::steady_clock::time_point> sessions;
  std::string link_session;

  // A new session, its cookie set on `response`; under `mutex`.
  std::string sign_in(httplib::Response& response) {
    const auto now = std::chrono::steady_clock::now();
    // Sessions that ran out are dropped at each sign-in, so the map does not grow with browsers
    // that stay away.
    for (auto i = sessions.begin(); i != sessions.end();) {
      i = i->second < now ? sessions.erase(i) : std::next(i);
    }
    const std::string session = random_text(32);
    // The server's deadline and the cookie's Max-Age come from the same constant: 14 * 24 hours is
    // 1209600 seconds. Use does not extend either; a browser signs in again 14 days after it last
    // did.
    sessions[session] = now + session_life;
    response.set_header("Set-Cookie",
                        cookie + "=" + session + "; Max-Age=" +
                            std::to_string(std::chrono::seconds(session_life).count()) +
                            "; HttpOnly; SameSite=Strict; Path=/");
    response.set_redirect("/");
    return session;
  }
};

// Handlers keep `board`, `more` and `metrics` by reference or pointer, so all three must outlive
// the server.
status_server::status_server(const http_options& options, status_board& board,
                             const served_routes* more, const monitor_metrics* metrics)
    : impl_(std::make_unique<impl>()) {
  impl& s = *impl_;
  if (!options.token_file.empty()) {
    s.token = read_token(options.token_file);
    s.once = random_text(16);
    s.cookie = "parking_session_" + std::to_string(options.port);
  }
  // httplib answers 413 beyond.
  s.server.set_payload_max_length(more ? more->largest_body : 64 * 1024);

  // Runs before every route, mounted folder included, so with a token set /healthz and /metrics
  // need it too. Handled ends the request with the response as filled in; Unhandled passes it on
  // to its route.
  s.http.set_pre_routing_handler(
      [&s, more](const httplib::Request& request, httplib::Response& response) {
        // A parameter the API does not take is the caller's mistake, said
        // rather than ignored.
        // The page asks for the snapshot with a time in it, so no cache serves
        // an old picture.
        const bool city = request.path.rfind("/api/ngsi/", 0) == 0;
        const char* const theirs = more ? more->parameter(request.path) : nullptr;
        // One parameter name at most is allowed per path, and "" allows none: /api/events?since=12
        // passes, while /api/state?x=1 gets 400.
        const char* const taken = request.path == "/api/events" ? "since"
                                  : request.path == "/login"
                                      ? (request.method == "POST" ? "token" : "code")
                                  : request.path == "/snapshot.jpg" ? "at"
                                  : theirs                          ? theirs
                                  : city                            ? "options"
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
          // The emptiness test matters once the link is spent: a request with an empty code would
          // otherwise equal the cleared `once` and be signed in.
          if (request.method == "GET" && !s.once.empty() && same_secret(code, s.once)) {
            // The link works until the browser it signed in comes back with its
            // cookie (below): an answer lost on the way, from a machine too busy
            // to send it in time, does not spend it.
            s.link_session = s.sign_in(response);
            return httplib::Server::HandlerResponse::Handled;
          }
          // The form is shown without a token, as it is the way to get in. A wrong code does not
          // get it: it falls through to the checks below and ends in 401 unless a header or cookie
          // admits it.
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
        // The prefix test comes first, so substr is reached just when the header is at least as
        // long as "Bearer ".
        const bool by_header = authorization.rfind(bearer, 0) == 0 &&
                               same_secret(authorization.substr(bearer.size()), s.token);
        bool by_cookie = false;
        {
          const std::string session = cookie_value(request, s.cookie);
          std::lock_guard<std::mutex> lock(s.mutex);
          const auto found = session.empty() ? s.sessions.end() : s.sessions.find(session);
          // The deadline is tested here as well, because an expired session stays in the map until
          // the next sign-in sweeps it.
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

  // The typed token makes an ordinary session and leaves `link_session` alone, so the printed link
  // still works afterwards.
  s.server.Post("/login", [&s](const httplib::Request& request, httplib::Response& response) {
    {
      // The lock ends with this block, before the sleep below; held through it, one mistyped token
      // would stall the other requests that need a session looked up.
      std::lock_guard<std::mutex> lock(s.mutex);
      // Without the emptiness test, a monitor that has no token would accept an empty one.
      if (!s.token.empty() && same_secret(request.get_param_value("token"), s.token)) {
        s.sign_in(response);
        return;
      }
    }
    // A person who mistyped waits a moment; a guesser, a moment a guess.
    std::this_thread::sleep_for(std::chrono::seconds(1));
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
    // has_param tells a missing `since`, which asks for every event kept, from one that was given
    // and must be well formed.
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
    // `options` is copied into the handler, as the constructor's reference may be gone by the time
    // a request comes.
    return [&board, options, build](const httplib::Request& q, httplib::Response& r) {
      const std::string form = q.get_param_value("options");
      if (q.has_param("options") && form != "keyValues" && form != "normalized") {
        r.status = 400;
        r.set_content("options takes keyValues or normalized, not \"" + form + "\"\n",
                      "text/plain");
        return;
      }
      // One reading serves both the position and the entities, so they agree even if the frame
      // loop updates the board meanwhile.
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
      // Without the parameter `form` is "", which gives key-values, just as keyValues does.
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
    // Told to the board after the mount has succeeded, so the page does not link to a folder that
    // is not served.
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

  // Routes that change files are served only behind a token or on loopback.
  if (more) {
    // Without a token on an address others can reach, the same paths answer 403 with a ready JSON
    // text, so the page can tell "closed" from "not there".
    if (!s.token.empty() || loopback_address(options.address)) {
      more->add(s.server, !s.token.empty());
    } else {
      const auto closed = [more](const httplib::Request&, httplib::Response& r) {
        r.status = 403;
        r.set_content(more->closed_answer, "application/json");
      };
      s.server.Get(more->paths, closed);
      s.server.Post(more->paths, closed);
    }
  }

  // Comes after all the routes, since requests may arrive as soon as this returns.
  s.http.listen(options.address, options.port);
  // An IPv6 address needs brackets in a URL, or its colons run into the port's: "::1" becomes
  // "[::1]".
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

// Defined here, where `impl` is complete; unique_ptr cannot delete it from the header alone.
status_server::~status_server() = default;
