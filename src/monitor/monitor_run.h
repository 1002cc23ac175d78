// The monitor's run: every classified frame of the source through the one
// road to the network, held states, and the outputs the options ask for.
#pragma once

#include <string>

#include "classifier/shared_classifier.h"
#include "common/stop_request.h"
#include "monitor/options.h"
#include "monitor/output/service_notice.h"
#include "monitor/state/dwell.h"

struct monitor_summary {
  long read = 0;
  long classified = 0;
  long skipped = 0;  // read but not classified, unreadable ones included
  long unreadable = 0;
  double seconds = 0;
  double compute_mean_ms = 0;  // per classified frame: patches, inputs, network
  double compute_worst_ms = 0;
  long spaces_classified = 0;
  long untrusted_frames = 0;  // every space unknown: dark, frozen, view lost
  long events = 0;
  space_use lot;  // occupied share and stays over the run
};

// A camera run beside others in one process (--cameras): the network it
// starts with is theirs too, and its decoder is let go between keyframes,
// for a heap they share.
struct camera_company {
  classifier_pool& networks;
};

// Runs until the source ends or a stop is requested; the outputs are whole and
// closed when it returns. Throws, naming the file or source, on an error.
// `service` tells the service manager how the run goes; `company`, when
// there is one, is the process's other cameras.
monitor_summary run_monitor(const monitor_options& options, stop_request& stop_asked,
                            service_notice& service, camera_company* company = nullptr);

// The run's one line at its end: "parking_monitor: N frames read, ...".
std::string summary_line(const monitor_summary& s);
