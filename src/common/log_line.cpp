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

void log_line(log_level level, const std::string& text) {
  const std::string prefix =
      stderr_is_journal() ? "<" + std::to_string(static_cast<int>(level)) + ">" : "";
  std::string out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) out += prefix + line + "\n";
  // One write for all of it: stderr is unbuffered, and a line written in
  // pieces could be cut by another thread's.
  std::fwrite(out.data(), 1, out.size(), stderr);
}
