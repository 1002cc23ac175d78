/*
 * Reads all lines of a secret's file, checks the first and the file's mode, and returns them; the
 * single-secret call goes through the same checks.
 */
#include "common/secret_file.h"

#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <stdexcept>

#include "common/log_line.h"

std::vector<std::string> read_secret_lines(const std::string& path, const std::string& what) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + what + " \"" + path + "\"");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    // Only the line end goes: a password may end in a space.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  // Callers may rely on lines[0]; later lines may be empty and are kept.
  if (lines.empty() || lines[0].empty())
    throw std::runtime_error(what + " \"" + path + "\" holds nothing on its first line");
  struct stat info {};
  // Only warns: mode 0640 has the group's read bit and is reported, 0600 is not, and both are
  // read.
  if (stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    log_line(log_level::warning,
             "warning: " + what + " \"" + path + "\" can be read by other users; chmod 600 it");
  }
  return lines;
}

std::string read_secret_file(const std::string& path, const std::string& what) {
  return read_secret_lines(path, what)[0];
}
