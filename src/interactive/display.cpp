#include "interactive/display.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <opencv2/highgui.hpp>
#include <stdexcept>

namespace {

bool x_server_reachable() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool ok = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return ok;
}

}  // namespace

cv::Size screen_size() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  cv::Size size;
  if (xcb_connection_has_error(connection) == 0) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (screen) size = cv::Size(screen->width_in_pixels, screen->height_in_pixels);
  }
  xcb_disconnect(connection);
  return size;
}

double fit_to_screen(cv::Size content) {
  const cv::Size screen = screen_size();
  if (screen.area() == 0 || content.area() == 0) return 1;
  const double margin_w = 40, margin_h = 120;
  return std::min({1.0, (screen.width - margin_w) / content.width,
                   (screen.height - margin_h) / content.height});
}

void require_window_display() {
  // Another Qt platform chosen on purpose (offscreen, wayland) needs no X server.
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const bool uses_x =
      platform == nullptr || *platform == '\0' || std::strncmp(platform, "xcb", 3) == 0;
  if (uses_x && !x_server_reachable()) {
    const char* display = std::getenv("DISPLAY");
    throw std::runtime_error(
        std::string("no display to open the windows on (DISPLAY=") + (display ? display : "unset") +
        "); run the program in a desktop session or under a virtual X server such as "
        "xvfb-run");
  }
}

void highgui_display::require_display() {
  if (display_checked_) return;
  require_window_display();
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
