/*
 * Keeps each frame's current labels beside its starting ones, so that a flip can be judged against
 * the start, and writes the result as a frame list and a label file. A frame has no labels until
 * start is called, which must come before flip or label for it. read_saved_labels cuts a saved
 * label file back into frames, ready to be handed to start.
 */
#include "parking/label_session.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "common/replace_file.h"
#include "parking/ground_truth.h"

label_session::label_session(std::vector<std::string> frames, int spaces)
    : paths_(std::move(frames)),
      spaces_(spaces),
      labels_(paths_.size()),
      first_(paths_.size()),
      hand_(paths_.size()) {}

void label_session::start(int frame, std::vector<int> labels) {
  if (static_cast<int>(labels.size()) != spaces_) {
    throw std::invalid_argument("one label per space expected");
  }
  // Copied before the move on the next line empties `labels`.
  first_[frame] = labels;
  labels_[frame] = std::move(labels);
  hand_[frame].assign(spaces_, false);
  unsaved_ = true;
}

void label_session::flip(int frame, int space) {
  labels_[frame][space] = 1 - labels_[frame][space];
  // Compared with the starting label, not just set: a second flip restores the label and clears
  // the mark.
  hand_[frame][space] = labels_[frame][space] != first_[frame][space];
  unsaved_ = true;
}

int label_session::hand_changes() const {
  int n = 0;
  for (const auto& frame : hand_) {
    for (const bool changed : frame) n += changed;
  }
  return n;
}

int label_session::save(const std::string& list, const std::string& truth) {
  // The frames from the first on, up to one not yet labelled: a list with a
  // gap would pair frames with the wrong labels.
  std::string list_text, truth_text;
  int written = 0;
  // With frames 0, 1 and 3 started, 0 and 1 are written and 2 is returned.
  for (; written < frames() && started(written); ++written) {
    list_text += paths_[written] + "\n";
    for (const int label : labels_[written]) truth_text += label ? "1\n" : "0\n";
  }
  // Both or neither: a list beside labels of other frames would pair them wrongly.
  replacement_set files;
  files.add(truth, truth_text, "labels");
  files.add(list, list_text, "frame list");
  files.commit();
  // Reached only when the commit did not throw, so a failed save still counts as unsaved.
  unsaved_ = false;
  return written;
}

std::vector<std::vector<int>> read_saved_labels(const std::string& truth, int frames, int spaces) {
  std::error_code error;
  // The form with an error code does not throw when the path cannot be examined; that case reads
  // as no saved labels.
  if (!std::filesystem::exists(truth, error)) return {};
  const std::vector<int> all = read_ground_truth(truth, "labels");
  // For 56 spaces, 112 labels make two frames and 100 fit none. Fewer frames than the list holds
  // are accepted, as save may stop early; `spaces` must not be 0.
  if (all.empty() || all.size() % spaces != 0 || static_cast<int>(all.size() / spaces) > frames) {
    return {};
  }
  std::vector<std::vector<int>> labels;
  for (std::size_t i = 0; i < all.size(); i += spaces) {
    labels.emplace_back(all.begin() + i, all.begin() + i + spaces);
  }
  return labels;
}
