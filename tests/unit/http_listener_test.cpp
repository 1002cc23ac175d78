// The monitor's HTTP servers on real sockets of this machine.
#include "monitor/output/http_listener.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// Two monitors given one port: the second is an error at start, naming the
// port, and the first keeps every request (the library's default shared it).
TEST(HttpListener, APortInUseIsAnErrorAtStartNamingIt) {
  http_listener first;
  first.server.Get("/", [](const httplib::Request&, httplib::Response& r) {
    r.set_content("first", "text/plain");
  });
  const int port = first.server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&first] { first.server.listen_after_bind(); });
  http_listener second;
  try {
    second.listen("127.0.0.1", port);
    ADD_FAILURE() << "a second server bound the port in use";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(port)), std::string::npos)
        << e.what();
  }
  httplib::Client client("127.0.0.1", port);
  for (int i = 0; i < 10; ++i) {
    const httplib::Result answer = client.Get("/");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "first");
  }
  first.server.stop();
  serving.join();
}

}  // namespace
