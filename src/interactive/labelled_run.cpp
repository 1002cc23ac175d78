#include "interactive/labelled_run.h"

#include <filesystem>
#include <iostream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "classifier/frame_inputs.h"
#include "common/image_file.h"
#include "common/input_file.h"
#include "interactive/evaluation.h"
#include "interactive/overlay.h"
#include "parking/ground_truth.h"
#include "parking/parking_map.h"

namespace {

const char* const map_file = "parking_map.txt";
const char* const list_file = "test_images.txt";
const char* const truth_file = "groundtruth.txt";

// Labels of the ground truth, or -1 when it cannot be opened. A label other
// than 0 or 1 is only warned about: the report counts its pair nowhere.
long truth_labels() {
  if (!std::ifstream(truth_file)) return -1;
  try {
    return static_cast<long>(read_ground_truth(truth_file, "ground truth").size());
  } catch (const std::runtime_error& e) {
    std::cerr << "warning: " << e.what() << "; the report counts such pairs nowhere" << std::endl;
    std::ifstream truth(truth_file);
    long count = 0;
    for (std::string label; truth >> label;) ++count;
    return count;
  }
}

}  // namespace

void check_test_run_inputs(bool windows) {
  std::vector<space> spaces(spaces_num);
  load_usable_parking_map(map_file, spaces.data());
  std::ifstream list = open_input_file(list_file, "test list");
  long frames = 0;
  for (std::string path; list >> path; ++frames) {
    // The file's signature only; a frame that is damaged further in is
    // found when it is read.
    if (!std::filesystem::is_regular_file(path) || !cv::haveImageReader(path)) {
      throw std::runtime_error("cannot read frame \"" + path + "\" listed in " + list_file);
    }
  }
  // An empty list opens no window, so training and the report run headless.
  if (windows && frames > 0) require_window_display();
  const long needed = frames * spaces_num;
  const long labels = truth_labels();
  if (labels != needed) {
    std::cerr << "warning: \"" << truth_file << "\" "
              << (labels < 0 ? std::string("cannot be opened")
                             : "holds " + std::to_string(labels) + " labels")
              << "; " << frames << " frames of " << spaces_num << " spaces need " << needed
              << "; the report will count only the pairs both files hold" << std::endl;
  }
}

namespace {

// Their patches are black where they leave the frame, which the network
// reads as something; usually the map was drawn on a frame of another size.
// Returns whether it warned.
bool warn_spaces_outside(const std::vector<space>& spaces, cv::Size size,
                         const std::string& frame) {
  const std::string outside = spaces_outside(spaces.data(), spaces_num, size);
  if (outside.empty()) return false;
  std::cerr << "warning: parking map \"" << map_file << "\": " << outside << " \"" << frame
            << "\"; such patches are partly black. Was the map drawn on a frame of another size?"
            << std::endl;
  return true;
}

}  // namespace

void run_test(frame_display& display, space_classifier& classifier) {
  const std::string prediction_file = "out_prediction.txt";

  std::vector<space> spaces(spaces_num);
  load_usable_parking_map(map_file, spaces.data());
  const space_warps warps = fit_space_warps(spaces.data(), spaces_num);
  // Opened before the prediction file is emptied, so a missing list costs
  // nothing that an earlier run wrote.
  std::ifstream list = open_input_file(list_file, "test list");
  std::ofstream predictions(prediction_file, std::ios::out | std::ios::trunc);
  if (!predictions) throw std::runtime_error("cannot write \"" + prediction_file + "\"");

  classifier.prepare();

  bool outside_warned = false;
  std::string path;
  while (list >> path) {
    cv::Mat frame = read_image(path, cv::IMREAD_COLOR);
    if (frame.empty()) {
      throw std::runtime_error("cannot read frame \"" + path + "\" listed in " + list_file);
    }
    if (!outside_warned) outside_warned = warn_spaces_outside(spaces, frame.size(), path);
    cv::Mat shown;
    frame.copyTo(shown);

    const frame_inputs space_inputs = make_frame_inputs(frame, warps);
    const std::vector<cv::Mat>& patches = space_inputs.patches;
    for (std::size_t i = 0; i < patches.size(); ++i) {
      // One by one, as the windows show them.
      const unsigned long label = classifier.label(space_inputs.inputs[i]);
      predictions << label << std::endl;
      if (!predictions) throw std::runtime_error("cannot write \"" + prediction_file + "\"");
      spaces[i].occupied = static_cast<std::int32_t>(label);
      display.show_patch(patches[i]);
    }
    draw_detection(spaces.data(), shown);
    display.show_frame(shown);
  }
  if (list.bad()) throw std::runtime_error(std::string("read error in ") + list_file);

  std::ifstream written(prediction_file);
  if (!written) throw std::runtime_error("cannot read back \"" + prediction_file + "\"");
  // A missing ground truth still gives the report; every prediction is then
  // counted as having no label, and the warning below says so.
  std::ifstream truth(truth_file);
  const int without_truth = evaluation(written, truth);
  if (without_truth > 0) {
    std::cerr << "warning: " << without_truth << " predictions have no label in \"" << truth_file
              << "\"" << (truth.is_open() ? "" : " (file cannot be opened)")
              << "; the report counts only the pairs both files hold" << std::endl;
  }
  // A ground truth left from a longer frame list pairs without complaint.
  long surplus = 0;
  for (std::string label; truth >> label;) ++surplus;
  if (surplus > 0) {
    std::cerr << "warning: \"" << truth_file << "\" holds " << surplus
              << " labels more than the predictions; the report counts only the pairs both "
                 "files hold"
              << std::endl;
  }
}

void test_parking_dlib() {
  highgui_display display;
  model_classifier classifier("LeNetTest.dat");
  run_test(display, classifier);
}
