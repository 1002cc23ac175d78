#include "common/input_file.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

std::ifstream open_input_file(const std::string& path, const std::string& what) {
  std::ifstream file(path);
  if (!file) {
    const int reason = errno;
    throw std::runtime_error("cannot open " + what + " \"" + path + "\": " + std::strerror(reason));
  }
  return file;
}
