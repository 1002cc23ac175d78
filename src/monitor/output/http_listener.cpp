#include "monitor/output/http_listener.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Threads that answer, made as connections come and gone after a while
// idle, down to a few: a slow client holds one until its request is late
// (at most the deadline, http_listener.h), and hundreds of them at once get
// threads of their own for those seconds instead of taking the few that
// the page, the API and /metrics wait on. Past the most, connections wait
// their turn.
class answering_threads : public httplib::TaskQueue {
 public:
  static constexpr std::size_t kept = 8, most = 1024;

  ~answering_threads() override { shutdown(); }

  void enqueue(std::function<void()> job) override {
    std::vector<std::thread> ended;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(std::move(job));
      if (idle_ == 0 && alive_ < most) {
        ++alive_;
        threads_.emplace_back([this] { work(); });
      } else {
        ready_.notify_one();
      }
      ended = take_ended();
    }
    for (std::thread& t : ended) t.join();
  }

  void shutdown() override {
    std::vector<std::thread> all;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      all = std::move(threads_);
      threads_.clear();
    }
    ready_.notify_all();
    for (std::thread& t : all) {
      if (t.joinable()) t.join();
    }
  }

 private:
  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (jobs_.empty()) {
        if (stopping_) break;
        ++idle_;
        const bool got = ready_.wait_for(lock, std::chrono::seconds(10),
                                         [this] { return !jobs_.empty() || stopping_; });
        --idle_;
        // Idle for a while beyond the few kept: this thread goes.
        if (!got && alive_ > kept) break;
        continue;
      }
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
    --alive_;
    ended_.push_back(std::this_thread::get_id());
  }

  // The threads that have left work(), out of the list, to be joined
  // outside the lock; under `mutex_`.
  std::vector<std::thread> take_ended() {
    std::vector<std::thread> ended;
    for (const std::thread::id id : ended_) {
      for (auto t = threads_.begin(); t != threads_.end(); ++t) {
        if (t->get_id() == id) {
          ended.push_back(std::move(*t));
          threads_.erase(t);
          break;
        }
      }
    }
    ended_.clear();
    return ended;
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> ended_;
  std::size_t alive_ = 0, idle_ = 0;
  bool stopping_ = false;
};

// The port of an address a socket call filled in, 0 for none.
int port_of(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  }
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  }
  return 0;
}

// The port a socket of this process is bound to, 0 for none.
int local_port(int fd) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  return port_of(address);
}

// The port of the client at the other end of a connected socket, 0 for none.
int peer_port(int fd) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  return port_of(address);
}

// `visit(fd)` for every connection a client opened to `port` of this
// process.
template <typename visitor>
void for_each_connection_to(int port, visitor visit) {
  DIR* fds = ::opendir("/proc/self/fd");
  if (!fds) return;
  while (const dirent* entry = ::readdir(fds)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == ::dirfd(fds)) continue;
    int listening = 0;
    socklen_t size = sizeof listening;
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 ||
        listening) {
      continue;  // not a socket, or the server's own
    }
    if (local_port(static_cast<int>(fd)) == port) visit(static_cast<int>(fd));
  }
  ::closedir(fds);
}

// Every connection a client opened to `port` of this process, shut down:
// a thread that waits on one for the client's next bytes wakes at once.
void shut_connections_to(int port) {
  for_each_connection_to(port, [](int fd) { ::shutdown(fd, SHUT_RDWR); });
}

}  // namespace

http_listener::http_listener() {
  // A client is given seconds to send its request, as browsers, scrapers
  // and proxies that open a connection ahead of it need: a stop does not
  // wait for them, it shuts their connections (below).
  server.set_read_timeout(2, 0);
  server.set_write_timeout(2, 0);
  server.set_keep_alive_timeout(1);
  server.set_keep_alive_max_count(20);
  // The library takes the queue it is given and deletes it itself.
  server.new_task_queue = [] { return new answering_threads; };
  // Every answer is of this moment.
  server.set_default_headers({{"Cache-Control", "no-store"}});
  // The library's default shares the port (SO_REUSEPORT): a second monitor
  // on it would start without a word and take half of the first's
  // requests. A restart may still bind at once past the last one's
  // closing connections. The socket is kept to widen its backlog.
  // Requests marked as they come whole and as they are answered, for the
  // watch of late requests (listen()).
  set_pre_routing_handler(nullptr);
  server.set_logger([this](const httplib::Request& q, const httplib::Response&) {
    std::lock_guard<std::mutex> lock(mutex_);
    done_at_[q.remote_port] = std::chrono::steady_clock::now();
  });
  server.set_socket_options([this](socket_t sock) {
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listening_ = sock;
  });
}

