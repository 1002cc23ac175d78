// make_demo_lot: writes a synthetic parking lot, ready for parking_occupancy.
//   make_demo_lot FOLDER [--seed N] [--train-frames N] [--test-frames N]
//                 [--video FILE [--minutes M]]
// With --video, also a time-lapse of the same lot, M minutes long (default
// 2) at 10 frames a second, with the truth of every frame beside it.

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>

#include "demo_lot/lot_writer.h"

namespace {

long number(const std::string& flag, const char* text, long least) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || value < least || value > 1000000) {
    throw std::runtime_error(flag + " takes a whole number of at least " + std::to_string(least));
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::string folder;
    demo_lot_options options;
    std::string video;
    double minutes = 2;
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      const bool has_value = i + 1 < argc;
      if (arg == "--seed" && has_value) {
        options.seed = static_cast<std::uint64_t>(number(arg, argv[++i], 0));
      } else if (arg == "--train-frames" && has_value) {
        options.train_frames = static_cast<int>(number(arg, argv[++i], 1));
      } else if (arg == "--test-frames" && has_value) {
        options.test_frames = static_cast<int>(number(arg, argv[++i], 0));
      } else if (arg == "--video" && has_value) {
        video = argv[++i];
      } else if (arg == "--minutes" && has_value) {
        char* end = nullptr;
        minutes = std::strtod(argv[++i], &end);
        if (*end != '\0' || !(minutes > 0 && minutes <= 600)) {
          throw std::runtime_error("--minutes takes a number above 0, up to 600");
        }
      } else if (folder.empty() && arg.rfind("--", 0) != 0) {
        folder = arg;
      } else {
        throw std::runtime_error("unexpected argument \"" + arg + "\"");
      }
    }
    if (folder.empty()) {
      std::cerr << "usage: make_demo_lot FOLDER [--seed N] [--train-frames N] [--test-frames N] "
                   "[--video FILE [--minutes M]]"
                << std::endl;
      return 2;
    }
    write_demo_lot(folder, options);
    std::cout << "demo lot written to " << folder << ": " << options.train_frames * 56
              << " training crops, " << options.test_frames << " test frames" << std::endl;
    if (!video.empty()) {
      const int frames = std::max(1, static_cast<int>(minutes * 60 * video_fps + 0.5));
      write_demo_video(video, {options.seed, frames});
      std::cout << "time-lapse written to " << video << ": " << frames << " frames, truth in "
                << truth_file_for(video) << std::endl;
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "make_demo_lot: " << e.what() << std::endl;
    return 1;
  }
}
