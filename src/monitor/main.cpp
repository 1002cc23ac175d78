// parking_monitor: watches a video, a folder of frames, a camera or a stream
// and reports every parking space's state as data, without a display.
//   parking_monitor [options] SOURCE     (parking_monitor --help lists them)

#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <stdexcept>

#include "classifier/thread_policy.h"
#include "common/heap_settings.h"
#include "common/log_line.h"
#include "common/stop_request.h"
#include "common/tool_main.h"
#include "interactive/x_display.h"
#include "monitor/monitor_run.h"

int main(int argc, char** argv) {
  keep_large_blocks();
  // A reader that goes away is a write error naming the output, not a kill.
  std::signal(SIGPIPE, SIG_IGN);
  // A file-size limit reached is a write error naming the file (and a
  // map's save refused whole), not a kill.
  std::signal(SIGXFSZ, SIG_IGN);
  return tool_main(argc, argv, monitor_help(), [&] {
    stop_request stop;
    // Before the monitor starts a thread, so that each leaves the signals to it.
    const stop_signals signals(stop);
    const monitor_options options = parse_monitor_options(argc, argv);
    if (options.out.show) require_window_display();
    use_one_compute_thread();
    const monitor_summary s = run_monitor(options, stop);
    char line[512];
    std::snprintf(line, sizeof line,
                  "parking_monitor: %ld frames read, %ld classified (%ld with every space "
                  "unknown), %ld skipped (%ld unreadable), %.1f s, %.1f frames/s; compute per "
                  "frame %.2f ms mean, %.2f ms worst; %ld events; spaces occupied %.0f%% of the "
                  "time they were known, %ld stays of %.1f s on average",
                  s.read, s.classified, s.untrusted_frames, s.skipped, s.unreadable, s.seconds,
                  s.classified / std::max(s.seconds, 1e-9), s.compute_mean_ms, s.compute_worst_ms,
                  s.events, 100 * s.lot.occupied_share, s.lot.stays, s.lot.mean_stay_s);
    log_line(log_level::info, line);
    return 0;
  });
}
