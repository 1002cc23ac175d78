#include "common/image_file.h"

#include <cctype>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>

#include "common/quiet_stderr.h"

cv::Mat read_image(const std::string& path, int flags) {
  const quiet_stderr quiet;
  return cv::imread(path, flags);
}

std::string lower_extension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}
