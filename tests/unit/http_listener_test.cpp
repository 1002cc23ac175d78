// The monitor's HTTP servers on real sockets of this machine.
#include "monitor/output/http_listener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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

// A client that connects, then sends its request `after` later, as
// browsers (which open connections ahead), scrapers and proxies do: the
// answer's first line, "" for none.
std::string late_request(int port, std::chrono::milliseconds after) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    std::this_thread::sleep_for(after);
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
      char buffer[256];
      for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, n);
    }
  }
  ::close(fd);
  return answer.substr(0, answer.find("\r\n"));
}

// A port no one listens on, as the kernel gives one.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) == 0;
  ::close(fd);
  return bound ? ntohs(at.sin_port) : 0;
}

// Each was closed with no answer: any request sent 20 ms or more after its
// connection, and most of a burst of 200 (a backlog of 5, then that).
TEST(HttpListener, ARequestSentAMomentAfterItsConnectionIsAnsweredInABurstToo) {
  const int port = free_port();
  ASSERT_GT(port, 0);
  http_listener server;
  server.server.Get("/", [](const httplib::Request&, httplib::Response& r) {
    r.set_content("here", "text/plain");
  });
  server.listen("127.0.0.1", port);
  for (const int ms : {0, 20, 300, 600}) {
    EXPECT_EQ(late_request(port, std::chrono::milliseconds(ms)), "HTTP/1.1 200 OK") << ms << " ms";
  }
  std::atomic<int> answered{0};
  std::vector<std::thread> burst;
  for (int i = 0; i < 200; ++i) {
    burst.emplace_back([&] {
      answered += late_request(port, std::chrono::milliseconds(20)) == "HTTP/1.1 200 OK";
    });
  }
  for (std::thread& t : burst) t.join();
  EXPECT_EQ(answered, 200);
}

// More clients than the answering threads were (32), each sending its
// request a byte at a time, held every thread: nobody else was answered
// while they did. Now a plain client is answered beside them, each of them
// is cut once its request is late, and an answer that takes longer than
// the deadline is not cut.
TEST(HttpListener, ClientsThatSendTheirRequestByteByByteStarveNoOne) {
  const int port = free_port();
  ASSERT_GT(port, 0);
  http_listener server;
  server.server.Get("/", [](const httplib::Request&, httplib::Response& r) {
    r.set_content("here", "text/plain");
  });
  server.server.Get("/slow", [](const httplib::Request&, httplib::Response& r) {
    std::this_thread::sleep_for(http_listener::request_deadline + std::chrono::seconds(1));
    r.set_content("late but whole", "text/plain");
  });
  server.listen("127.0.0.1", port);
  std::atomic<bool> stop{false};
  std::atomic<int> cut{0};
  std::vector<std::thread> slow;
  for (int i = 0; i < 48; ++i) {
    slow.emplace_back([&] {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(static_cast<std::uint16_t>(port));
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        const std::string start = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
        while (!stop && ::send(fd, "a", 1, MSG_NOSIGNAL) == 1) {
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        cut += !stop;
      }
      ::close(fd);
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Held, it would wait for ever: the slow clients go on until it is done.
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(20, 0);
  const httplib::Result plain = client.Get("/");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->body, "here");
  const httplib::Result slow_answer = client.Get("/slow");
  ASSERT_TRUE(slow_answer);
  EXPECT_EQ(slow_answer->body, "late but whole");
  stop = true;
  for (std::thread& t : slow) t.join();
  EXPECT_EQ(cut, 48);
}

}  // namespace
