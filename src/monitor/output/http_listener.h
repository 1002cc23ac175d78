// A cpp-httplib server on a thread of its own, as every server of the
// monitor runs one: a port of its own, a backlog for bursts, seconds for a
// client to send its request, and a stop that ends within a second whatever
// the clients do (their connections are shut); no answer cached.
#pragma once

#include <httplib.h>

#include <string>
#include <thread>

class http_listener {
 public:
  http_listener();
  ~http_listener();
  http_listener(const http_listener&) = delete;
  http_listener& operator=(const http_listener&) = delete;

  // The routes are added here before listen().
  httplib::Server server;

  // Binds (throws naming the address when it cannot) and serves from then on.
  void listen(const std::string& address, int port);

 private:
  std::thread thread_;
  int listening_ = -1;  // the listening socket, once bound
  int port_ = 0;
};
