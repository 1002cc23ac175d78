// Every space's latest label from a frame, through the one road from a frame
// to network inputs: the spaces the change gate picks go through the network
// as one batch; the others keep the label they had.
#pragma once

#include <opencv2/core.hpp>
#include <optional>
#include <vector>

#include "classifier/space_classifier.h"
#include "monitor/state/change_gate.h"
#include "parking/space.h"
#include "parking/space_patches.h"

class space_reader {
 public:
  // `refresh`: as change_gate's.
  space_reader(space_classifier& classifier, int spaces, int refresh);

  // Reads a gray frame with the spaces where they are now; returns how many
  // spaces went through the network.
  int read(const cv::Mat& gray, const std::vector<space>& spaces);
  const std::vector<unsigned long>& labels() const { return labels_; }
  // The spaces that went through the network in the last read, and each
  // one's occupied margin (see space_classifier::margins), in step.
  const std::vector<int>& read_now() const { return read_now_; }
  const std::vector<float>& margins_now() const { return margins_now_; }

  // Fits the warps before the first frame, which would otherwise pay for
  // them (11 ms for 56 spaces, the first time in a process).
  void fit(const std::vector<space>& spaces);
  // The spaces moved: their warps are fitted again on the next frame.
  void spaces_moved() { warps_.clear(); }
  // What was seen before is no guide now: every space is classified on the
  // next frame.
  void forget() { gate_.reset(); }

 private:
  space_classifier& classifier_;
  int refresh_;
  std::vector<unsigned long> labels_;
  std::vector<int> read_now_;
  std::vector<float> margins_now_;
  space_warps warps_;
  std::optional<change_gate> gate_;
};
