// make_demo_lot: writes a synthetic parking lot, ready for parking_occupancy.
//   make_demo_lot FOLDER [--seed N] [--view 1|2|3] [--train-frames N] [--test-frames N]
//                 [--video FILE [--minutes M] [--move FRAME:DX,DY,DEG]
//                  [--dark FIRST-LAST] [--frozen FIRST-LAST]]
//   make_demo_lot FOLDER --varied FRAMES [--seed N]
// --view 2: another camera over another lot, for measuring a model on a
// camera it never saw (the time-lapse is always view 1's); --view 3: the same
// camera with a map of 40 of its spaces.
// With --video, also a time-lapse of the same lot, M minutes long (default
// 2) at 10 frames a second, with the truth of every frame beside it; the
// camera may be moved from a frame on, and a stretch of frames may be black
// or frozen (for testing how the monitor copes).
// With --varied, training crops only, of FRAMES frames each of another lot
// seen by another camera: grounds, paints, plants, shadows, viewpoints,
// lenses and weather that no one real camera shows.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>

#include "common/command_line.h"
#include "common/tool_main.h"
#include "demo_lot/lot_writer.h"
#include "demo_lot/scene.h"
#include "parking/space.h"

int main(int argc, char** argv) {
  const char* const usage =
      "usage: make_demo_lot FOLDER [--seed N] [--view 1|2|3] [--train-frames N] [--test-frames N] "
      "[--video FILE [--minutes M] [--move FRAME:DX,DY,DEG] [--dark FIRST-LAST] "
      "[--frozen FIRST-LAST]]\n"
      "       make_demo_lot FOLDER --varied FRAMES [--seed N]\n";
  return tool_main(argc, argv, usage, [&] {
    std::string folder;
    demo_lot_options options;
    std::string video;
    double minutes = 2;
    demo_video_options lapse;
    int varied = 0;
    std::string lot_option;  // the last option that only a lot of its own takes
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg != "--seed" && arg != "--varied" && arg.rfind("--", 0) == 0) lot_option = arg;
      if (arg == "--seed") {
        options.seed = static_cast<std::uint64_t>(
            whole_number(arg, option_value(argc, argv, i), 0, 2147483647));
      } else if (arg == "--train-frames") {
        options.train_frames =
            static_cast<int>(whole_number(arg, option_value(argc, argv, i), 1, 100000));
      } else if (arg == "--test-frames") {
        options.test_frames =
            static_cast<int>(whole_number(arg, option_value(argc, argv, i), 0, 100000));
      } else if (arg == "--view") {
        options.view = static_cast<int>(whole_number(arg, option_value(argc, argv, i), 1, 3));
      } else if (arg == "--varied") {
        varied = static_cast<int>(whole_number(arg, option_value(argc, argv, i), 1, 100000));
      } else if (arg == "--video") {
        video = option_value(argc, argv, i);
      } else if (arg == "--move") {
        const std::string text = option_value(argc, argv, i);
        char end = 0;
        if (std::sscanf(text.c_str(), "%d:%lf,%lf,%lf%c", &lapse.move_from, &lapse.dx, &lapse.dy,
                        &lapse.degrees, &end) != 4 ||
            lapse.move_from < 0) {
          throw usage_error("--move wants FRAME:DX,DY,DEGREES, not \"" + text + "\"");
        }
      } else if (arg == "--dark" || arg == "--frozen") {
        const std::string text = option_value(argc, argv, i);
        int first = -1, last = -1;
        char end = 0;
        if (std::sscanf(text.c_str(), "%d-%d%c", &first, &last, &end) != 2 || first < 0 ||
            last < first) {
          throw usage_error(arg + " wants FIRST-LAST frame numbers, not \"" + text + "\"");
        }
        (arg == "--dark" ? lapse.dark_first : lapse.frozen_first) = first;
        (arg == "--dark" ? lapse.dark_last : lapse.frozen_last) = last;
      } else if (arg == "--minutes") {
        minutes = positive_number(arg, option_value(argc, argv, i), 600);
      } else if (folder.empty() && arg.rfind("-", 0) != 0) {
        folder = arg;
      } else {
        throw usage_error("unexpected argument \"" + arg + "\"");
      }
    }
    if (folder.empty()) throw usage_error("no FOLDER given");
    if (varied > 0) {
      if (!lot_option.empty()) throw usage_error("--varied does not take " + lot_option);
      const int crops = write_varied_crops(folder, options.seed, varied);
      std::cout << "varied crops written to " << folder << ": " << crops << " training crops of "
                << varied << " lots" << std::endl;
      return 0;
    }
    write_demo_lot(folder, options);
    std::cout << "demo lot written to " << folder << ": "
              << options.train_frames * demo_spaces(options.view).size() << " training crops, "
              << options.test_frames << " test frames" << std::endl;
    if (!video.empty()) {
      const int frames = std::max(1, static_cast<int>(minutes * 60 * video_fps + 0.5));
      lapse.seed = options.seed;
      lapse.frames = frames;
      write_demo_video(video, lapse);
      std::cout << "time-lapse written to " << video << ": " << frames << " frames, truth in "
                << truth_file_for(video) << std::endl;
    }
    return 0;
  });
}
