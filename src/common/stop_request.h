// A stop asked for from outside (SIGINT, SIGTERM or SIGHUP): a flag every loop
// reads, and wakers that end at once the waits which would otherwise have
// to look at the flag now and then (each look is a wake-up that a camera
// watched for months pays for).
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

class stop_request {
 public:
  stop_request() = default;
  stop_request(const stop_request&) = delete;
  stop_request& operator=(const stop_request&) = delete;

  const std::atomic<bool>& flag() const { return flag_; }
  bool requested() const { return flag_; }

  // Sets the flag, then calls every waker.
  void request();

  // While the returned registration lives, `wake` is called on a request
  // (at once if one came already). Once it is gone, `wake` is not running
  // and will not run.
  class registration {
   public:
    registration(registration&& other) noexcept;
    registration& operator=(registration&&) = delete;
    ~registration();

   private:
    friend class stop_request;
    registration(stop_request* owner, std::list<std::function<void()>>::iterator at)
        : owner_(owner), at_(at) {}
    stop_request* owner_;
    std::list<std::function<void()>>::iterator at_;
  };
  [[nodiscard]] registration on_request(std::function<void()> wake);

 private:
  std::atomic<bool> flag_{false};
  std::mutex mutex_;  // held while the wakers run or change
  std::list<std::function<void()>> wakers_;
};

// SIGINT and SIGTERM, each a request of `stop`, taken by a thread of its
// own instead of a handler, so that a request can wake what waits. Made
// before the program starts its threads: the signals are blocked in the
// thread that makes it, and every thread started after inherits that.
class stop_signals {
 public:
  explicit stop_signals(stop_request& stop);
  stop_signals(const stop_signals&) = delete;
  stop_signals& operator=(const stop_signals&) = delete;
  ~stop_signals();

 private:
  std::atomic<bool> closing_{false};
  std::thread watcher_;
};
