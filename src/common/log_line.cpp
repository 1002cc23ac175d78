#include "common/log_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "common/quiet_stderr.h"

namespace {

bool is_journal(int fd) {
  const char* stream = std::getenv("JOURNAL_STREAM");
  unsigned long long device = 0, inode = 0;
  if (!stream || std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
  struct stat status {};
  return fstat(fd, &status) == 0 && status.st_dev == device && status.st_ino == inode;
}

thread_local std::string thread_tag;

}  // namespace

log_tag::log_tag(std::string name) : before_(std::move(thread_tag)) {
  thread_tag = std::move(name);
}

log_tag::~log_tag() { thread_tag = std::move(before_); }

const std::string& log_tag::current() { return thread_tag; }

void log_line(log_level level, const std::string& text) {
  // Another camera's image read may have turned stderr away for a moment;
  // this line still goes where stderr was.
  const own_stderr err;
  const std::string prefix =
      (is_journal(err.fd()) ? "<" + std::to_string(static_cast<int>(level)) + ">" : "") +
      (thread_tag.empty() ? "" : thread_tag + ": ");
  std::string out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) out += prefix + line + "\n";
  // One write for all of it where it fits, so that a line of another
  // thread's cannot cut it.
  for (std::size_t done = 0; done < out.size();) {
    const ssize_t wrote = write(err.fd(), out.data() + done, out.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;  // nowhere left to say anything
    done += static_cast<std::size_t>(wrote);
  }
}
