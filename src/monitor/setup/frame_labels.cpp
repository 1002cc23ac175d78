/*
 * Keeps the labels of a camera's stored frames in two text files beside the map: one path a line
 * in the list, one 0 or 1 a line in the truth, tied together by position alone. Guessing and
 * picking both run frames through a classifier that is kept between calls and rebuilt once the
 * model in force has changed; saving reads both files, changes one frame's block and writes both
 * again. These three hold the mutex for their whole length, so they take turns. Frames are looked
 * up by name in the store and written to the list as seen from the map's folder.
 */
#include "monitor/setup/frame_labels.h"

#include <algorithm>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>

#include "classifier/frame_inputs.h"
#include "classifier/frame_pick.h"
#include "classifier/space_classifier.h"
#include "common/image_file.h"
#include "common/input_file.h"
#include "common/replace_file.h"
#include "monitor/output/frame_store.h"
#include "parking/ground_truth.h"
#include "parking/parking_map.h"
#include "parking/space_patches.h"

namespace fs = std::filesystem;

namespace {

// The labels saved so far, a frame's path with its block of labels.
struct saved_labels {
  // paths[i] and labels[i] belong to the same frame; both grow together.
  std::vector<std::string> paths;
  std::vector<std::vector<int>> labels;
};

// Cuts the flat run of labels into one block per listed frame. With 4 spaces and 3 frames the
// truth must hold 12 labels, and the frame at index 1 gets those at 4 to 7.
saved_labels read_saved(const std::string& list, const std::string& truth, int spaces) {
  saved_labels saved;
  // Either file missing counts as nothing saved, so a first save starts from empty lists.
  if (!fs::exists(list) || !fs::exists(truth)) return saved;
  saved.paths = read_path_list(list, "frame list");
  const std::vector<int> all = read_ground_truth(truth, "labels");
  if (all.size() != saved.paths.size() * static_cast<std::size_t>(spaces)) {
    throw std::runtime_error("\"" + truth + "\" holds " + std::to_string(all.size()) +
                             " labels for the " + std::to_string(saved.paths.size()) +
                             " frames of \"" + list + "\", not " + std::to_string(spaces) +
                             " a frame: they are of another map; move both aside to label anew");
  }
  for (std::size_t i = 0; i < saved.paths.size(); ++i) {
    saved.labels.emplace_back(all.begin() + i * spaces, all.begin() + (i + 1) * spaces);
  }
  return saved;
}

}  // namespace

frame_labels::frame_labels(const std::string& map, std::string kept_folder,
                           const model_in_force& model)
    : kept_folder_(std::move(kept_folder)), model_(model) {
  const fs::path folder = fs::path(map).parent_path();
  list_ = (folder / "labelled_frames.txt").string();
  truth_ = (folder / "labelled_truth.txt").string();
  // The lists name frames from the map's folder, as the label tool, cut_crops
  // and parking_adapt (run there) read them; in a camera group the process
  // runs in the group's folder, one above.
  listed_folder_ = kept_folder_;
  // For a map "cam1/map.txt" and frames kept in "cam1/kept", the list gets "kept/NAME". Both sides
  // are made absolute first, as a relative path can't be formed between an absolute and a relative
  // one. A map named without a folder leaves the kept folder as given.
  if (!folder.empty() && !kept_folder_.empty()) {
    listed_folder_ = fs::absolute(kept_folder_)
                         .lexically_normal()
                         .lexically_relative(fs::absolute(folder).lexically_normal())
                         .string();
  }
}

frame_labels::~frame_labels() = default;

std::string frame_labels::frame_path(const std::string& name) const {
  // Only a name the store lists: a name is never a path of the caller's.
  const std::vector<std::string> kept = frame_store::kept_in(kept_folder_);
  if (kept_folder_.empty() || std::find(kept.begin(), kept.end(), name) == kept.end()) {
    throw std::invalid_argument("no kept frame \"" + name + "\"");
  }
  return (fs::path(kept_folder_) / name).string();
}

std::string frame_labels::listed(const std::string& name) const {
  // Called for its throw; the path it returns is from the process's folder, not the map's.
  frame_path(name);  // only a kept frame
  return (fs::path(listed_folder_) / name).string();
}

