#include "common/image_file.h"

#include <cctype>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>

#include "common/quiet_stderr.h"
#include "common/replace_file.h"

cv::Mat read_image(const std::string& path, int flags) {
  const quiet_stderr quiet;
  return cv::imread(path, flags);
}

std::string lower_extension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::string encode_image(const std::string& path, const cv::Mat& image, const std::string& what) {
  std::string ext = lower_extension(path);
  if (ext.empty()) ext = ".jpg";
  std::vector<unsigned char> bytes;
  if (!cv::imencode(ext, image, bytes)) {
    throw std::runtime_error("cannot write " + what + " \"" + path + "\": no image format for \"" +
                             ext + "\"");
  }
  return std::string(bytes.begin(), bytes.end());
}

void write_image(const std::string& path, const cv::Mat& image, const std::string& what) {
  replace_file(path, encode_image(path, image, what), what);
}
