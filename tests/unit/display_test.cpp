#include "interactive/display.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <stdexcept>

namespace {

// An X server left without clients resets and refuses connections for a
// moment (Xvfb does so unless told -noreset, as under xvfb-run). Once a
// program has checked the display, the server must never find itself without
// clients, or HighGUI's own connection can be refused and abort the program.
// Run under such a server by tests/e2e/x_connection.sh; skipped without one.
TEST(XDisplay, TheCheckedDisplayTakesEveryLaterConnection) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  try {
    require_window_display();
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "no X server reachable";
  }
  ASSERT_GT(screen_size().area(), 0);
  int refused = 0;
  for (int i = 0; i < 300; ++i) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    refused += xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
  }
  EXPECT_EQ(refused, 0);
}

}  // namespace
