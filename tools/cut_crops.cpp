// cut_crops: labelled training crops from labelled frames.
//   cut_crops FOLDER OUT [--list test_images.txt] [--labels groundtruth.txt]
// FOLDER holds parking_map.txt, the frame list and the labels, as the
// program's working folder does; crops go to OUT/full/ and OUT/empty/.

#include "crops/cut_crops.h"

#include <iostream>
#include <stdexcept>
#include <string>

int main(int argc, char** argv) {
  try {
    std::string folder, out, list = "test_images.txt", labels = "groundtruth.txt";
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg == "--list" && i + 1 < argc) {
        list = argv[++i];
      } else if (arg == "--labels" && i + 1 < argc) {
        labels = argv[++i];
      } else if (arg.rfind("--", 0) != 0 && folder.empty()) {
        folder = arg;
      } else if (arg.rfind("--", 0) != 0 && out.empty()) {
        out = arg;
      } else {
        throw std::runtime_error("unexpected argument \"" + arg + "\"");
      }
    }
    if (out.empty()) {
      std::cerr << "usage: cut_crops FOLDER OUT [--list FILE] [--labels FILE]" << std::endl;
      return 2;
    }
    const crop_counts counts = cut_crops(folder, list, labels, out);
    std::cout << "full: " << counts.full << "\nempty: " << counts.empty << "\ncrops written to "
              << out << std::endl;
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "cut_crops: " << e.what() << std::endl;
    return 1;
  }
}
