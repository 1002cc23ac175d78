// The module itself: a shared object the monitor loads with dlopen.
#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <vector>

#include "common/opencv_module.h"
#include "common/other_images.h"
#include "common/video_file.h"

namespace {

// Serves cameras and pictures alike: which of the two opens is called decides the source. One of
// them must have succeeded before the reader is handed out.
class capture_reader : public video_reader {
 public:
  bool open_camera(int index) { return capture_.open(index); }
  // Not any backend: GStreamer, tried on a file that is no video, writes its
  // complaints to stderr past every logger of ours.
  bool open_pictures(const std::string& path) { return capture_.open(path, cv::CAP_IMAGES); }
  bool read(cv::Mat& frame) override { return capture_.read(frame); }
  // OpenCV answers 0 for a property the backend does not support, so check before dividing by it.
  double fps() const override { return capture_.get(cv::CAP_PROP_FPS); }
  double frame_count() const override { return capture_.get(cv::CAP_PROP_FRAME_COUNT); }
  double position_ms() const override { return capture_.get(cv::CAP_PROP_POS_MSEC); }

 private:
  cv::VideoCapture capture_;
};

// Passes each call on to a video_file, which lives exactly as long as this writer.
class file_writer : public video_writer {
 public:
  file_writer(const std::string& path, double fps) : file_(path, fps) {}
  void write(const cv::Mat& frame) override { file_.write(frame); }
  long frames() const override { return file_.frames(); }
  void close() override { file_.close(); }

 private:
  video_file file_;
};

class opencv_modules : public opencv_module {
 public:
  std::unique_ptr<video_reader> open_camera(int index) const override {
    auto reader = std::make_unique<capture_reader>();
    // On failure the unique_ptr destroys the unopened reader, so a caller holds either a working
    // one or nullptr.
    if (!reader->open_camera(index)) return nullptr;
    return reader;
  }
  std::unique_ptr<video_reader> open_pictures(const std::string& path) const override {
    auto reader = std::make_unique<capture_reader>();
    if (!reader->open_pictures(path)) return nullptr;
    return reader;
  }
  // Unlike the two opens this has no nullptr answer: it returns a writer, or lets through what the
  // constructor throws.
  std::unique_ptr<video_writer> write_video(const std::string& path, double fps) const override {
    return std::make_unique<file_writer>(path, fps);
  }
  // Their lines are held back by the caller (other_images_loaded.cpp).
  cv::Mat read_image(const std::string& path, int flags) const override {
    return cv::imread(path, flags);
  }
  cv::Mat decode_image(const std::string& bytes, int flags) const override {
    // imdecode wants unsigned bytes, so the string is copied for the length of the call.
    return cv::imdecode(std::vector<uchar>(bytes.begin(), bytes.end()), flags);
  }
  bool encode_image(const std::string& ext, const cv::Mat& image,
                    std::string& bytes) const override {
    return encode_other_image(ext, image, bytes);
  }
  int show(const std::string& window, const cv::Mat& image, int wait_ms) const override {
    cv::imshow(window, image);
    // waitKey also runs the window's events, without which imshow's picture would not be painted;
    // a `wait_ms` of 0 waits until a key comes.
    return cv::waitKey(wait_ms);
  }
};

}  // namespace

// extern "C" keeps the name unmangled, as the loader's dlsym needs it, and the visibility exports
// it even from a build that hides its symbols.
extern "C" __attribute__((visibility("default"))) const opencv_module* parking_opencv_module() {
  // One stateless object serves every caller; it belongs to the module, so nobody deletes the
  // pointer.
  static const opencv_modules modules;
  return &modules;
}
