/*
 * Thins a stream of frames to one per interval and writes each as a JPEG named by its time. The
 * folder itself is the record: after every write it is listed again and the oldest names beyond
 * the limit are deleted, so frames left by an earlier run count too.
 */
#include "monitor/output/frame_store.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "common/image_file.h"
#include "common/log_line.h"

namespace fs = std::filesystem;

frame_store::frame_store(std::string folder, double every_s, int most)
    : folder_(std::move(folder)), every_s_(every_s), most_(most) {
  std::error_code error;
  fs::create_directories(folder_, error);
  if (error || !fs::is_directory(folder_)) {
    throw std::runtime_error("cannot make the folder of kept frames \"" + folder_ + "\"" +
                             (error ? ": " + error.message() : ": a file of that name is there"));
  }
}

std::string frame_store::file_name(const std::string& time) {
  // To the second: the store never keeps two frames a second apart.
  std::string name = time.substr(0, std::min<std::size_t>(time.size(), 19));
  // Windows does not allow colons in file names.
  std::replace(name.begin(), name.end(), ':', '-');
  return name + "Z.jpg";
}

std::vector<std::string> frame_store::kept() const { return kept_in(folder_); }

std::vector<std::string> frame_store::kept_in(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // The size test comes first because a four-character name would make size() - 5 wrap to npos,
    // equal to a failed rfind.
    if (it->is_regular_file(error) && name.size() > 5 && name.rfind("Z.jpg") == name.size() - 5) {
      names.push_back(name);
    }
  }
  // Directory order is unspecified; oldest-first deletion in offer relies on this sort.
  std::sort(names.begin(), names.end());
  return names;
}

void frame_store::offer(const std::function<cv::Mat()>& frame, const frame_stamp& stamp) {
  if (any_ && stamp.clock_s - last_s_ < every_s_) return;
  any_ = true;
  last_s_ = stamp.clock_s;
  write_image((fs::path(folder_) / file_name(stamp.time)).string(), frame(), "kept frame");
  const std::vector<std::string> names = kept();
  // With most_ 3 and five names, k takes 0 and 1, leaving the newest three.
  for (std::size_t k = 0; k + most_ < names.size(); ++k) {
    const fs::path old = fs::path(folder_) / names[k];
    std::error_code error;
    // Not worth stopping the watch for; worth a line, as the folder grows.
    if (!fs::remove(old, error) && error) {
      log_line(log_level::warning, "warning: cannot remove the kept frame \"" + old.string() +
                                       "\": " + error.message());
    }
  }
}
