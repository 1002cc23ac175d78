// Writes a demo lot as the program's working folder: map, training crops and
// their list, test frames and their list, and the ground truth.
#pragma once

#include <cstdint>
#include <string>

struct demo_lot_options {
  std::uint64_t seed = 1;
  int train_frames = 18;  // 56 crops each
  int test_frames = 10;
  int view = 1;  // which camera and lot (see demo_spaces)
};

// A file in every demo lot's folder, so a folder of one can be told from a
// folder of real data.
constexpr const char* demo_lot_marker = ".demo_lot";

// A time-lapse video of a lot at `video_fps`, and beside it a CSV of every
// space's true state in every frame ("frame,1,...,56", 1 occupied).
struct demo_video_options {
  std::uint64_t seed = 1;
  int frames = 1200;
  // From frame `move_from` on, the camera is shifted by (dx, dy) pixels and
  // turned by `degrees` about the frame's centre (a nudged bracket).
  int move_from = -1;
  double dx = 0, dy = 0, degrees = 0;
  // Frames [first, last] black (a dead sensor) or repeating `first`'s
  // picture (a frozen stream); -1 for none. The truth is the lot's, unseen.
  int dark_first = -1, dark_last = -1;
  int frozen_first = -1, frozen_last = -1;
};
constexpr double video_fps = 10;

// The truth file's name for a video: "lot.mp4" gives "lot_truth.csv".
std::string truth_file_for(const std::string& video);

void write_demo_video(const std::string& video, const demo_video_options& options);

// Refuses a folder that holds anything but an earlier demo lot.
void write_demo_lot(const std::string& folder, const demo_lot_options& options);

// Training crops only, of `frames` frames each of another lot and camera
// (see varied_scene.h), each frame kept beside its own map; the list of
// crops in "train_images_dlib.txt". Returns how many crops it wrote.
// Refuses a folder as write_demo_lot does.
// `tree_rows` as render_varied_frame takes it.
int write_varied_crops(const std::string& folder, std::uint64_t seed, int frames,
                       double tree_rows = 0);
