// OpenCV's video, image-file and window modules, for a program that loads
// them only when a run needs them: they bring GDAL, GDCM, Qt and a hundred
// more libraries, about 10 MB of private memory in every process. The
// monitor reads camera numbers, writes its annotated video, shows its window
// and reads pictures in formats other than JPEG and PNG through them;
// everything else it does without.
#pragma once

#include <memory>
#include <opencv2/core.hpp>
#include <string>

// A camera or a sequence of pictures, as cv::VideoCapture reads it.
class video_reader {
 public:
  virtual ~video_reader() = default;
  virtual bool read(cv::Mat& frame) = 0;
  virtual double fps() const = 0;
  virtual double frame_count() const = 0;
  virtual double position_ms() const = 0;
};

// A video file, as video_file writes it.
class video_writer {
 public:
  virtual ~video_writer() = default;
  virtual void write(const cv::Mat& frame) = 0;
  virtual long frames() const = 0;
  virtual void close() = 0;
};

class opencv_module {
 public:
  virtual ~opencv_module() = default;
  // nullptr when it does not open.
  virtual std::unique_ptr<video_reader> open_camera(int index) const = 0;
  virtual std::unique_ptr<video_reader> open_pictures(const std::string& path) const = 0;
  virtual std::unique_ptr<video_writer> write_video(const std::string& path, double fps) const = 0;
  virtual cv::Mat read_image(const std::string& path, int flags) const = 0;
  virtual cv::Mat decode_image(const std::string& bytes, int flags) const = 0;
  virtual bool encode_image(const std::string& ext, const cv::Mat& image,
                            std::string& bytes) const = 0;
  // cv::imshow, then the key pressed within `wait_ms` (-1 for none).
  virtual int show(const std::string& window, const cv::Mat& image, int wait_ms) const = 0;
};

// The module's one entry, looked up by name.
extern "C" const opencv_module* parking_opencv_module();

// Loaded at the first call, from beside the program (a build) or from the
// install's lib/parking_occupancy; throws, naming where it looked and why
// it failed, when it cannot be loaded.
const opencv_module& loaded_opencv_module();
