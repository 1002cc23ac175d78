/*
 * Cuts every mapped space out of every listed frame and files the patches by label. The map, the
 * label count, the frame names and the output folder's name are all checked before a folder is
 * made. Frames are then read, cut and written one at a time, so a failure there leaves the crops
 * of earlier frames on disk. Labels, spaces and patches are matched by position alone, so their
 * order must never change on the way.
 */
#include "crops/cut_crops.h"

#include <cstdio>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <set>
#include <stdexcept>
#include <vector>

#include "common/image_file.h"
#include "common/input_file.h"
#include "parking/ground_truth.h"
#include "parking/parking_map.h"
#include "parking/space_patches.h"

namespace fs = std::filesystem;

// A frame named like cam_fullhd_001 must not pass "full" on to a free crop.
std::string crop_stem(const std::string& path) {
  std::string stem = fs::path(path).stem().string();
  // The search resumes at the replaced spot and ends, since "f_ull" holds no "full":
  // cam_fullhd_001 becomes cam_f_ullhd_001.
  for (auto at = stem.find("full"); at != std::string::npos; at = stem.find("full", at)) {
    stem.replace(at, 4, "f_ull");
  }
  return stem;
}

// Looks at the whole path as given, parent folders included, and heeds case: "carefully/out" is
// refused, "Full" passes.
void check_crop_folder(const std::string& out) {
  if (out.find("full") != std::string::npos) {
    throw std::runtime_error("crop folder \"" + out +
                             "\" has \"full\" in its name, so the program would label every "
                             "crop in it occupied; name another folder");
  }
}

crop_counts cut_crops(const std::string& folder, const std::string& list, const std::string& labels,
                      const std::string& out, bool colour) {
  const fs::path root(folder);
  const std::string map = (root / "parking_map.txt").string();
  // A lot of any size; every space clockwise (a mirrored patch would teach
  // the network wrong crops).
  const std::vector<space> spaces = load_parking_spaces(map.c_str(), most_map_spaces);
  const int count = static_cast<int>(spaces.size());
  // Fitted once and used for every frame, so all frames of a list must share the view the map was
  // drawn on.
  const space_warps warps = fit_space_warps(spaces.data(), count);

  const std::vector<std::string> frames = read_path_list((root / list).string(), "frame list");
  const bool labelled = !labels.empty();
  const fs::path label_file = root / labels;
  const std::vector<int> truth =
      labelled ? read_ground_truth(label_file.string(), "label file") : std::vector<int>();
  // Three frames of 40 spaces need exactly 120 labels; one missing label would shift all that
  // follow onto the wrong spaces.
  const std::size_t expected = frames.size() * count;
  if (labelled && truth.size() != expected) {
    throw std::runtime_error("label file \"" + label_file.string() + "\" holds " +
                             std::to_string(truth.size()) + " labels; " +
                             std::to_string(frames.size()) + " frames of " + std::to_string(count) +
                             " spaces need " + std::to_string(expected));
  }

  // Crops are named after their frame's file name; two frames of one name
  // would overwrite each other's crops.
  std::set<std::string> stems;
  for (const auto& frame : frames) {
    // Compares the altered stem, the one used in crop names. Folder and extension are gone by
    // then, so day1/001.jpg and day2/001.png count as the same frame name.
    if (!stems.insert(crop_stem(frame)).second) {
      throw std::runtime_error("frame list \"" + (root / list).string() +
                               "\" names two frames called \"" + fs::path(frame).stem().string() +
                               "\"; their crops would collide");
    }
  }

  check_crop_folder(out);
  if (labelled) {
    fs::create_directories(fs::path(out) / "full");
    fs::create_directories(fs::path(out) / "empty");
  } else {
    fs::create_directories(out);
  }
  crop_counts counts;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const fs::path frame_path = root / frames[f];
    // The test run's own road from file to patches.
    const cv::Mat frame = read_image(frame_path.string(), cv::IMREAD_COLOR);
    if (frame.empty())
      throw std::runtime_error("cannot read frame \"" + frame_path.string() + "\"");
    // Repeated for each frame, as sizes may differ within a list, and done before the warps read
    // any pixels.
    check_spaces_inside(spaces, frame.size(), (root / "parking_map.txt").string(),
                        frame_path.string());
    const std::vector<cv::Mat> patches =
        colour ? warp_spaces(frame, warps) : frame_patches(frame, warps);

    for (int i = 0; i < count; ++i) {
      // Labels run frame by frame: with 40 spaces, frame 2 and space 4, both counted from 0, read
      // truth[84].
      const bool full = labelled && truth[f * count + i] == 1;
      // The empty name adds no folder, so unlabelled crops land directly in the output folder.
      const char* const label_folder = !labelled ? "" : full ? "full" : "empty";
      char name[32];
      // Spaces are numbered from 1 and padded to at least two digits: i = 4 gives _s05.png, i = 99
      // gives _s100.png.
      std::snprintf(name, sizeof name, "_s%02d.png", i + 1);
      const fs::path crop = fs::path(out) / label_folder / (crop_stem(frame_path.string()) + name);
      if (!cv::imwrite(crop.string(), patches[i])) {
        throw std::runtime_error("cannot write crop \"" + crop.string() + "\"");
      }
      // Counted only after the write succeeded, so the totals are those of files written.
      ++(!labelled ? counts.unlabelled : full ? counts.full : counts.empty);
    }
  }
  return counts;
}
