// A fresh temporary folder made the working directory for one test, since
// the program's runs read and write fixed file names in the working directory.
#pragma once

#include <sys/resource.h>

#include <filesystem>
#include <string>

class work_dir {
 public:
  work_dir();
  ~work_dir();
  work_dir(const work_dir&) = delete;
  work_dir& operator=(const work_dir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// A disk that fills part way through a write, for the time it lives: a
// file size limit (which holds for root too), its signal ignored so the
// write fails instead of killing the test.
class file_size_limit {
 public:
  explicit file_size_limit(unsigned long bytes);
  ~file_size_limit();
  file_size_limit(const file_size_limit&) = delete;
  file_size_limit& operator=(const file_size_limit&) = delete;

 private:
  rlimit before_{};
  void (*old_signal_)(int) = nullptr;
};

void write_file(const std::string& name, const std::string& text);
std::string read_file(const std::string& name);
