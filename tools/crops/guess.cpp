#include "crops/guess.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numeric>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>

#include "classifier/onednn_network.h"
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

std::vector<std::size_t> most_agreeing(const std::vector<std::vector<float>>& margins,
                                       std::size_t count) {
  if (count == 0) throw std::invalid_argument("at least one model must guess");
  std::vector<std::size_t> models(margins.size());
  std::iota(models.begin(), models.end(), 0);
  if (count >= margins.size()) return models;
  const std::size_t crops = margins.front().size();
  std::vector<double> sums(crops, 0.0);
  for (const std::vector<float>& own : margins) {
    if (own.size() != crops) throw std::invalid_argument("the models' margins differ in length");
    for (std::size_t i = 0; i < crops; ++i) sums[i] += own[i];
  }
  std::vector<std::size_t> agreed(margins.size(), 0);
  for (std::size_t m = 0; m < margins.size(); ++m) {
    for (std::size_t i = 0; i < crops; ++i) {
      // The others' mean has the sign of their sum.
      const double others = sums[i] - margins[m][i];
      if ((margins[m][i] > 0) == (others > 0)) ++agreed[m];
    }
  }
  std::stable_sort(models.begin(), models.end(),
                   [&](std::size_t a, std::size_t b) { return agreed[a] > agreed[b]; });
  models.resize(count);
  std::sort(models.begin(), models.end());
  return models;
}

guessed_crops guess_crops(std::vector<occupancy_net>& nets, const std::vector<std::string>& crops,
                          const std::string& out, double share, std::size_t agreeing) {
  if (nets.empty()) throw std::invalid_argument("crops are guessed by one model or more");
  check_crop_folder(out);
  // A chunk at a time, so a long watch's crops need not all be held at once.
  const std::size_t chunk = 4096;
  // The monitor's forward pass, not dlib's: the same margins to float
  // rounding in a fraction of the time, which a user waits for on the page.
  std::vector<std::unique_ptr<onednn_network>> fast;
  for (occupancy_net& net : nets) fast.push_back(std::make_unique<onednn_network>(net));
  std::vector<std::vector<float>> each(nets.size());
  for (std::size_t first = 0; first < crops.size(); first += chunk) {
    std::vector<dlib::matrix<unsigned char>> inputs;
    for (std::size_t i = first; i < std::min(crops.size(), first + chunk); ++i) {
      inputs.push_back(patch_input(read_crop(crops[i])));
    }
    for (std::size_t m = 0; m < nets.size(); ++m) {
      const std::vector<float> some = fast[m]->margins(inputs);
      each[m].insert(each[m].end(), some.begin(), some.end());
    }
  }
  guessed_crops guessed;
  // Models trained alike but on crops in other orders err on other crops:
  // their mean is surer than any one of them. On a camera none of them saw,
  // some err far more than others, and those agree least with the rest.
  guessed.guessers = most_agreeing(each, agreeing == 0 ? nets.size() : agreeing);
  std::vector<float> margins(crops.size(), 0.0f);
  for (const std::size_t m : guessed.guessers) {
    for (std::size_t i = 0; i < crops.size(); ++i) {
      margins[i] += each[m][i] / guessed.guessers.size();
    }
  }
  fs::create_directories(fs::path(out) / "full");
  fs::create_directories(fs::path(out) / "empty");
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
