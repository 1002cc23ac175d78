// GET /metrics alone, on a port of its own without a token (--metrics), for
// a Prometheus on the same machine; beyond it, /metrics is scraped from the
// status server behind its token.
#pragma once

#include <memory>
#include <string>

#include "monitor/output/metrics.h"
#include "monitor/output/output_options.h"

class metrics_server {
 public:
  // Binds at once (throws naming the address when it cannot) and serves
  // until destroyed.
  metrics_server(const metrics_options& options, const monitor_metrics& metrics);
  ~metrics_server();
  metrics_server(const metrics_server&) = delete;
  metrics_server& operator=(const metrics_server&) = delete;

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

// Prometheus' text format, version 0.0.4, as every answer of /metrics says.
extern const char* const metrics_content_type;
