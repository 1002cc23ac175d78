/*
 * Turns each listed crop into several randomly altered gray PNGs. augment_crops reads a crop once,
 * gives every copy a seed of its own and passes both to vary_crop or shade_crop. Each of these
 * seeds a local generator and shares no state, so a copy depends only on its crop and seed. The
 * draws come from one stream: adding, dropping or moving one changes every value drawn after it.
 */
#include "crops/augment.h"

#include <cmath>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "common/image_file.h"
#include "parking/space_patches.h"

namespace fs = std::filesystem;

cv::Mat vary_crop(const cv::Mat& crop, std::uint64_t seed) {
  cv::RNG rng(seed * 0x9E3779B97F4A7C15ULL + 11);
  // Cloned so the warp and flip below, which write back into gray, cannot touch the caller's
  // pixels.
  cv::Mat gray = gray_frame(crop).clone();
  const cv::Size size = gray.size();

  // Geometry: a map corner a few per cent off, turned a few degrees.
  const double shift = 0.04 * size.width;
  cv::Mat move = cv::getRotationMatrix2D(cv::Point2f(size.width / 2.0f, size.height / 2.0f),
                                         rng.uniform(-4.0, 4.0), rng.uniform(0.95, 1.05));
  // Both shifts are measured by the width: a crop 50 pixels wide moves at most 2 pixels along
  // either axis.
  move.at<double>(0, 2) += rng.uniform(-shift, shift);
  move.at<double>(1, 2) += rng.uniform(-shift, shift);
  // Reflection fills the corners the turn uncovers with picture, where a constant border would
  // leave dark wedges.
  cv::warpAffine(gray, gray, move, size, cv::INTER_LINEAR, cv::BORDER_REFLECT);
  if (rng.uniform(0, 2) == 1) cv::flip(gray, gray, 1);

  // Light: gamma, then contrast about the mean, then brightness.
  cv::Mat light;
  // Scaled to 0..1 so the power keeps black and white in place; an exponent above 1 darkens the
  // tones between.
  gray.convertTo(light, CV_32F, 1 / 255.0);
  cv::pow(light, rng.uniform(0.7, 1.4), light);
  const double mean = cv::mean(light)[0];
  light = (light - mean) * rng.uniform(0.7, 1.3) + mean + rng.uniform(-0.15, 0.15);

  // Sensor: sometimes soft, always a little noise.
  if (rng.uniform(0.0, 1.0) < 0.3)
    cv::GaussianBlur(light, light, cv::Size(0, 0), rng.uniform(0.5, 1.2));
  cv::Mat noise(size, CV_32F);
  rng.fill(noise, cv::RNG::NORMAL, 0, rng.uniform(0.0, 0.025));
  light += noise;
  cv::Mat out;
  // The steps above may leave 0..1; this conversion clips to 0..255, so nothing wraps from white
  // to black.
  light.convertTo(out, CV_8U, 255.0);
  return out;
}

cv::Mat shade_crop(const cv::Mat& crop, std::uint64_t seed) {
  cv::RNG rng(seed * 0x9E3779B97F4A7C15ULL + 23);
  cv::Mat gray = gray_frame(crop);
  const cv::Size size = gray.size();
  cv::Mat shade(size, CV_32F);
  if (rng.uniform(0, 2) == 0) {
    // A tree's: blotches of a coarse random field, a random share of it.
    const int cells = rng.uniform(3, 8);
    // From 3 to 7 cells a side, as the upper bound is excluded. Cubic enlargement can overshoot
    // 0..1, which the threshold then flattens to 0 or 1.
    cv::Mat field(cells, cells, CV_32F);
    rng.fill(field, cv::RNG::UNIFORM, 0.0, 1.0);
    cv::resize(field, shade, size, 0, 0, cv::INTER_CUBIC);
    cv::threshold(shade, shade, rng.uniform(0.3, 0.7), 1.0, cv::THRESH_BINARY);
  } else {
    // A building's or a car's: one straight edge across the space.
    const double angle = rng.uniform(0.0, 2 * CV_PI), offset = rng.uniform(-0.4, 0.4);
    const double cx = std::cos(angle), cy = std::sin(angle);
    for (int y = 0; y < size.height; ++y) {
      for (int x = 0; x < size.width; ++x) {
        // Pixel centres measured from the crop's middle, as shares of its size: in a width of 4, x
        // = 0 gives -0.375. With the offset within 0.4, the edge crosses the crop at any angle.
        const double u = (x + 0.5) / size.width - 0.5, v = (y + 0.5) / size.height - 0.5;
        shade.at<float>(y, x) = u * cx + v * cy > offset ? 1.0f : 0.0f;
      }
    }
  }
  // A soft edge, then the light the shade takes away.
  cv::GaussianBlur(shade, shade, cv::Size(0, 0),
                   std::max(0.5, rng.uniform(0.01, 0.04) * size.width));
  const double depth = rng.uniform(0.3, 0.65);
  cv::Mat light;
  gray.convertTo(light, CV_32F);
  // At depth 0.5 a gray of 200 becomes 100 in full shade and 150 where the blurred mask is 0.5.
  light = light.mul(1.0 - depth * shade);
  cv::Mat out;
  light.convertTo(out, CV_8U);
  return out;
}

std::vector<std::string> augment_crops(const std::vector<std::string>& crops,
                                       const std::string& folder, int copies, std::uint64_t seed,
                                       bool shadows_only) {
  std::vector<std::string> written;
  for (std::size_t i = 0; i < crops.size(); ++i) {
    const cv::Mat crop = read_image(crops[i], cv::IMREAD_COLOR);
    if (crop.empty()) throw std::runtime_error("cannot read crop \"" + crops[i] + "\"");
    // Without its root an absolute path can be appended; joined whole, it would replace the output
    // folder. With folder "out", /data/full/a.jpg becomes out/v1/data/full/a.png.
    fs::path relative = fs::path(crops[i]).relative_path();
    relative.replace_extension(".png");
    for (int k = 0; k < copies; ++k) {
      const fs::path out = fs::path(folder) / ("v" + std::to_string(k + 1)) / relative;
      fs::create_directories(out.parent_path());
      // The large step per crop keeps seeds apart within a run as long as copies stays below it.
      if (!cv::imwrite(out.string(),
                       (shadows_only ? shade_crop : vary_crop)(crop, seed + i * 1000003ULL + k))) {
        throw std::runtime_error("cannot write \"" + out.string() + "\"");
      }
      written.push_back(out.string());
    }
  }
  return written;
}
