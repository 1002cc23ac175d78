// A fresh temporary folder made the working directory for one test, since
// the program's runs read and write fixed file names in the working directory.
#pragma once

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

void write_file(const std::string& name, const std::string& text);
std::string read_file(const std::string& name);
