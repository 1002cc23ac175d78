/*
 * Turns folders of crops into lists of paths, a crop's label being read from its path by
 * label_for_path and never stored beside it. The sorted result of find_crops suits
 * make_train_list, which refuses label traps, splits the crops by label, may pad the smaller side
 * and shuffles. balanced_crops and rehearsal_crops split the same way but check no traps and leave
 * their output unmixed. The random steps share one generator, so an added or reordered draw
 * changes the list a seed gives.
 */
#include "crops/train_list.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <random>
#include <stdexcept>

#include "classifier/training_set.h"
#include "common/image_file.h"

namespace fs = std::filesystem;

namespace {

bool is_image_name(const fs::path& path) {
  std::string ext = path.extension().string();
  // Lowercased so that "A.JPG" passes; the cast to unsigned char is needed because tolower is
  // undefined for negative values.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* known :
       {".png", ".jpg", ".jpeg", ".bmp", ".tif", ".tiff", ".pgm", ".ppm", ".webp"}) {
    if (ext == known) return true;
  }
  return false;
}

// A uniform pick from [0, n) that is the same on every standard library.
std::size_t pick(std::mt19937_64& rng, std::size_t n) {
  // `n` must be above 0. shuffle_list stops at 2, and the balancing loop runs only when both
  // labels have crops.
  return static_cast<std::size_t>(rng() % n);
}

}  // namespace

void shuffle_list(std::vector<std::string>& items, std::mt19937_64& rng) {
  for (std::size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[pick(rng, i)]);
}

std::vector<std::string> find_crops(const std::vector<std::string>& folders) {
  std::vector<std::string> crops;
  for (const auto& folder : folders) {
    if (!fs::is_directory(folder)) throw std::runtime_error("\"" + folder + "\" is not a folder");
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (!entry.is_regular_file() || !is_image_name(entry.path())) continue;
      const std::string path = entry.path().string();
      if (std::any_of(path.begin(), path.end(), [](unsigned char c) { return std::isspace(c); })) {
        throw std::runtime_error("\"" + path +
                                 "\" holds white space, which a training list cannot hold; "
                                 "rename it");
      }
      // Decodes the whole image, so a damaged file stops the run here and not during training.
      if (read_image(path, cv::IMREAD_GRAYSCALE).empty()) {
        throw std::runtime_error("cannot read image \"" + path + "\"");
      }
      crops.push_back(path);
    }
  }
  // Directory order differs between file systems; the list must not.
  std::sort(crops.begin(), crops.end());
  return crops;
}

std::string label_trap(const std::string& path) {
  std::size_t said = 0;
  // Counts each "full" in the whole path, file name included; the folders named exactly "full"
  // must account for all of them. "out/full/7.png" gives 1 and 1 and passes, "out/full/7_full.png"
  // gives 2 and 1 and is a trap.
  for (auto at = path.find("full"); at != std::string::npos; at = path.find("full", at + 1)) ++said;
  std::size_t folders = 0;
  for (const auto& part : fs::path(path).parent_path()) folders += part == "full";
  if (said <= folders) return "";
  return "crop \"" + path +
         "\" has \"full\" in its path outside a folder named \"full\", so the program would "
         "label it occupied; rename that part of the path (only the label folder may say "
         "\"full\")";
}

train_list make_train_list(std::vector<std::string> crops, std::uint64_t seed, bool balance) {
  std::mt19937_64 rng(seed);
  std::vector<std::string> full, empty;
  for (auto& crop : crops) {
    const std::string trap = label_trap(crop);
    if (!trap.empty()) throw std::runtime_error(trap);
    (label_for_path(crop) ? full : empty).push_back(std::move(crop));
  }
  // The strings were moved out, but `crops` keeps its size. An empty input passes and gives an
  // empty list.
  if (!crops.empty() && (full.empty() || empty.empty())) {
    throw std::runtime_error(
        "all " + std::to_string(crops.size()) + " crops are " +
        (full.empty() ? "free" : "occupied") +
        ", and a network needs both: a crop is occupied when its path contains \"full\"; put "
        "occupied crops in a folder named \"full\" and free ones in a folder named \"empty\"");
  }

  if (balance && !full.empty() && !empty.empty()) {
    auto& smaller = full.size() < empty.size() ? full : empty;
    const std::size_t target = std::max(full.size(), empty.size());
    // Fixed before the loop, so copies are drawn from the originals only and not from earlier
    // copies.
    const std::size_t originals = smaller.size();
    while (smaller.size() < target) smaller.push_back(smaller[pick(rng, originals)]);
  }

  train_list list;
  list.full = static_cast<int>(full.size());
  list.empty = static_cast<int>(empty.size());
  list.paths = std::move(full);
  list.paths.insert(list.paths.end(), empty.begin(), empty.end());
  shuffle_list(list.paths, rng);
  return list;
}

std::vector<std::string> balanced_crops(const std::vector<std::string>& crops) {
  std::vector<std::string> full, empty;
  for (const std::string& c : crops)
    (label_for_path(c) == label_occupied ? full : empty).push_back(c);
  std::vector<std::string> out = crops;
  std::vector<std::string>& fewer = full.size() < empty.size() ? full : empty;
  const std::size_t more = std::max(full.size(), empty.size());
  // `fewer` stays as it is while `i` counts the copies: with 2 full and 5 empty, full crops 0, 1,
  // 0 are appended. With one label absent the list comes back unchanged.
  for (std::size_t i = 0; !fewer.empty() && fewer.size() + i < more; ++i) {
    out.push_back(fewer[i % fewer.size()]);
  }
  return out;
}

std::vector<std::string> rehearsal_crops(const std::vector<std::string>& pool, std::size_t count,
                                         std::mt19937_64& rng) {
  std::vector<std::string> full, empty;
  for (const std::string& c : pool)
    (label_for_path(c) == label_occupied ? full : empty).push_back(c);
  shuffle_list(full, rng);
  shuffle_list(empty, rng);
  // Half of each, the rest from the other where one runs short.
  const std::size_t from_full =
      std::min(full.size(), count - std::min(count - count / 2, empty.size()));
  // For a count of 10 with 8 full and 3 empty, from_full is min(8, 10 - min(5, 3)) = 7 and this is
  // 3. Neither subtraction can wrap below 0, as each takes away at most `count`. An odd count
  // favours empty.
  const std::size_t from_empty = std::min(empty.size(), count - from_full);
  std::vector<std::string> out(full.begin(), full.begin() + from_full);
  out.insert(out.end(), empty.begin(), empty.begin() + from_empty);
  return out;
}
