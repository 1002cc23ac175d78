#include "monitor/setup/setup_routes.h"

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "common/log_line.h"
#include "monitor/setup/map_draft.h"
#include "monitor/setup/setup_page.h"

namespace {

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

served_routes setup_routes(map_setup& setup) {
  served_routes routes;
  routes.add = [&setup](httplib::Server& server, bool guarded) {
    add_setup_routes(server, setup, guarded);
  };
  routes.parameter = [](const std::string& path) -> const char* {
    if (path == "/api/setup/frame" || path == "/api/setup/labels") return "name";
    if (path == "/api/setup/pick") return "n";
    if (path == "/setup" || path.rfind("/api/setup/", 0) == 0) return "";
    return nullptr;
  };
  // A map: a few hundred bytes a space, for the most spaces a map may have.
  routes.largest_body = 4 * 1024 * 1024;
  routes.paths = R"(/setup|/api/setup/.*)";
  routes.closed_answer =
      error_json("the setup changes files: served beyond loopback only with --http-token-file");
  return routes;
}
