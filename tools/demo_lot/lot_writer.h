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

// A time-lapse video of a lot at `video_fps`, and beside it a CSV of every
// space's true state in every frame ("frame,1,...,56", 1 occupied).
struct demo_video_options {
  std::uint64_t seed = 1;
  int frames = 1200;
};
constexpr double video_fps = 10;

// The truth file's name for a video: "lot.mp4" gives "lot_truth.csv".
std::string truth_file_for(const std::string& video);

void write_demo_video(const std::string& video, const demo_video_options& options);

// Refuses a folder that holds anything but an earlier demo lot.
void write_demo_lot(const std::string& folder, const demo_lot_options& options);
