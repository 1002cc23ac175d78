/*
 * Opens the output at the first frame, because the size is not known earlier, and scales later
 * frames of another size to it.
 */
#include "common/video_file.h"

#include <cctype>
#include <filesystem>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <vector>

#include "common/image_file.h"

void video_file::write(const cv::Mat& frame) {
  if (!writer_.isOpened()) {
    size_ = frame.size();
    const std::string ext = lower_extension(path_);
    std::vector<int> codecs;
    if (ext == ".avi") {
      codecs = {cv::VideoWriter::fourcc('M', 'J', 'P', 'G')};
    } else {
      codecs = {cv::VideoWriter::fourcc('a', 'v', 'c', '1'),
                cv::VideoWriter::fourcc('m', 'p', '4', 'v')};
    }
    // Tried in order until one opens: for "lot.mp4" avc1 comes first, and mp4v only if that fails.
    for (const int codec : codecs) {
      if (writer_.open(path_, cv::CAP_FFMPEG, codec, fps_, size_)) break;
    }
    // The loop also ends when no codec opened, so the writer itself is asked.
    if (!writer_.isOpened()) {
      throw std::runtime_error("cannot write video \"" + path_ +
                               "\" (use a .mp4, .mkv or .avi name in a folder that exists)");
    }
  }
  if (frame.size() == size_) {
    writer_.write(frame);
  } else {
    // A stream that came back at another size still fills the same video.
    cv::Mat fitted;
    cv::resize(frame, fitted, size_);
    writer_.write(fitted);
  }
  ++frames_;
}
