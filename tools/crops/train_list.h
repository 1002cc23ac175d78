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
