// Labelling the camera's kept frames from the browser: each frame's spaces
// with the model's guesses and where it is unsure, the frames it is least
// sure of picked, and the labels saved beside the map in the program's
// formats ("labelled_frames.txt", "labelled_truth.txt"), which cut_crops
// and the desktop label tool read.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "classifier/frame_pick.h"
#include "monitor/setup/model_in_force.h"
#include "parking/space.h"

// Kept out of this header: dlib's network templates cost every file that
// includes them seconds of compiling, and this one is included widely.
class model_classifier;

struct frame_guess {
  std::vector<int> labels;   // 0 free, 1 occupied, in map order
  std::vector<bool> unsure;  // where the model gives less than four to one odds
  bool saved = false;        // the labels are the saved ones, not the model's guess
};

class frame_labels {
 public:
  // `map`: beside it go the labels; `kept_folder`: the frame store's
  // folder; `model`: the model in force, which the guesses come from.
  frame_labels(const std::string& map, std::string kept_folder, const model_in_force& model);
  ~frame_labels();

  // The kept frames, oldest first, and which of them are labelled. Throws
  // as save when the saved labels are of another map.
  std::vector<std::pair<std::string, bool>> frames(int spaces) const;
  // A kept frame's saved labels, or the model's guess. Throws naming the
  // frame when it is not kept or cannot be read, or the spaces do not fit it.
  frame_guess guess(const std::string& name, const std::vector<space>& spaces);
  // `n` kept frames that together show every space both occupied and free
  // as far as the kept frames allow (pick_covering_frames), and what they show.
  std::pair<std::vector<std::string>, pick_coverage> pick(int n, const std::vector<space>& spaces);
  // Saves a frame's labels with those saved before (its own replaced), both
  // files whole. Throws naming a file, or when the saved labels are of a map
  // of another size (they are then left as they are).
  void save(const std::string& name, const std::vector<int>& labels);

  const std::string& list_path() const { return list_; }
  const std::string& truth_path() const { return truth_; }

 private:
  std::string frame_path(const std::string& name) const;  // checked against the store
  std::string listed(const std::string& name) const;      // as the lists name it
  std::vector<float> margins(const std::string& name, const std::vector<space>& spaces);

  std::string kept_folder_;
  std::string listed_folder_;  // the kept folder seen from the map's folder
  const model_in_force& model_;
  std::string list_, truth_;
  std::mutex mutex_;
  // Made when first asked for a guess, and again once another model is in force.
  std::unique_ptr<model_classifier> classifier_;
  long classifier_made_at_ = -1;  // the in-force record's changes then
};
