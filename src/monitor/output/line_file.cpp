/*
 * Wraps one file descriptor, standard output or an opened file, and writes to it without a buffer
 * of its own.
 */
#include "monitor/output/line_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

line_file::line_file(const std::string& path, bool append) {
  if (path.empty()) {
    fd_ = STDOUT_FILENO;
    name_ = "standard output";
    return;
  }
  name_ = "\"" + path + "\"";
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
  if (fd_ < 0) throw std::runtime_error("cannot create " + name_ + ": " + std::strerror(errno));
  owned_ = true;
  empty_ = ::lseek(fd_, 0, SEEK_END) == 0;
}

line_file::~line_file() {
  // Standard output is not owned, so it stays open for the rest of the process.
  if (owned_) ::close(fd_);
}

void line_file::write_line(const std::string& line) {
  const std::string text = line + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    // A signal before anything was written only repeats the call; a partial write moves `done` on
    // and the loop sends the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("cannot write " + name_ + ": " + std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
}
