// The monitor's pictures in other formats: OpenCV's image module, loaded the
// first time such a picture comes.
#include "common/opencv_module.h"
#include "common/other_images.h"

cv::Mat read_other_image(const std::string& path, int flags) {
  return loaded_opencv_module().read_image(path, flags);
}

cv::Mat decode_other_image(const std::string& bytes, int flags) {
  return loaded_opencv_module().decode_image(bytes, flags);
}

bool encode_other_image(const std::string& ext, const cv::Mat& image, std::string& bytes) {
  return loaded_opencv_module().encode_image(ext, image, bytes);
}
