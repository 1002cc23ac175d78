// make_demo_lot: writes a synthetic parking lot, ready for parking_occupancy
// (make_demo_lot --help gives its options).
// --view 2: another camera over another lot, for measuring a model on a
// camera it never saw (the time-lapse is always view 1's); --view 3: the same
// camera with a map of 40 of its spaces; --view 4: view 1 with trees whose
// crowns hang over the spaces.
// With --video, also a time-lapse of the same lot, M minutes long (default
// 2) at 10 frames a second, with the truth of every frame beside it; the
// camera may be moved from a frame on, and a stretch of frames may be black
// or frozen (for testing how the monitor copes).
// With --varied, training crops only, of FRAMES frames each of another lot
// seen by another camera: grounds, paints, plants, shadows, viewpoints,
// lenses and weather that no one real camera shows; with --tree-rows, a
// share of those lots have a row of trees over their spaces.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>

#include "common/command_line.h"
#include "common/options_table.h"
#include "common/tool_main.h"
#include "demo_lot/lot_writer.h"
#include "demo_lot/scene.h"
#include "parking/space.h"

int main(int argc, char** argv) {
  std::string folder;
  demo_lot_options options;
  std::string video;
  double minutes = 2;
  demo_video_options lapse;
  int varied = 0;
  double tree_rows = 0;
  std::string lot_option;  // the last option that only a lot of its own takes
  options_table table("make_demo_lot [options] FOLDER",
                      "a generated lot: its map, labelled training crops and test frames,\n"
                      "and with --video a time-lapse of it; or with --varied FRAMES (and\n"
                      "--seed only) training crops of that many varied lots");
  const auto lot_only = [&](const char* name, std::function<void(const std::string&)> set) {
    return [&lot_option, name, set](const std::string& v) {
      lot_option = name;
      set(v);
    };
  };
  table.value("--seed", "N", "the generator's seed (default 1)", [&](const std::string& v) {
    options.seed = static_cast<std::uint64_t>(whole_number("--seed", v, 0, 2147483647));
  });
  table.value("--view", "1|2|3|4",
              "the camera's view: 2 another camera and lot, 3 a lot of 40 spaces,\n"
              "4 the first under trees (default 1)",
              lot_only("--view", [&](const std::string& v) {
                options.view = static_cast<int>(whole_number("--view", v, 1, 4));
              }));
  table.value("--train-frames", "N", "frames cut into training crops",
              lot_only("--train-frames", [&](const std::string& v) {
                options.train_frames =
                    static_cast<int>(whole_number("--train-frames", v, 1, 100000));
              }));
  table.value("--test-frames", "N", "labelled test frames",
              lot_only("--test-frames", [&](const std::string& v) {
                options.test_frames = static_cast<int>(whole_number("--test-frames", v, 0, 100000));
              }));
  table.value("--video", "FILE",
              "a time-lapse of the lot (views 1 and 4), with its truth beside it",
              lot_only("--video", [&](const std::string& v) { video = v; }));
  table.value("--minutes", "M", "... M minutes long (default 2)",
              lot_only("--minutes", [&](const std::string& v) {
                minutes = positive_number("--minutes", v, 600);
              }));
  table.value("--move", "FRAME:DX,DY,DEG", "... the camera moved from FRAME on",
              lot_only("--move", [&](const std::string& text) {
                char end = 0;
                if (std::sscanf(text.c_str(), "%d:%lf,%lf,%lf%c", &lapse.move_from, &lapse.dx,
                                &lapse.dy, &lapse.degrees, &end) != 4 ||
                    lapse.move_from < 0) {
                  throw usage_error("--move wants FRAME:DX,DY,DEGREES, not \"" + text + "\"");
                }
              }));
  const auto frames_of = [&](const char* name, int& first, int& last) {
    return lot_only(name, [name, &first, &last](const std::string& text) {
      int from = -1, to = -1;
      char end = 0;
      if (std::sscanf(text.c_str(), "%d-%d%c", &from, &to, &end) != 2 || from < 0 || to < from) {
        throw usage_error(std::string(name) + " wants FIRST-LAST frame numbers, not \"" + text +
                          "\"");
      }
      first = from;
      last = to;
    });
  };
  table.value("--dark", "FIRST-LAST", "... dark over those frames",
              frames_of("--dark", lapse.dark_first, lapse.dark_last));
  table.value("--frozen", "FIRST-LAST", "... one picture repeated over those frames",
              frames_of("--frozen", lapse.frozen_first, lapse.frozen_last));
  table.value("--varied", "FRAMES", "training crops of FRAMES varied lots instead",
              [&](const std::string& v) {
                varied = static_cast<int>(whole_number("--varied", v, 1, 100000));
              });
  table.value("--tree-rows", "SHARE",
              "... that share of them with a row of trees over the spaces (default 0)",
              [&](const std::string& v) {
                tree_rows = v == "0" ? 0 : positive_number("--tree-rows", v, 1);
              });
  return tool_main(argc, argv, table.help(), [&] {
    const std::vector<std::string> operands = table.parse(argc, argv);
    if (operands.size() > 1) throw usage_error("unexpected argument \"" + operands[1] + "\"");
    if (!operands.empty()) folder = operands[0];
    if (folder.empty()) throw usage_error("no FOLDER given");
    if (tree_rows > 0 && varied == 0) throw usage_error("--tree-rows is for --varied lots");
    if (varied > 0) {
      if (!lot_option.empty()) throw usage_error("--varied does not take " + lot_option);
      const int crops = write_varied_crops(folder, options.seed, varied, tree_rows);
      std::cout << "varied crops written to " << folder << ": " << crops << " training crops of "
                << varied << " lots" << std::endl;
      return 0;
    }
    // The time-lapse is the first camera's: beside another camera's map it
    // would put every space where that camera has none.
    if (!video.empty() && (options.view == 2 || options.view == 3)) {
      throw usage_error(
          "--video makes a time-lapse of view 1's camera (or view 4's, the same "
          "camera), not of view " +
          std::to_string(options.view) + "'s");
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
