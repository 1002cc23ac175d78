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
#include "monitor/output/output_options.h"
#include "monitor/output/served_routes.h"
#include "monitor/output/status_board.h"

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
