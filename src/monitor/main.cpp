// parking_monitor: watches a video, a folder of frames, a camera or a stream
// and reports every parking space's state as data, without a display.
//   parking_monitor [options] SOURCE     (parking_monitor --help lists them)

#include <csignal>
#include <exception>
#include <iostream>
#include <stdexcept>

#include "classifier/thread_policy.h"
#include "common/heap_settings.h"
#include "common/log_line.h"
#include "common/stop_request.h"
#include "common/tool_main.h"
#include "interactive/x_display.h"
#include "monitor/camera_group.h"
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
    use_one_compute_thread();
    if (!options.cameras.empty()) {
      run_camera_group(read_camera_group(options.cameras, argc, argv), stop);
      return 0;
    }
    if (options.out.show) require_window_display();
    service_notice service;
    log_line(log_level::info, summary_line(run_monitor(options, stop, service)));
    return 0;
  });
}
