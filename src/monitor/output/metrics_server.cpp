/*
 * Answers GET /metrics from an http_listener, which is held behind impl so that the header does
 * not need httplib.
 */
#include "monitor/output/metrics_server.h"

#include <stdexcept>

#include "monitor/output/http_listener.h"
#include "monitor/output/status_server.h"

const char* const metrics_content_type = "text/plain; version=0.0.4; charset=utf-8";

void check_metrics_options(const metrics_options& options) {
  // Port 0 means no server, so its address is not checked.
  if (options.port > 0 && !loopback_address(options.address)) {
    throw std::invalid_argument(
        "--metrics on " + options.address +
        " would tell anyone on the network when the lot is empty: it has no sign-in. Keep it "
        "on loopback, or scrape /metrics from --http with its --http-token-file");
  }
}

struct metrics_server::impl {
  http_listener http;
};

metrics_server::metrics_server(const metrics_options& options, const monitor_metrics& metrics)
    : impl_(std::make_unique<impl>()) {
  httplib::Server& server = impl_->http.server;
  server.set_payload_max_length(4096);
  // The handler keeps a reference and runs on the server's threads: `metrics` must outlive this
  // object.
  server.Get("/metrics", [&metrics](const httplib::Request&, httplib::Response& r) {
    r.set_content(metrics.text(), metrics_content_type);
  });
  impl_->http.listen(options.address, options.port);
}

// Defined here, where impl is complete, as unique_ptr needs to delete it.
metrics_server::~metrics_server() = default;
