#include "classifier/model_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

std::string temporary_name(const std::string& path) { return path + ".tmp"; }

std::runtime_error write_error(const std::string& path, int reason) {
  return std::runtime_error("cannot write model file \"" + path + "\": " + std::strerror(reason));
}

// The data must be on disk before the rename makes it the model.
void flush_to_disk(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0 || ::fsync(fd) != 0) {
    const int reason = errno;
    if (fd >= 0) ::close(fd);
    throw write_error(path, reason);
  }
  ::close(fd);
}

}  // namespace

void check_model_writable(const std::string& path) {
  const std::string probe = temporary_name(path);
  std::FILE* file = std::fopen(probe.c_str(), "wb");
  if (!file) throw write_error(path, errno);
  std::fclose(file);
  std::remove(probe.c_str());
}

void write_model(occupancy_net& net, const std::string& path) {
  const std::string temporary = temporary_name(path);
  try {
    dlib::serialize(temporary) << net;
    flush_to_disk(temporary);
  } catch (...) {
    std::remove(temporary.c_str());
    throw;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int reason = errno;
    std::remove(temporary.c_str());
    throw write_error(path, reason);
  }
}

void read_model(occupancy_net& net, const std::string& path) { dlib::deserialize(path) >> net; }