void http_listener::set_pre_routing_handler(routing_handler handler) {
  // Each request that came whole marks its connection as on time, then the
  // caller's handler sees it.
  server.set_pre_routing_handler(
      [this, handler = std::move(handler)](const httplib::Request& q, httplib::Response& r) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          whole_at_[q.remote_port] = std::chrono::steady_clock::now();
        }
        return handler ? handler(q, r) : httplib::Server::HandlerResponse::Unhandled;
      });
}

void http_listener::cut_late_requests() {
  using clock = std::chrono::steady_clock;
  const auto now = clock::now();
  std::lock_guard<std::mutex> lock(mutex_);
  std::map<int, clock::time_point> open;
  for_each_connection_to(port_, [&](int fd) {
    const int peer = peer_port(fd);
    if (peer == 0) return;
    const auto seen = seen_at_.find(peer);
    open[peer] = seen == seen_at_.end() ? now : seen->second;
    const auto whole = whole_at_.find(peer), done = done_at_.find(peer);
    const bool asked = whole != whole_at_.end(), answered = done != done_at_.end();
    // A request being answered, however long it takes, is on time.
    if (asked && (!answered || done->second < whole->second)) return;
    // Late: not whole within the deadline of the opening or the last answer.
    const clock::time_point since = answered ? std::max(done->second, open[peer]) : open[peer];
    if (now - since > request_deadline) ::shutdown(fd, SHUT_RDWR);
  });
  seen_at_ = std::move(open);
  for (auto* marks : {&whole_at_, &done_at_}) {
    for (auto i = marks->begin(); i != marks->end();) {
      i = seen_at_.count(i->first) ? std::next(i) : marks->erase(i);
    }
  }
}

void http_listener::listen(const std::string& address, int port) {
  if (!server.bind_to_port(address, port)) {
    throw std::runtime_error("cannot serve HTTP on " + address + ":" + std::to_string(port) +
                             ": the address is not this machine's or the port is taken (another "
                             "monitor, or another program, may be serving on it)");
  }
  port_ = port;
  // The library listens with a backlog of 5: a burst of clients beyond it
  // would be refused before a thread could take them.
  if (listening_ >= 0) ::listen(listening_, SOMAXCONN);
  thread_ = std::thread([this] { server.listen_after_bind(); });
  // A client that sends its request a byte at a time, or never finishes
  // it, holds an answering thread at every read within the read timeout:
  // a few hundred such would leave no thread to anyone else. Each request
  // must come whole within the deadline of its connection's opening, or of
  // the request before it; the watch cuts those that do not.
  watch_ = std::thread([this] {
    std::unique_lock<std::mutex> lock(watch_mutex_);
    while (!stopping_) {
      watch_woken_.wait_for(lock, std::chrono::milliseconds(250));
      if (!stopping_) cut_late_requests();
    }
  });
  // stop() only reaches a server that is already listening: wait for it, so
  // an error right after start cannot leave the destructor waiting forever.
  for (int i = 0; i < 5000 && !server.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

http_listener::~http_listener() {
  {
    std::lock_guard<std::mutex> lock(watch_mutex_);
    stopping_ = true;
  }
  watch_woken_.notify_all();
  if (watch_.joinable()) watch_.join();
  server.stop();
  // A stop ends within a second whatever the clients do: those waiting to
  // send or between requests are cut now rather than at their timeouts.
  if (port_ > 0) shut_connections_to(port_);
  if (thread_.joinable()) thread_.join();
}
