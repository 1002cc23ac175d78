/*
 * Puts patches and frames into HighGUI windows, where waitKey both lets the window draw and holds
 * up the run.
 */
#include "interactive/display.h"

#include <opencv2/highgui.hpp>

#include "interactive/x_display.h"

void highgui_display::require_display() {
  if (display_checked_) return;
  require_window_display();
  // Not reached when the check throws, so the next call checks again.
  display_checked_ = true;
}

void highgui_display::show_patch(const cv::Mat& patch) {
  require_display();
  cv::imshow("test_img", patch);
  cv::waitKey(2);
}

void highgui_display::show_frame(const cv::Mat& frame) {
  require_display();
  cv::namedWindow("draw_frame", cv::WINDOW_NORMAL);
  cv::imshow("draw_frame", frame);
  cv::waitKey(0);
}
