#include "common/input_file.h"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <stdexcept>

std::ifstream open_input_file(const std::string& path, const std::string& what) {
  std::ifstream file(path);
  if (!file) {
    const int reason = errno;
    throw std::runtime_error("cannot open " + what + " \"" + path + "\": " + std::strerror(reason));
  }
  return file;
}

std::optional<std::string> read_whole_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  try {
    std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) return std::nullopt;
    return bytes;
  } catch (const std::ios_base::failure&) {
    // libstdc++'s stream buffer throws for a read the system refused (a
    // folder opens, but EISDIR at the first read): that is a file not read.
    return std::nullopt;
  }
}

std::vector<std::string> read_path_list(const std::string& path, const std::string& what) {
  std::ifstream in = open_input_file(path, what);
  std::vector<std::string> paths;
  for (std::string p; in >> p;) paths.push_back(p);
  return paths;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}
