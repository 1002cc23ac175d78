// The X display HighGUI's windows open on, checked and measured through one
// connection of its own, without loading HighGUI: the monitor checks it
// before it loads OpenCV's windows for --show.
#pragma once

#include <opencv2/core.hpp>

// Throws, naming DISPLAY, when no X server can be reached for HighGUI
// windows (the windowing backend would abort the process instead).
void require_window_display();

// The size of the X screen windows open on, or 0 x 0 when it cannot be told.
cv::Size screen_size();

// The zoom (at most 1) at which `content` fits the screen with room for the
// window's frame and the desktop's bars; 1 when the screen size is unknown.
double fit_to_screen(cv::Size content);
