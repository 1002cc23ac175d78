#include "interactive/x_display.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// One connection, held for the whole run: an X server left without clients
// resets itself and refuses connections for a moment, so a check that closed
// its own connection just before HighGUI opens one could make HighGUI abort
// (under a virtual X server such as xvfb-run's, where the program is the
// only client).
xcb_connection_t* x_connection() {
  static const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
      xcb_connect(nullptr, nullptr), xcb_disconnect);
  return connection.get();
}

bool x_server_reachable() { return xcb_connection_has_error(x_connection()) == 0; }

}  // namespace

cv::Size screen_size() {
  if (!x_server_reachable()) return {};
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x_connection())).data;
  return screen ? cv::Size(screen->width_in_pixels, screen->height_in_pixels) : cv::Size();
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
