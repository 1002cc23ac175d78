// A folder that a camera uploads its stills into (FTP, SMB), followed: the
// pictures there at the start in the order of their times, then each new
// one as soon as its writer has closed it or moved it in, until a stop.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "common/heartbeat.h"
#include "monitor/input/frame_source.h"

// Throws, naming the folder, when it cannot be watched.
std::unique_ptr<frame_source> follow_folder(const std::string& folder,
                                            const std::atomic<bool>& stop, heartbeat alive);
