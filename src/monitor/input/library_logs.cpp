#include "monitor/input/library_logs.h"

#include <cstdarg>
#include <opencv2/core/utils/logger.hpp>

extern "C" {
#include <libavutil/log.h>
}

#include "common/nested_hold.h"

namespace {

void drop(void*, int, const char*, va_list) {}

}  // namespace

void drop_ffmpeg_log() {
  // A callback rather than a level: OpenCV sets FFmpeg's level itself when
  // it first opens a video, and would bring the lines back.
  av_log_set_callback(drop);
}

namespace {
nested_hold quiet;
cv::utils::logging::LogLevel level_before = cv::utils::logging::LOG_LEVEL_SILENT;
}  // namespace

quiet_opencv_log::quiet_opencv_log() {
  quiet.take(
      [] { level_before = cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT); });
}

quiet_opencv_log::~quiet_opencv_log() {
  quiet.let_go([] { cv::utils::logging::setLogLevel(level_before); });
}
