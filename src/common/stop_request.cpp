#include "common/stop_request.h"

#include <pthread.h>

#include <csignal>
#include <system_error>

void stop_request::request() {
  // Set before the lock, so a waker registered meanwhile sees the flag or is in the list, perhaps
  // both: it must bear being called twice.
  flag_ = true;
  const std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& wake : wakers_) wake();
}

stop_request::registration stop_request::on_request(std::function<void()> wake) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (flag_) wake();
  return registration(this, wakers_.insert(wakers_.end(), std::move(wake)));
}

stop_request::registration::registration(registration&& other) noexcept
    : owner_(other.owner_), at_(other.at_) {
  other.owner_ = nullptr;
}

stop_request::registration::~registration() {
  if (!owner_) return;
  const std::lock_guard<std::mutex> lock(owner_->mutex_);
  owner_->wakers_.erase(at_);
}

namespace {

sigset_t stop_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // A daemon's hang-up (the terminal it ran in closed, or an operator's
  // habit of sending it to reload): a clean stop, with the summary and the
  // files whole, where the default killed it outright. Its options are
  // read at start only; a service restart reads them again.
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

stop_signals::stop_signals(stop_request& stop) {
  const sigset_t set = stop_set();
  if (const int failed = pthread_sigmask(SIG_BLOCK, &set, nullptr)) {
    throw std::system_error(failed, std::generic_category(), "cannot block the stop signals");
  }
  watcher_ = std::thread([this, &stop, set] {
    for (;;) {
      int signal = 0;
      if (sigwait(&set, &signal) != 0) continue;
      // The destructor sets closing_ before it sends its signal, so that wake-up ends the thread
      // instead of requesting a stop.
      if (closing_) return;
      stop.request();
    }
  });
}

stop_signals::~stop_signals() {
  // The watcher waits only for the stop signals: it is sent one of its own.
  closing_ = true;
  pthread_kill(watcher_.native_handle(), SIGTERM);
  watcher_.join();
}
