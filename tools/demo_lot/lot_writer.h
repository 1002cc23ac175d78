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

void write_demo_lot(const std::string& folder, const demo_lot_options& options);
