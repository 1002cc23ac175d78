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
#include "common/options_table.h"
#include "common/tool_main.h"

int main(int argc, char** argv) {
  std::string list = "test_images.txt", labels = "groundtruth.txt";
  bool colour = false, unlabelled = false, labels_named = false;
  options_table options(
      "cut_crops [options] FOLDER OUT",
      "crops of every space of the frames listed in FOLDER, labelled, into OUT/full/ and\n"
      "OUT/empty/ (FOLDER holds parking_map.txt, the frame list and the labels)");
  options.value("--list", "FILE", "the frames, FOLDER/FILE (default test_images.txt)", list);
  options.value("--labels", "FILE", "their labels, FOLDER/FILE (default groundtruth.txt)",
                [&](const std::string& v) {
                  labels = v;
                  labels_named = true;
                });
  options.flag("--unlabelled", "no labels, every crop into OUT/ (for guess_crops to label)",
               unlabelled);
  options.flag("--colour", "keep the frames' colours (the program's network reads gray)", colour);
  return tool_main(argc, argv, options.help(), [&] {
    const std::vector<std::string> operands = options.parse(argc, argv);
    if (operands.size() > 2) throw usage_error("unexpected argument \"" + operands[2] + "\"");
    if (operands.size() < 2) throw usage_error("FOLDER and OUT are needed");
    const std::string &folder = operands[0], &out = operands[1];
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
