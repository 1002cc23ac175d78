#include "monitor/input/library_logs.h"

#include <cstdarg>
#include <mutex>
#include <opencv2/core/utils/logger.hpp>

extern "C" {
#include <libavutil/log.h>
}

namespace {

void drop(void*, int, const char*, va_list) {}

}  // namespace

void drop_ffmpeg_log() {
  // A callback rather than a level: OpenCV sets FFmpeg's level itself when
  // it first opens a video, and would bring the lines back.
  av_log_set_callback(drop);
}

namespace {
std::mutex quiet_mutex;
int quiet_count = 0;
cv::utils::logging::LogLevel level_before = cv::utils::logging::LOG_LEVEL_SILENT;
}  // namespace

quiet_opencv_log::quiet_opencv_log() {
  const std::lock_guard<std::mutex> lock(quiet_mutex);
  if (quiet_count++ == 0) {
    level_before = cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  }
}

quiet_opencv_log::~quiet_opencv_log() {
  const std::lock_guard<std::mutex> lock(quiet_mutex);
  if (--quiet_count == 0) cv::utils::logging::setLogLevel(level_before);
}
