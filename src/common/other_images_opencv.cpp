/*
 * Calls the linked codecs directly, with stderr turned away during a read or a decode but not
 * during an encode.
 */
#include <opencv2/imgcodecs.hpp>
#include <vector>

#include "common/other_images.h"
#include "common/quiet_stderr.h"

cv::Mat read_other_image(const std::string& path, int flags) {
  const quiet_stderr quiet;
  return cv::imread(path, flags);
}

cv::Mat decode_other_image(const std::string& bytes, int flags) {
  const quiet_stderr quiet;
  return cv::imdecode(std::vector<uchar>(bytes.begin(), bytes.end()), flags);
}

bool encode_other_image(const std::string& ext, const cv::Mat& image, std::string& bytes) {
  std::vector<uchar> encoded;
  // On false, `bytes` keeps what it held.
  if (!cv::imencode(ext, image, encoded)) return false;
  bytes.assign(encoded.begin(), encoded.end());
  return true;
}
