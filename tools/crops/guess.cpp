#include "crops/guess.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>

#include "classifier/train.h"
#include "common/image_file.h"
#include "crops/cut_crops.h"

namespace fs = std::filesystem;

namespace {

cv::Mat read_crop(const std::string& path) {
  cv::Mat crop = read_image(path, cv::IMREAD_GRAYSCALE);
  if (crop.empty()) throw std::runtime_error("cannot read crop \"" + path + "\"");
  return crop;
}

}  // namespace

std::vector<std::size_t> surest_share(const std::vector<float>& margins, double share) {
  if (!(share > 0 && share <= 1)) throw std::invalid_argument("the share kept must be in (0, 1]");
  std::vector<std::size_t> kept;
  for (const bool occupied : {false, true}) {
    std::vector<std::size_t> label;
    for (std::size_t i = 0; i < margins.size(); ++i) {
      if ((margins[i] > 0) == occupied) label.push_back(i);
    }
    // Ties keep list order, so the same margins always keep the same crops.
    std::stable_sort(label.begin(), label.end(), [&](std::size_t a, std::size_t b) {
      return std::abs(margins[a]) > std::abs(margins[b]);
    });
    label.resize(static_cast<std::size_t>(std::floor(share * label.size())));
    kept.insert(kept.end(), label.begin(), label.end());
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

guessed_crops guess_crops(std::vector<occupancy_net>& nets, const std::vector<std::string>& crops,
                          const std::string& out, double share) {
  if (nets.empty()) throw std::invalid_argument("crops are guessed by one model or more");
  check_crop_folder(out);
  // A chunk at a time, so a long watch's crops need not all be held at once.
  const std::size_t chunk = 4096;
  std::vector<float> margins;
  for (std::size_t first = 0; first < crops.size(); first += chunk) {
    std::vector<dlib::matrix<unsigned char>> inputs;
    for (std::size_t i = first; i < std::min(crops.size(), first + chunk); ++i) {
      inputs.push_back(patch_input(read_crop(crops[i])));
    }
    // Models trained alike but on crops in other orders err on other
    // crops: their mean is surer than any one of them.
    std::vector<float> some(inputs.size(), 0.0f);
    for (occupancy_net& net : nets) {
      const std::vector<float> one = occupied_margins(net, inputs);
      for (std::size_t i = 0; i < one.size(); ++i) some[i] += one[i] / nets.size();
    }
    margins.insert(margins.end(), some.begin(), some.end());
  }
  fs::create_directories(fs::path(out) / "full");
  fs::create_directories(fs::path(out) / "empty");
  guessed_crops guessed;
  for (const std::size_t i : surest_share(margins, share)) {
    const bool full = margins[i] > 0;
    const fs::path crop = fs::path(out) / (full ? "full" : "empty") /
                          (std::to_string(i + 1) + "_" + crop_stem(crops[i]) + ".png");
    if (!cv::imwrite(crop.string(), read_crop(crops[i]))) {
      throw std::runtime_error("cannot write crop \"" + crop.string() + "\"");
    }
    guessed.paths.push_back(crop.string());
    ++(full ? guessed.full : guessed.empty);
  }
  return guessed;
}
