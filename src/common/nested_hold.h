// A setting of the whole process that several threads may each hold for a
// while (a library's log level, where stderr points): the first hold
// changes it, the last one let go puts it back.
#pragma once

#include <mutex>

class nested_hold {
 public:
  template <class Change>
  void take(Change change) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (holds_++ == 0) change();
  }
  template <class Restore>
  void let_go(Restore restore) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (--holds_ == 0) restore();
  }
  // Held, no hold begins or ends.
  std::mutex& mutex() { return mutex_; }

 private:
  std::mutex mutex_;
  int holds_ = 0;
};
