// One network labelling for several cameras of a process, one call at a
// time: its weights and working memory are paid for once, and a frame's
// few milliseconds of network seldom wait for another camera's.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "classifier/space_classifier.h"

class classifier_pool {
 public:
  using maker = std::function<std::unique_ptr<space_classifier>(const std::string& file)>;

  // The network of `file` run by `engine`, made by `make` (and prepared)
  // the first time it is asked for, shared after that. Safe to call from
  // several threads.
  std::unique_ptr<space_classifier> get(const std::string& engine, const std::string& file,
                                        const maker& make);

  struct shared;  // one network and the lock its callers take turns by

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<shared>> made_;
};
