// augment_crops: variations of the crops of a list, for training with few
// labelled frames of a new camera.
//   augment_crops LIST FOLDER [--copies N] [--seed S] [--shadows]
// Writes N (default 4) variations of every listed crop below FOLDER and
// prints their paths, one a line, ready to be added to a training list.
// With --shadows a variation is only a shadow cast over part of the crop.

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/error_line.h"
#include "common/input_file.h"
#include "common/tool_main.h"
#include "crops/augment.h"

int main(int argc, char** argv) {
  const char* const usage =
      "usage: augment_crops LIST FOLDER [--copies N] [--seed S] [--shadows]\n";
  return tool_main(argc, argv, usage, [&] {
    std::vector<std::string> positional;
    int copies = 4;
    std::uint64_t seed = 1;
    bool shadows = false;
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg == "--copies") {
        copies = static_cast<int>(whole_number(arg, option_value(argc, argv, i), 1, 1000));
      } else if (arg == "--seed") {
        seed = static_cast<std::uint64_t>(
            whole_number(arg, option_value(argc, argv, i), 0, 2147483647));
      } else if (arg == "--shadows") {
        shadows = true;
      } else if (arg.rfind("-", 0) != 0) {
        positional.push_back(arg);
      } else {
        throw usage_error("unknown option \"" + arg + "\"");
      }
    }
    if (positional.size() != 2) throw usage_error("LIST and FOLDER expected");
    const std::vector<std::string> crops = read_path_list(positional[0], "crop list");
    for (const std::string& path : augment_crops(crops, positional[1], copies, seed, shadows)) {
      std::cout << path << "\n";
    }
    return 0;
  });
}
