#include "common/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace {

class descriptor {
 public:
  explicit descriptor(int fd) : fd_(fd) {}
  ~descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  descriptor(const descriptor&) = delete;
  descriptor& operator=(const descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting the error a deferred write may only show here.
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::filesystem::path folder_of(const std::string& path) {
  const std::filesystem::path target(path);
  return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

std::runtime_error write_failure(const std::string& what, const std::string& path, int reason) {
  return std::runtime_error("cannot write " + what + " \"" + path + "\": " + std::strerror(reason));
}

// Writes `bytes` to a new file beside `path`, on the disk; returns its name.
std::string stage(const std::string& path, const std::string& bytes, const std::string& what) {
  // Beside the file, so the rename stays on one file system; a unique name,
  // so two writers never share a temporary.
  const std::string pattern =
      (folder_of(path) / ("." + std::filesystem::path(path).filename().string() + ".XXXXXX"))
          .string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  descriptor out(::mkstemp(name.data()));
  if (out.get() < 0) throw write_failure(what, path, errno);
  const std::string temporary(name.data());
  // mkstemp makes it private; the file keeps the mode it had, or takes the
  // usual one.
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0) {
    ::fchmod(out.get(), old.st_mode & 07777);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(out.get(), 0666 & ~mask);
  }
  if (!write_all(out.get(), bytes) || ::fsync(out.get()) != 0 || out.close() != 0) {
    const int reason = errno;
    std::remove(temporary.c_str());
    throw write_failure(what, path, reason);
  }
  return temporary;
}

void take_name(const std::string& temporary, const std::string& path, const std::string& what) {
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int reason = errno;
    std::remove(temporary.c_str());
    throw write_failure(what, path, reason);
  }
  // The rename itself reaches the disk with the folder.
  descriptor dir(::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY));
  if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace

void replace_file(const std::string& path, const std::string& bytes, const std::string& what) {
  take_name(stage(path, bytes, what), path, what);
}

replacement_set::~replacement_set() {
  for (const entry& e : entries_) {
    if (!e.temporary.empty()) std::remove(e.temporary.c_str());
  }
}

void replacement_set::add(const std::string& path, const std::string& bytes,
                          const std::string& what) {
  entries_.push_back({path, stage(path, bytes, what), what});
}

const std::string& replacement_set::staged(const std::string& path) const {
  for (const entry& e : entries_) {
    if (e.path == path) return e.temporary;
  }
  throw std::logic_error("\"" + path + "\" was not staged");
}

void replacement_set::commit() {
  for (entry& e : entries_) {
    const std::string temporary = e.temporary;
    e.temporary.clear();
    take_name(temporary, e.path, e.what);
  }
}
