// Which model the camera classifies with now, for everything of the setup
// that must follow it: the page's label guesses, the next training's start
// and the model the next check scores against. A model put in force from
// the page is written here once; each reader asks at its next use.
#pragma once

#include <mutex>
#include <string>
#include <utility>

class model_in_force {
 public:
  explicit model_in_force(std::string file) : file_(std::move(file)) {}

  // The file and how many times the model in force has changed since the
  // start, so a reader keeps what it made of a file until it changes.
  std::pair<std::string, long> now() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {file_, changes_};
  }
  void put(const std::string& file) {
    std::lock_guard<std::mutex> lock(mutex_);
    file_ = file;
    ++changes_;
  }

 private:
  mutable std::mutex mutex_;
  std::string file_;
  long changes_ = 0;
};
