#include "common/secret_file.h"

#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <stdexcept>

std::string read_secret_file(const std::string& path, const std::string& what) {
  std::ifstream in(path);
  std::string secret;
  if (!in || !std::getline(in, secret)) {
    throw std::runtime_error("cannot read " + what + " \"" + path + "\"");
  }
  // Only the line end goes: a password may end in a space.
  if (!secret.empty() && secret.back() == '\r') secret.pop_back();
  if (secret.empty())
    throw std::runtime_error(what + " \"" + path + "\" holds nothing on its first line");
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    std::cerr << "warning: " << what << " \"" << path
              << "\" can be read by other users; chmod 600 it" << std::endl;
  }
  return secret;
}
