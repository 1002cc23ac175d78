// Making a training list from folders of crops: every readable image, in a
// seeded random order, optionally with the smaller label repeated to balance.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

struct train_list {
  std::vector<std::string> paths;  // in training order
  int full = 0;                    // entries labelled occupied ("full" in the path)
  int empty = 0;
};

// Fisher-Yates with picks taken as rng() modulo the range, so the same seed
// gives the same order with any standard library.
void shuffle_list(std::vector<std::string>& items, std::mt19937_64& rng);

// Every image file below the folders, checked to be readable; paths are
// refused, with a message naming them, when they hold white space.
std::vector<std::string> find_crops(const std::vector<std::string>& folders);

// Why the program's label rule ("full" anywhere in the path) would mislabel
// this crop ("full" outside a folder named "full"), or "".
std::string label_trap(const std::string& path);

// The same crops and seed give the same list. Throws when a crop's path is a
// label trap, or when the crops hold only one label.
train_list make_train_list(std::vector<std::string> crops, std::uint64_t seed, bool balance);

// The crops with the smaller label's repeated, in turn, until there are as
// many of each. A few frames of a quiet lot are mostly free spaces, and a
// model trained on them unlearns cars.
std::vector<std::string> balanced_crops(const std::vector<std::string>& crops);

// `count` of the crops of `pool`, half of each label, the rest from the
// other where one runs short (all of them when the pool is smaller), drawn
// by `rng`: what a model knew of a camera's other frames, rehearsed while
// it learns a few labelled ones.
std::vector<std::string> rehearsal_crops(const std::vector<std::string>& pool, std::size_t count,
                                         std::mt19937_64& rng);
