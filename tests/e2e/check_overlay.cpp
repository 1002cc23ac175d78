// check_overlay: tells whether a screenshot of the "draw_frame" window shows,
// for every space, a disc of the colour of that space's predicted label.
//   check_overlay SCREENSHOT FRAME FRAME_INDEX   (in the program's working folder)
// The window may scale the frame and adds its own bars, so the frame is first
// found in the screenshot; then the colour at each disc's centre is read.
// Exits 0 when every disc matches, 1 otherwise, printing each mismatch.

#include <fstream>
#include <iostream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "interactive/overlay.h"
#include "parking/parking_map.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: check_overlay SCREENSHOT FRAME FRAME_INDEX" << std::endl;
    return 2;
  }
  const cv::Mat shot = cv::imread(argv[1]);
  cv::Mat expected = cv::imread(argv[2]);
  const int frame_index = std::stoi(argv[3]);
  if (shot.empty() || expected.empty()) {
    std::cerr << "check_overlay: cannot read the screenshot or the frame" << std::endl;
    return 2;
  }
  std::vector<space> spaces(spaces_num);
  check_parking_map("parking_map.txt", spaces.data(),
                    read_parking_map("parking_map.txt", spaces.data(), spaces_num));
  std::ifstream predictions("out_prediction.txt");
  std::vector<int> labels;
  for (int label; predictions >> label;) labels.push_back(label);
  if (labels.size() < static_cast<std::size_t>((frame_index + 1) * spaces_num)) {
    std::cerr << "check_overlay: too few predictions for frame " << frame_index << std::endl;
    return 2;
  }
  for (int i = 0; i < spaces_num; ++i) spaces[i].occupied = labels[frame_index * spaces_num + i];
  draw_detection(spaces.data(), expected);

  // Find where, and at which scale, the annotated frame stands in the shot:
  // a coarse search on quarter-size images, then a fine one around its best.
  struct match {
    double score = -1, scale = 0;
    cv::Point at;
  };
  const auto search = [&](const cv::Mat& in, int widest, int narrowest, int step, double shrink) {
    match best;
    for (int width = widest; width >= narrowest && width > 8; width -= step) {
      const double scale = static_cast<double>(width) / (expected.cols * shrink);
      const int height = cvRound(expected.rows * scale * shrink);
      if (width > in.cols || height > in.rows) continue;
      cv::Mat scaled, score;
      cv::resize(expected, scaled, cv::Size(width, height), 0, 0, cv::INTER_AREA);
      cv::matchTemplate(in, scaled, score, cv::TM_CCOEFF_NORMED);
      double value;
      cv::Point at;
      cv::minMaxLoc(score, nullptr, &value, nullptr, &at);
      if (value > best.score) best = {value, scale, at};
    }
    return best;
  };
  const double quarter = 0.25;
  cv::Mat small_shot;
  cv::resize(shot, small_shot, cv::Size(), quarter, quarter, cv::INTER_AREA);
  const match coarse = search(small_shot, small_shot.cols, small_shot.cols / 3, 1, quarter);
  const int guess = cvRound(coarse.scale * expected.cols);
  const match fine = search(shot, guess + 8, guess - 8, 1, 1.0);
  const double best_score = fine.score, best_scale = fine.scale;
  const cv::Point best_at = fine.at;
  if (best_score < 0.8) {
    std::cerr << "check_overlay: the frame is not in the screenshot (best match " << best_score
              << ")" << std::endl;
    return 1;
  }

  int wrong = 0;
  for (int i = 0; i < spaces_num; ++i) {
    const std::int32_t* c = spaces[i].corners;
    const cv::Point2d centre((c[0] + c[4]) / 2, (c[1] + c[5]) / 2 - 25);
    const cv::Point at(cvRound(best_at.x + centre.x * best_scale),
                       cvRound(best_at.y + centre.y * best_scale));
    const cv::Vec3b bgr = shot.at<cv::Vec3b>(at);
    const bool red = bgr[2] > 180 && bgr[1] < 80 && bgr[0] < 80;
    const bool green = bgr[1] > 180 && bgr[2] < 80 && bgr[0] < 80;
    if (!(spaces[i].occupied ? red : green)) {
      std::cerr << "space " << i + 1 << ": label " << spaces[i].occupied << " but the disc at ("
                << at.x << ", " << at.y << ") is BGR(" << int(bgr[0]) << ", " << int(bgr[1]) << ", "
                << int(bgr[2]) << ")" << std::endl;
      ++wrong;
    }
  }
  std::cout << "frame found at scale " << best_scale << " (match " << best_score << "), "
            << spaces_num - wrong << " of " << spaces_num << " discs right" << std::endl;
  return wrong == 0 ? 0 : 1;
}
