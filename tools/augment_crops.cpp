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
#include "common/options_table.h"
#include "common/tool_main.h"
#include "crops/augment.h"

int main(int argc, char** argv) {
  int copies = 4;
  std::uint64_t seed = 1;
  bool shadows = false;
  options_table options("augment_crops [options] LIST FOLDER",
                        "variations of every crop of LIST, written below FOLDER; prints their\n"
                        "paths, one a line, for a training list");
  options.value("--copies", "N", "variations of each crop (default 4)", [&](const std::string& v) {
    copies = static_cast<int>(whole_number("--copies", v, 1, 1000));
  });
  options.value("--seed", "S", "the random variations' seed (default 1)",
                [&](const std::string& v) {
                  seed = static_cast<std::uint64_t>(whole_number("--seed", v, 0, 2147483647));
                });
  options.flag("--shadows", "a variation is only a shadow cast over part of the crop", shadows);
  return tool_main(argc, argv, options.help(), [&] {
    const std::vector<std::string> positional = options.parse(argc, argv);
    if (positional.size() != 2) throw usage_error("LIST and FOLDER expected");
    const std::vector<std::string> crops = read_path_list(positional[0], "crop list");
    for (const std::string& path : augment_crops(crops, positional[1], copies, seed, shadows)) {
      std::cout << path << "\n";
    }
    return 0;
  });
}
