// Several cameras' monitors in one process, each on its own thread, as a
// trial of what a camera costs when the libraries, their buffers and the
// process are paid once: the monitor's own run for each set of options.
//   cameras_trial OPTIONS... [-- OPTIONS...]...   (each set as parking_monitor takes it)
// Every monitor stops at the first stop request or the first error, which
// ends the trial with that camera's message.

#include <csignal>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "classifier/thread_policy.h"
#include "common/heap_settings.h"
#include "common/stop_request.h"
#include "common/tool_main.h"
#include "monitor/monitor_run.h"

int main(int argc, char** argv) {
  keep_large_blocks();
  std::signal(SIGPIPE, SIG_IGN);
  return tool_main(argc, argv, "usage: cameras_trial OPTIONS... [-- OPTIONS...]...\n", [&] {
    stop_request stop;
    const stop_signals signals(stop);
    std::vector<std::vector<char*>> cameras(1, std::vector<char*>{argv[0]});
    for (int i = 1; i < argc; ++i) {
      if (std::string(argv[i]) == "--")
        cameras.emplace_back(std::vector<char*>{argv[0]});
      else
        cameras.back().push_back(argv[i]);
    }
    std::vector<monitor_options> options;
    for (std::vector<char*>& words : cameras)
      options.push_back(parse_monitor_options(static_cast<int>(words.size()), words.data()));

    std::mutex failed_mutex;
    std::exception_ptr failed;
    std::vector<std::thread> threads;
    for (const monitor_options& camera : options) {
      threads.emplace_back([&, &camera = camera] {
        // OpenMP's thread count is each thread's own: set where the network runs.
        use_one_compute_thread();
        try {
          run_monitor(camera, stop);
        } catch (...) {
          const std::lock_guard<std::mutex> lock(failed_mutex);
          if (!failed) failed = std::current_exception();
          stop.request();
        }
      });
    }
    for (std::thread& t : threads) t.join();
    if (failed) std::rethrow_exception(failed);
    return 0;
  });
}
