// Writes a demo lot as the program's working folder: map, training crops and
// their list, test frames and their list, and the ground truth.
#pragma once

#include <cstdint>
#include <string>

struct demo_lot_options {
  std::uint64_t seed = 1;
  int train_frames = 18;  // 56 crops each
  int test_frames = 10;
};

// A file in every demo lot's folder, so a folder of one can be told from a
// folder of real data.
constexpr const char* demo_lot_marker = ".demo_lot";

// Refuses a folder that holds anything but an earlier demo lot.
void write_demo_lot(const std::string& folder, const demo_lot_options& options);
