#include "monitor/output/line_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "common/log_line.h"
#include "common/replace_file.h"

namespace {

// The bytes after the file's last line end, "" when it ends with one.
std::string unfinished_tail(int fd, off_t size) {
  std::string tail;
  char block[4096];
  for (off_t at = size; at > 0;) {
    const off_t from = at > static_cast<off_t>(sizeof block) ? at - sizeof block : 0;
    const ssize_t n = ::pread(fd, block, static_cast<std::size_t>(at - from), from);
    if (n <= 0) break;
    const std::string part(block, static_cast<std::size_t>(n));
    const std::size_t line_end = part.rfind('\n');
    if (line_end != std::string::npos) return part.substr(line_end + 1) + tail;
    tail = part + tail;
    at = from;
  }
  return tail;
}

}  // namespace

line_file::line_file(const std::string& path, bool append) {
  if (path.empty()) {
    fd_ = STDOUT_FILENO;
    name_ = "standard output";
    return;
  }
  name_ = "\"" + path + "\"";
  // Appended to even when begun anew, so that a file cut by another
  // program (logrotate's copytruncate) is written from its new end.
  fd_ =
      ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | (append ? 0 : O_TRUNC), 0644);
  if (fd_ < 0) throw std::runtime_error("cannot create " + name_ + ": " + std::strerror(errno));
  owned_ = true;
  off_t end = ::lseek(fd_, 0, SEEK_END);
  if (append && end > 0) {
    const std::string tail = unfinished_tail(fd_, end);
    if (!tail.empty()) {
      // Written onto, the half line would join the next into a record no
      // reader takes: it is kept aside and cut off.
      const std::string aside = path + ".unfinished-" + std::to_string(std::time(nullptr));
      replace_file(aside, tail, "unfinished line");
      end -= static_cast<off_t>(tail.size());
      if (::ftruncate(fd_, end) != 0) {
        throw std::runtime_error("cannot cut the unfinished last line off " + name_ + ": " +
                                 std::strerror(errno));
      }
      log_line(log_level::warning, "warning: " + name_ + " ended inside a line (" +
                                       std::to_string(tail.size()) + " bytes); they are cut off " +
                                       "and kept in \"" + aside + "\"");
    }
  }
  empty_ = end == 0;
}

line_file::~line_file() {
  // Standard output is not owned, so it stays open for the rest of the process.
  if (owned_) ::close(fd_);
}

void line_file::write_line(const std::string& line) {
  const std::string text = line + "\n";
  // Where the last whole line ends, to cut a part written back to.
  const off_t end = owned_ ? ::lseek(fd_, 0, SEEK_END) : 0;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string why = n < 0 ? std::strerror(errno) : "nothing written";
      // What part of the line went in comes out again: the file ends with
      // its last whole line, for the next write and for every reader.
      if (owned_ && done > 0 && ::ftruncate(fd_, end) != 0) {
        throw line_refused("cannot write " + name_ + ": " + why +
                           "; nor cut back the part written: " + std::strerror(errno));
      }
      throw line_refused("cannot write " + name_ + ": " + why);
    }
    done += static_cast<std::size_t>(n);
  }
}
