// Writing a video that ffmpeg's tools and common players play.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <string>

// A video file that plays in common players: H.264 in .mp4/.mov/.mkv where
// the encoder is there (MPEG-4 otherwise), Motion JPEG in .avi.
class video_file {
 public:
  // Opened with the first frame, whose size every later frame is fitted to.
  video_file(std::string path, double fps) : path_(std::move(path)), fps_(fps) {}
  void write(const cv::Mat& frame);
  long frames() const { return frames_; }
  // Finishes the file so that it plays; also done on destruction.
  void close() { writer_.release(); }

 private:
  std::string path_;
  double fps_;
  cv::Size size_;
  cv::VideoWriter writer_;
  long frames_ = 0;
};
