#include "monitor/input/library_logs.h"

#include <cstdarg>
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

quiet_opencv_log::quiet_opencv_log()
    : saved_(cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT)) {}

quiet_opencv_log::~quiet_opencv_log() {
  cv::utils::logging::setLogLevel(static_cast<cv::utils::logging::LogLevel>(saved_));
}
