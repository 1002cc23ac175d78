// What another wing serves on the status server (the map page's routes),
// handed to it by the loop, so that the server knows its routes without
// knowing what they do.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace httplib {
class Server;
}

struct served_routes {
  // Puts the routes on `server`; `guarded`: a token guards the server.
  std::function<void(httplib::Server& server, bool guarded)> add;
  // The one query parameter one of these paths takes; null for a path not
  // of these routes, "" for one that takes none.
  std::function<const char*(const std::string& path)> parameter;
  // The largest request body any of them takes.
  std::size_t largest_body = 64 * 1024;
  // They change files, so they are served only behind a token or on
  // loopback; elsewhere their paths (a pattern) are answered 403 with
  // `closed_answer` (JSON).
  std::string paths;
  std::string closed_answer;
};

// 127.0.0.0/8, ::1 or localhost.
bool loopback_address(const std::string& address);
