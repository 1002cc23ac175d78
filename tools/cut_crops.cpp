// cut_crops: labelled training crops from labelled frames.
//   cut_crops FOLDER OUT [--list test_images.txt] [--labels groundtruth.txt | --unlabelled]
//             [--colour]
// FOLDER holds parking_map.txt, the frame list and the labels, as the
// program's working folder does; crops go to OUT/full/ and OUT/empty/, or
// with --unlabelled (no labels) to OUT/ itself, for guess_crops.

#include "crops/cut_crops.h"

#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>

#include "common/command_line.h"
#include "common/tool_main.h"

int main(int argc, char** argv) {
  const char* const usage =
      "usage: cut_crops FOLDER OUT [--list FILE] [--labels FILE | --unlabelled] [--colour]\n"
      "  crops of every space of the frames listed in FOLDER/FILE (default test_images.txt),\n"
      "  labelled by FOLDER/FILE (default groundtruth.txt), into OUT/full/ and OUT/empty/;\n"
      "  --unlabelled: no labels, every crop into OUT/ (for guess_crops to label);\n"
      "  --colour keeps the frames' colours (the program's network reads gray)\n";
  return tool_main(argc, argv, usage, [&] {
    std::string folder, out, list = "test_images.txt", labels = "groundtruth.txt";
    bool colour = false, unlabelled = false, labels_named = false;
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg == "--list") {
        list = option_value(argc, argv, i);
      } else if (arg == "--labels") {
        labels = option_value(argc, argv, i);
        labels_named = true;
      } else if (arg == "--unlabelled") {
        unlabelled = true;
      } else if (arg == "--colour") {
        colour = true;
      } else if (arg.rfind("-", 0) != 0 && folder.empty()) {
        folder = arg;
      } else if (arg.rfind("-", 0) != 0 && out.empty()) {
        out = arg;
      } else {
        throw usage_error("unexpected argument \"" + arg + "\"");
      }
    }
    if (out.empty()) throw usage_error("FOLDER and OUT are needed");
    if (unlabelled && labels_named)
      throw usage_error("--labels and --unlabelled exclude each other");
    const crop_counts counts = cut_crops(folder, list, unlabelled ? "" : labels, out, colour);
    if (unlabelled) {
      std::cout << "unlabelled: " << counts.unlabelled;
    } else {
      std::cout << "full: " << counts.full << "\nempty: " << counts.empty;
    }
    std::cout << "\ncrops written to " << std::filesystem::absolute(out).string() << std::endl;
    return 0;
  });
}
