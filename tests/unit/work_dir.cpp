/*
 * Gives a test its own temporary working folder, whole-file reads and writes by name, and a cap on
 * file size; each constructor saves the process-wide state that its destructor puts back.
 */
#include "work_dir.h"

#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>

work_dir::work_dir() : previous_(std::filesystem::current_path()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "parking_test_XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
  std::filesystem::current_path(path_);
}

work_dir::~work_dir() {
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& name, const std::string& text) {
  std::ofstream out(name, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + name);
}

std::string read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

file_size_limit::file_size_limit(unsigned long bytes) {
  getrlimit(RLIMIT_FSIZE, &before_);
  // Ignored before the limit drops and restored after it is lifted, so no write meets the limit
  // with the signal live.
  old_signal_ = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before_;
  // Only the soft limit drops: an unprivileged process could not raise a lowered hard limit again.
  small.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &small);
}

file_size_limit::~file_size_limit() {
  setrlimit(RLIMIT_FSIZE, &before_);
  std::signal(SIGXFSZ, old_signal_);
}
