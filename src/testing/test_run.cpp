/*
 * Labels the spaces of listed frames with one network, then scores the labels. The map and model
 * are loaded once; each frame is then cut into patches, and each patch's label goes both to the
 * prediction file and into the shared space records that the drawing reads. Once the list ends,
 * the prediction file is read back and compared with the ground truth. Failures to read or write
 * along the way end the run by exception.
 */
#include "testing/test_run.h"

#include <iostream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "classifier/model_file.h"
#include "classifier/network.h"
#include "common/image_file.h"
#include "common/input_file.h"
#include "parking/extract_space.h"
#include "parking/parking_map.h"
#include "testing/evaluation.h"
#include "testing/overlay.h"

void run_test(frame_display& display) {
  const char* map_file = "parking_map.txt";
  const std::string list_file = "test_images.txt";
  const std::string prediction_file = "out_prediction.txt";
  const std::string truth_file = "groundtruth.txt";
  const std::string model_file = "LeNetTest.dat";

  std::vector<space> spaces(spaces_num);
  load_usable_parking_map(map_file, spaces.data());
  // Opened before the prediction file is emptied, so a missing list costs
  // nothing that an earlier run wrote.
  std::ifstream list = open_input_file(list_file, "test list");
  std::ofstream predictions(prediction_file, std::ios::out | std::ios::trunc);
  if (!predictions) throw std::runtime_error("cannot write \"" + prediction_file + "\"");

  occupancy_net net;
  read_model(net, model_file);

  std::string path;
  // Paths are split at whitespace, so one holding a blank would be read as two.
  while (list >> path) {
    cv::Mat frame = read_image(path, cv::IMREAD_COLOR);
    if (frame.empty()) {
      throw std::runtime_error("cannot read frame \"" + path + "\" listed in " + list_file);
    }
    // The colour copy is for drawing; the frame itself turns grey for the patches.
    cv::Mat shown;
    frame.copyTo(shown);
    cv::cvtColor(frame, frame, cv::COLOR_BGR2GRAY);

    std::vector<cv::Mat> patches;
    extract_space(spaces.data(), frame, patches);
    for (std::size_t i = 0; i < patches.size(); ++i) {
      // A second header, so a new size for the network leaves patches[i] at its own size for
      // display.
      cv::Mat net_patch = patches[i];
      resize_to_input(net_patch);
      const unsigned long label = classify(net, to_input(net_patch));
      // No frame or space is named: a label's position alone ties it to its truth. The flush lets
      // the check below see a failed write at once, and the read-back find every label while this
      // stream is still open.
      predictions << label << std::endl;
      if (!predictions) throw std::runtime_error("cannot write \"" + prediction_file + "\"");
      spaces[i].occupied = static_cast<std::int32_t>(label);
      display.show_patch(patches[i]);
    }
    draw_detection(spaces.data(), shown);
    display.show_frame(shown);
  }
  // The loop ends alike at the list's end and on a read error; only bad() tells them apart.
  if (list.bad()) throw std::runtime_error("read error in " + list_file);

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
}

void test_parking_dlib() {
  highgui_display display;
  run_test(display);
}
