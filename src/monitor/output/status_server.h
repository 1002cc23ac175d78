// The monitor's status page and HTTP API (cpp-httplib), served from the
// server's own threads: GET / (the page), /api/state, /api/events,
// /api/history, /snapshot.jpg, /healthz, /metrics, and the lot in the city data
// models: /api/ngsi/ParkingSpot and /api/ngsi/OffStreetParking; and routes
// another wing serves (the map page's: served_routes.h), which change
// files, so only behind a token or on loopback.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "monitor/output/city_models.h"
#include "monitor/output/metrics.h"
#include "monitor/output/served_routes.h"
#include "monitor/output/status_board.h"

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

class status_server {
 public:
  // Binds at once (throws naming the address when it cannot) and serves
  // until destroyed. With a token, prints a one-time sign-in link on stderr.
  // `more`: another wing's routes (the map page's), or null for none.
  // `metrics`: served as /metrics when given.
  status_server(const http_options& options, status_board& board,
                const served_routes* more = nullptr, const monitor_metrics* metrics = nullptr);
  ~status_server();
  status_server(const status_server&) = delete;
  status_server& operator=(const status_server&) = delete;

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

// The page itself: status_page.html with its script status_page.js, made one
// string at build time (cmake/embed_page.cmake), nothing fetched from elsewhere.
extern const char* const status_page_html;
