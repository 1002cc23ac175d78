// Where the test run shows its patches and annotated frames. The HighGUI
// windows are the product; the interface lets the run work without them.
#pragma once

#include <opencv2/core.hpp>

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
// Throws, naming DISPLAY, when no X server can be reached for HighGUI
// windows (the windowing backend would abort the process instead).
void require_window_display();

// The size of the X screen windows open on, or 0 x 0 when it cannot be told.
cv::Size screen_size();

// The zoom (at most 1) at which `content` fits the screen with room for the
// window's frame and the desktop's bars; 1 when the screen size is unknown.
double fit_to_screen(cv::Size content);

class highgui_display : public frame_display {
 public:
  void show_patch(const cv::Mat& patch) override;
  void show_frame(const cv::Mat& frame) override;

 private:
  void require_display();
  bool display_checked_ = false;
};