std::vector<std::pair<std::string, bool>> frame_labels::frames(int spaces) const {
  std::vector<std::pair<std::string, bool>> out;
  if (kept_folder_.empty()) return out;
  const std::vector<std::string> labelled = read_saved(list_, truth_, spaces).paths;
  for (const std::string& name : frame_store::kept_in(kept_folder_)) {
    // Joined here instead of through listed(), which would read the store's folder again for each
    // name; these names come from the store already.
    const std::string path = (fs::path(listed_folder_) / name).string();
    out.emplace_back(name, std::find(labelled.begin(), labelled.end(), path) != labelled.end());
  }
  return out;
}

// The caller holds mutex_, since the classifier may be replaced here.
std::vector<float> frame_labels::margins(const std::string& name,
                                         const std::vector<space>& spaces) {
  const std::string path = frame_path(name);
  const cv::Mat frame = read_image(path, cv::IMREAD_COLOR);
  if (frame.empty()) throw std::runtime_error("cannot read kept frame \"" + path + "\"");
  check_spaces_inside(spaces, frame.size(), "the map", path);
  const auto [model, changes] = model_.now();
  // The count of changes, not the model's name, decides: a swap can write new weights under the
  // same file name.
  if (!classifier_ || changes != classifier_made_at_) {
    // Prepared before it takes the old one's place: if loading throws, classifier_ and its count
    // stay as they were and the next call tries again.
    auto made = std::make_unique<model_classifier>(model);
    made->prepare();
    classifier_ = std::move(made);
    classifier_made_at_ = changes;
  }
  const space_warps warps = fit_space_warps(spaces.data(), static_cast<int>(spaces.size()));
  return classifier_->margins(make_network_inputs(frame, warps));
}

frame_guess frame_labels::guess(const std::string& name, const std::vector<space>& spaces) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The model runs even for a frame with saved labels, as the unsure marks come from its margins
  // and not from the files.
  const std::vector<float> m = margins(name, spaces);
  frame_guess out;
  for (const float margin : m) {
    out.labels.push_back(static_cast<int>(label_of_margin(margin)));
    out.unsure.push_back(unsure(margin));
  }
  const saved_labels saved = read_saved(list_, truth_, static_cast<int>(spaces.size()));
  const auto at = std::find(saved.paths.begin(), saved.paths.end(), listed(name));
  if (at != saved.paths.end()) {
    out.labels = saved.labels[at - saved.paths.begin()];
    out.saved = true;
  }
  return out;
}

std::pair<std::vector<std::string>, pick_coverage> frame_labels::pick(
    int n, const std::vector<space>& spaces) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Named by their times, the kept frames list in time order.
  const std::vector<std::string> kept = frame_store::kept_in(kept_folder_);
  std::vector<std::vector<float>> all;
  // Every kept frame goes through the network with the lock held, so a guess or save waits
  // meanwhile. One frame that can't be read ends the whole pick with its error.
  for (const std::string& name : kept) all.push_back(margins(name, spaces));
  const covering_pick chosen = pick_covering_frames(all, n);
  std::vector<std::string> picked;
  for (const int i : chosen.picked) picked.push_back(kept[i]);
  return {picked, chosen.coverage};
}

void frame_labels::save(const std::string& name, const std::vector<int>& labels) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string path = listed(name);
  // The new labels' own count stands for the map's size, so saved labels of another size throw
  // before anything is written.
  saved_labels saved = read_saved(list_, truth_, static_cast<int>(labels.size()));
  const auto at = std::find(saved.paths.begin(), saved.paths.end(), path);
  if (at != saved.paths.end()) {
    // Replaced in place, so the frame keeps its position and isn't listed twice.
    saved.labels[at - saved.paths.begin()] = labels;
  } else {
    saved.paths.push_back(path);
    saved.labels.push_back(labels);
  }
  std::string list_text, truth_text;
  for (std::size_t i = 0; i < saved.paths.size(); ++i) {
    list_text += saved.paths[i] + "\n";
    for (const int label : saved.labels[i]) truth_text += label ? "1\n" : "0\n";
  }
  // Both texts are added before the one commit, since read_saved refuses a list and truth whose
  // counts disagree.
  replacement_set files;
  files.add(truth_, truth_text, "labels");
  files.add(list_, list_text, "frame list");
  files.commit();
}
