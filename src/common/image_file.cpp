#include "common/image_file.h"

#include <opencv2/imgcodecs.hpp>

#include "common/quiet_stderr.h"

cv::Mat read_image(const std::string& path, int flags) {
  const quiet_stderr quiet;
  return cv::imread(path, flags);
}
