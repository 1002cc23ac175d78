/*
 * Hands out light wrappers that share one network and one mutex for each pair of engine and file.
 * The pool's own mutex guards the table of networks, while a labelling call takes only its
 * network's mutex, so different networks can label at the same time. Each wrapper co-owns its
 * network, which therefore outlives the pool if need be.
 */
#include "classifier/shared_classifier.h"

#include <filesystem>
#include <utility>

struct classifier_pool::shared {
  std::mutex mutex;  // the network's buffers are one batch's at a time
  std::unique_ptr<space_classifier> network;
};

namespace {

// Doesn't override prepare(), so calling it here does nothing: the maker has to return a network
// that is ready to label.
class pooled_classifier : public space_classifier {
 public:
  explicit pooled_classifier(std::shared_ptr<classifier_pool::shared> s) : s_(std::move(s)) {}

  unsigned long label(const dlib::matrix<unsigned char>& input) override {
    const std::lock_guard<std::mutex> lock(s_->mutex);
    return s_->network->label(input);
  }
  std::vector<unsigned long> labels(
      const std::vector<dlib::matrix<unsigned char>>& inputs) override {
    const std::lock_guard<std::mutex> lock(s_->mutex);
    return s_->network->labels(inputs);
  }
  std::vector<float> margins(const std::vector<dlib::matrix<unsigned char>>& inputs) override {
    const std::lock_guard<std::mutex> lock(s_->mutex);
    return s_->network->margins(inputs);
  }

 private:
  std::shared_ptr<classifier_pool::shared> s_;
};

}  // namespace

std::unique_ptr<space_classifier> classifier_pool::get(const std::string& engine,
                                                       const std::string& file, const maker& make) {
  // The canonical path gives "a/../m.dat" and "m.dat" one key.
  const std::string key = engine + '\n' + std::filesystem::weakly_canonical(file).string();
  // Held while `make` runs, so two threads asking for the same file can't both load it.
  const std::lock_guard<std::mutex> lock(mutex_);
  std::shared_ptr<shared>& s = made_[key];
  if (!s) {
    auto fresh = std::make_shared<shared>();
    fresh->network = make(file);  // throws before anything is kept
    s = std::move(fresh);
  }
  return std::make_unique<pooled_classifier>(s);
}
