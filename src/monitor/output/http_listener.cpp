#include "monitor/output/http_listener.h"

#include <chrono>
#include <stdexcept>

http_listener::http_listener() {
  // A client that stops reading or writing gives up its thread after this;
  // stopping the server waits for its threads, and a stop request must end
  // the monitor within a second, stalled clients or not. An idle
  // connection is not kept waiting for a next request for the same reason.
  server.set_read_timeout(0, 500000);
  server.set_write_timeout(0, 500000);
  server.set_keep_alive_timeout(0);
  server.set_keep_alive_max_count(20);
  // Every answer is of this moment.
  server.set_default_headers({{"Cache-Control", "no-store"}});
  // The library's default shares the port (SO_REUSEPORT): a second monitor
  // on it would start without a word and take half of the first's
  // requests. A restart may still bind at once past the last one's
  // closing connections.
  server.set_socket_options([](socket_t sock) {
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
}

void http_listener::listen(const std::string& address, int port) {
  if (!server.bind_to_port(address, port)) {
    throw std::runtime_error("cannot serve HTTP on " + address + ":" + std::to_string(port) +
                             ": the address is not this machine's or the port is taken (another "
                             "monitor, or another program, may be serving on it)");
  }
  thread_ = std::thread([this] { server.listen_after_bind(); });
  // stop() only reaches a server that is already listening: wait for it, so
  // an error right after start cannot leave the destructor waiting forever.
  for (int i = 0; i < 5000 && !server.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

http_listener::~http_listener() {
  server.stop();
  if (thread_.joinable()) thread_.join();
}
