// Several cameras watched by one process (--cameras): the libraries, the
// network's code and a frame's working memory are paid for once rather
// than once a camera. Each camera runs as a monitor of its own would, on a
// thread of its own, its lines tagged with its name.
#pragma once

#include <string>
#include <vector>

#include "common/stop_request.h"
#include "monitor/options.h"

struct group_camera {
  std::string name;  // the options file's name without ".conf"
  monitor_options options;
};

// Each of `files` read as one camera's options (parse_camera_options), its
// folder ./NAME made if missing. Throws naming the file for a name that is
// not plain or repeated, and for two cameras writing one file.
std::vector<group_camera> read_camera_group(const std::vector<std::string>& files, int argc,
                                            char** argv);

// Runs every camera until each has ended, the whole group stopped by a
// stop request or by any camera's error; each camera's summary and error
// is its own line. Throws naming the cameras that failed.
void run_camera_group(const std::vector<group_camera>& cameras, stop_request& stop);
