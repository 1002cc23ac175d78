/*
 * Labels the spaces of the listed frames and scores the result. The map and its warps are loaded
 * once and reused for each frame; a label goes to the prediction file, into the space's record
 * and, through that record, into the disc drawn on the shown frame. After the last frame the
 * prediction file is read back and compared with the ground truth.
 */
#include "interactive/test_run.h"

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
#include "parking/parking_map.h"

void run_test(frame_display& display, space_classifier& classifier) {
  const char* map_file = "parking_map.txt";
  const std::string list_file = "test_images.txt";
  const std::string prediction_file = "out_prediction.txt";
  const std::string truth_file = "groundtruth.txt";

  std::vector<space> spaces(spaces_num);
  load_usable_parking_map(map_file, spaces.data());
  const space_warps warps = fit_space_warps(spaces.data(), spaces_num);
  // Opened before the prediction file is emptied, so a missing list costs
  // nothing that an earlier run wrote.
  std::ifstream list = open_input_file(list_file, "test list");
  std::ofstream predictions(prediction_file, std::ios::out | std::ios::trunc);
  if (!predictions) throw std::runtime_error("cannot write \"" + prediction_file + "\"");

  classifier.prepare();

  std::string path;
  // Paths are split at white space, so a name with a space in it would be read as two.
  while (list >> path) {
    cv::Mat frame = read_image(path, cv::IMREAD_COLOR);
    if (frame.empty()) {
      throw std::runtime_error("cannot read frame \"" + path + "\" listed in " + list_file);
    }
    // The discs go on a deep copy, so the frame that the inputs are made from keeps its pixels.
    cv::Mat shown;
    frame.copyTo(shown);

    const frame_inputs space_inputs = make_frame_inputs(frame, warps);
    const std::vector<cv::Mat>& patches = space_inputs.patches;
    // One index serves patches, inputs and spaces, so all three must keep the order of the map's
    // records.
    for (std::size_t i = 0; i < patches.size(); ++i) {
      // One by one, as the windows show them.
      const unsigned long label = classifier.label(space_inputs.inputs[i]);
      // The flush matters: this stream is still open when the file is read back below, and a label
      // left in its buffer would be missing there.
      predictions << label << std::endl;
      if (!predictions) throw std::runtime_error("cannot write \"" + prediction_file + "\"");
      spaces[i].occupied = static_cast<std::int32_t>(label);
      display.show_patch(patches[i]);
    }
    draw_detection(spaces.data(), shown);
    display.show_frame(shown);
  }
  // The loop ends the same way at the end of the list and on a read error; only bad() tells them
  // apart.
  if (list.bad()) throw std::runtime_error("read error in " + list_file);

  std::ifstream written(prediction_file);
  if (!written) throw std::runtime_error("cannot read back \"" + prediction_file + "\"");
  // A missing ground truth still gives the report; every prediction is then
  // counted as having no label, and the warning below says so.
  std::ifstream truth(truth_file);
  // With 10 predictions and 7 labels this returns 3; with a truth file that did not open, it
  // returns 10.
  const int without_truth = evaluation(written, truth);
  if (without_truth > 0) {
    std::cerr << "warning: " << without_truth << " predictions have no label in \"" << truth_file
              << "\"" << (truth.is_open() ? "" : " (file cannot be opened)")
              << "; the report counts only the pairs both files hold" << std::endl;
  }
}

void test_parking_dlib() {
  highgui_display display;
  model_classifier classifier("LeNetTest.dat");
  run_test(display, classifier);
}
