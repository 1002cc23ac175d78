/*
 * Turns a gray frame into network inputs for all the spaces, lets the gate select which to
 * classify, and writes the results back into the labels. Warps and gate are made on demand, so
 * clearing either has the next read build it anew, while the labels survive both.
 */
#include "monitor/state/space_reader.h"

#include "classifier/frame_inputs.h"

space_reader::space_reader(space_classifier& classifier, int spaces, int refresh)
    : classifier_(classifier), refresh_(refresh), labels_(spaces, 0) {}

// The gate goes too, since the inputs it was given came through the old warps.
void space_reader::fit(const std::vector<space>& spaces) {
  warps_ = fit_space_warps(spaces.data(), static_cast<int>(labels_.size()));
  gate_.reset();
}

int space_reader::read(const cv::Mat& gray, const std::vector<space>& spaces) {
  const int count = static_cast<int>(labels_.size());
  if (warps_.empty()) fit(spaces);
  if (!gate_) gate_.emplace(count, refresh_);
  const std::vector<dlib::matrix<unsigned char>> inputs = make_network_inputs(gray, warps_);
  const std::vector<int> selected = gate_->select(inputs);
  std::vector<dlib::matrix<unsigned char>> chosen;
  chosen.reserve(selected.size());
  for (const int i : selected) chosen.push_back(inputs[i]);
  // The margins, not the labels: the same labels (occupied above 0), and
  // how sure of each the network was, at the same cost.
  margins_now_ = classifier_.margins(chosen);
  for (std::size_t k = 0; k < selected.size(); ++k) {
    // Margins follow the batch, not the map: with spaces 3 and 7 selected, margin 1 sets the label
    // of space 7.
    labels_[selected[k]] = label_of_margin(margins_now_[k]);
  }
  read_now_ = selected;
  gate_->classified(selected, inputs);
  return static_cast<int>(selected.size());
}
