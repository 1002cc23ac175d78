// Which spaces need the network on this frame. Most frames of a lot change
// in a few spaces only: a space is classified again when its input has
// changed since the one it was last classified on, and every space anyway
// after a set number of classified frames, so slow drift is caught.
#pragma once

#include <dlib/matrix.h>

#include <vector>

class change_gate {
 public:
  // `refresh`: classified frames after which every space is classified again
  // (1 classifies every space on every frame).
  change_gate(int spaces, int refresh);

  // The indices of the spaces to classify, given every space's input now.
  std::vector<int> select(const std::vector<dlib::matrix<unsigned char>>& inputs);

  // Records the inputs the selected spaces were just classified on.
  void classified(const std::vector<int>& selected,
                  const std::vector<dlib::matrix<unsigned char>>& inputs);

  // Mean absolute difference of gray levels above which a patch has changed:
  // above the sensor noise of a still scene, below what a car moving in or
  // out does.
  static constexpr double change_threshold = 3.0;

 private:
  int refresh_;
  std::vector<dlib::matrix<unsigned char>> last_;
  std::vector<int> age_;
};
