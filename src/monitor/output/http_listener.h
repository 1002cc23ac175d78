// A cpp-httplib server on a thread of its own, as every server of the
// monitor runs one: a port of its own, a backlog for bursts, seconds for a
// client to send its request, whole (a client that sends it a byte at a
// time is cut), and a stop that ends within a second whatever the clients
// do (their connections are shut); no answer cached.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

class http_listener {
 public:
  http_listener();
  ~http_listener();
  http_listener(const http_listener&) = delete;
  http_listener& operator=(const http_listener&) = delete;

  // The routes are added here before listen(); a handler of every request
  // before its route is set through set_pre_routing_handler below.
  httplib::Server server;

  using routing_handler =
      std::function<httplib::Server::HandlerResponse(const httplib::Request&, httplib::Response&)>;
  void set_pre_routing_handler(routing_handler handler);

  // How long a client has to send a request whole, from its connection's
  // opening or the request before it.
  static constexpr std::chrono::seconds request_deadline{3};

  // Binds (throws naming the address when it cannot) and serves from then on.
  void listen(const std::string& address, int port);

 private:
  // Shuts the connections whose request is late.
  void cut_late_requests();

  std::thread thread_;
  int listening_ = -1;  // the listening socket, once bound
  int port_ = 0;
  // By the client's port: when its connection was first seen open, when
  // its last request came whole, and when it was answered.
  std::mutex mutex_;
  std::map<int, std::chrono::steady_clock::time_point> seen_at_, whole_at_, done_at_;
  std::thread watch_;
  std::mutex watch_mutex_;
  std::condition_variable watch_woken_;
  bool stopping_ = false;
};
