// Labelling frames of a camera: every space of every frame free or occupied,
// first the model's guess (or an earlier labelling), then flipped by hand.
// Saved in the program's formats: the frames' list in order and the truth,
// one 0/1 a line, map order within each frame.
#pragma once

#include <string>
#include <vector>

class label_session {
 public:
  // `frames`: paths as the list names them; `spaces`: spaces per frame.
  label_session(std::vector<std::string> frames, int spaces);

  // A frame's starting labels (the model's guess or saved ones), before any
  // hand change; counts as not yet changed by hand.
  void start(int frame, std::vector<int> labels);
  bool started(int frame) const { return !labels_[frame].empty(); }

  void flip(int frame, int space);
  int label(int frame, int space) const { return labels_[frame][space]; }
  bool changed_by_hand(int frame, int space) const { return hand_[frame][space]; }
  // Spaces whose label now differs from the starting one, over all frames.
  int hand_changes() const;
  int frames() const { return static_cast<int>(paths_.size()); }
  int spaces() const { return spaces_; }
  const std::string& path(int frame) const { return paths_[frame]; }
  bool unsaved() const { return unsaved_; }

  // Writes the frames labelled so far, from the first up to the last one
  // started, in order: `list` one path a line and `truth` their labels.
  // Returns how many frames were written; throws naming a file it cannot
  // write (the earlier files are replaced whole or not at all).
  int save(const std::string& list, const std::string& truth);

 private:
  std::vector<std::string> paths_;
  int spaces_;
  std::vector<std::vector<int>> labels_, first_;
  std::vector<std::vector<bool>> hand_;
  bool unsaved_ = false;
};

// Labels saved earlier for these frames: `truth` read as a ground-truth
// file, `spaces` per frame; empty when the file is missing or does not fit
// the list (a labelling of other frames). Throws naming a line that is not
// 0/1.
std::vector<std::vector<int>> read_saved_labels(const std::string& truth, int frames, int spaces);
