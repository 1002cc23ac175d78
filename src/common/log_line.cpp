#include "common/log_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

bool stderr_is_journal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  unsigned long long device = 0, inode = 0;
  if (!stream || std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
  struct stat status {};
  return fstat(STDERR_FILENO, &status) == 0 && status.st_dev == device && status.st_ino == inode;
}

namespace {
thread_local std::string thread_tag;
}  // namespace

log_tag::log_tag(std::string name) : before_(std::move(thread_tag)) {
  thread_tag = std::move(name);
}

log_tag::~log_tag() { thread_tag = std::move(before_); }

const std::string& log_tag::current() { return thread_tag; }

void log_line(log_level level, const std::string& text) {
  const std::string prefix =
      (stderr_is_journal() ? "<" + std::to_string(static_cast<int>(level)) + ">" : "") +
      (thread_tag.empty() ? "" : thread_tag + ": ");
  std::string out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) out += prefix + line + "\n";
  // One write for all of it: stderr is unbuffered, and a line written in
  // pieces could be cut by another thread's.
  std::fwrite(out.data(), 1, out.size(), stderr);
}
