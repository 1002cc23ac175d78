/*
 * Reads one options file per camera and then runs the cameras side by side, a thread for each.
 * Names and output files are checked for clashes before any camera starts. The threads share the
 * service state, the networks and the stop request, and a failure in one stops the others through
 * that request. The failed names are gathered under a mutex and reported in one exception after
 * all threads have ended.
 */
#include "monitor/camera_group.h"

#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "classifier/thread_policy.h"
#include "common/command_line.h"
#include "common/heap_settings.h"
#include "common/log_line.h"
#include "monitor/monitor_run.h"
#include "monitor/output/service_notice.h"

namespace fs = std::filesystem;

namespace {

std::string camera_name(const std::string& file) {
  const fs::path path(file);
  // "north.conf" gives "north", while "north.txt" keeps its ending and is then refused for the
  // dot.
  const std::string name =
      path.extension() == ".conf" ? path.stem().string() : path.filename().string();
  if (!plain_name(name)) {
    throw usage_error("--cameras \"" + file +
                      "\": a camera is named by its file, and the name takes letters, digits, "
                      "\"_\" and \"-\" only");
  }
  return name;
}

// Two cameras writing one file would each cut the other's lines.
void check_outputs_apart(const std::vector<group_camera>& cameras) {
  std::map<std::string, std::string> written;  // file -> camera
  for (const group_camera& c : cameras) {
    const output_options& out = c.options.out;
    if (out.events.empty() && cameras.size() > 1) {
      throw usage_error("camera " + c.name +
                        ": its events would go to standard output with the other cameras'; "
                        "give each an --events file (a relative one is in its own folder)");
    }
    for (const std::string* file : {&out.events, &out.states, &out.video, &out.snapshot,
                                    &out.utilisation, &out.keep_frames}) {
      // An unset output names no file, so several cameras may leave the same one empty.
      if (file->empty()) continue;
      // Different spellings of one path must give one key: from /srv, "north/../log.csv" and
      // "log.csv" both become /srv/log.csv. This works on the text alone, so links are not
      // followed.
      const std::string key = fs::absolute(*file).lexically_normal().string();
      const auto [at, fresh] = written.emplace(key, c.name);
      if (!fresh) {
        throw usage_error("cameras " + at->second + " and " + c.name + " would both write \"" +
                          *file + "\"");
      }
    }
  }
}

}  // namespace

std::vector<group_camera> read_camera_group(const std::vector<std::string>& files, int argc,
                                            char** argv) {
  std::vector<group_camera> cameras;
  std::map<std::string, std::string> named;  // name -> file
  for (const std::string& file : files) {
    const std::string name = camera_name(file);
    // On a repeat, emplace keeps the first entry, so at->second is the earlier file for the
    // message.
    const auto [at, fresh] = named.emplace(name, file);
    if (!fresh) {
      throw usage_error("--cameras \"" + at->second + "\" and \"" + file + "\" are both camera " +
                        name);
    }
    std::error_code failed;
    // A folder that already exists is no error here.
    fs::create_directories(name, failed);
    if (failed) {
      throw std::runtime_error("cannot make camera " + name + "'s folder \"" + name +
                               "\": " + failed.message());
    }
    cameras.push_back({name, parse_camera_options(file, name, files.size(), argc, argv)});
  }
  check_outputs_apart(cameras);
  return cameras;
}

void run_camera_group(const std::vector<group_camera>& cameras, stop_request& stop) {
  std::vector<std::string> names;
  for (const group_camera& c : cameras) names.push_back(c.name);
  service_group service(names);
  // Declared after service, so it is destroyed first: no wake call can then reach a service that
  // is gone.
  const stop_request::registration stopping = stop.on_request([&service] { service.stopping(); });

  classifier_pool networks;
  camera_company company{networks};
  // A trim walks the heap of every camera.
  give_back_free_pages_at_most_every(1);

  std::mutex mutex;
  std::vector<std::string> failed;
  std::vector<std::thread> runs;
  for (std::size_t i = 0; i < cameras.size(); ++i) {
    // The index is copied because the loop goes on changing it; the rest is taken by reference,
    // which holds because the threads are joined before these locals end.
    runs.emplace_back([&, i] {
      const group_camera& camera = cameras[i];
      // Outside the try block, so that the error line in the handler is tagged too.
      const log_tag tag(camera.name);
      // OpenMP's thread count is each thread's own: set where the network runs.
      use_one_compute_thread();
      // An exception that left the thread's function would end the whole process.
      try {
        // The index must match the order in which names were given to service.
        service_notice notice(service, static_cast<int>(i));
        log_line(log_level::info,
                 summary_line(run_monitor(camera.options, stop, notice, &company)));
      } catch (const std::exception& e) {
        log_line(log_level::error, std::string("error: ") + e.what());
        {
          // Released before the stop request, so the wakers do not run under this lock.
          const std::lock_guard<std::mutex> lock(mutex);
          failed.push_back(camera.name);
        }
        // The group is one service: a camera down is the whole service
        // failed, for the service manager to restart, not half a group.
        stop.request();
      }
    });
  }
  // A camera that ends without an error requests no stop, so this may wait long for the others.
  for (std::thread& run : runs) run.join();
  // Read without the lock, as no thread is left to add to it.
  if (!failed.empty()) {
    std::string list;
    for (const std::string& name : failed) list += (list.empty() ? "" : ", ") + name;
    // If one of three fails, the text is "1 of 3 cameras failed (north), which stopped the
    // others"; if all three fail, the last part is left out.
    throw std::runtime_error(std::to_string(failed.size()) + " of " +
                             std::to_string(cameras.size()) + " cameras failed (" + list + ")" +
                             (failed.size() < cameras.size() ? ", which stopped the others" : ""));
  }
}
