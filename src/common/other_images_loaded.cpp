// The monitor's pictures in other formats: OpenCV's image module, loaded the
// first time such a picture comes. Its decoders' lines are held back here,
// by the program's own quiet_stderr: the module has a copy of its own,
// which would not know of the program's, so that two cameras' reads or a
// line of the program's meanwhile would not be kept apart.
#include "common/opencv_module.h"
#include "common/other_images.h"
#include "common/quiet_stderr.h"

cv::Mat read_other_image(const std::string& path, int flags) {
  const opencv_module& module = loaded_opencv_module();
  const quiet_stderr quiet;
  return module.read_image(path, flags);
}

cv::Mat decode_other_image(const std::string& bytes, int flags) {
  const opencv_module& module = loaded_opencv_module();
  const quiet_stderr quiet;
  return module.decode_image(bytes, flags);
}

bool encode_other_image(const std::string& ext, const cv::Mat& image, std::string& bytes) {
  return loaded_opencv_module().encode_image(ext, image, bytes);
}
