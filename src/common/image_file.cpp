#include "common/image_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <opencv2/imgcodecs.hpp>

cv::Mat read_image(const std::string& path, int flags) {
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  const int quiet = open("/dev/null", O_WRONLY);
  if (saved >= 0 && quiet >= 0) dup2(quiet, STDERR_FILENO);
  if (quiet >= 0) close(quiet);
  cv::Mat image;
  try {
    image = cv::imread(path, flags);
  } catch (...) {
    if (saved >= 0) dup2(saved, STDERR_FILENO), close(saved);
    throw;
  }
  if (saved >= 0) {
    dup2(saved, STDERR_FILENO);
    close(saved);
  }
  return image;
}
