// Where the test run shows its patches and annotated frames. The HighGUI
// windows are the product; the interface lets the run work without them.
#pragma once

#include <opencv2/core.hpp>

#include "interactive/x_display.h"

class frame_display {
 public:
  virtual ~frame_display() = default;
  // One space patch, shown briefly while the frame is classified.
  virtual void show_patch(const cv::Mat& patch) = 0;
  // The annotated frame; returns once the user has acknowledged it.
  virtual void show_frame(const cv::Mat& frame) = 0;
};

// The windows "test_img" (each patch for 2 ms) and "draw_frame" (resizable,
// waits for a key). Before its first window it makes sure a display can be
// reached, since the windowing backend aborts the process when none can.
class highgui_display : public frame_display {
 public:
  void show_patch(const cv::Mat& patch) override;
  void show_frame(const cv::Mat& frame) override;

 private:
  void require_display();
  bool display_checked_ = false;
};
