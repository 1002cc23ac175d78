// make_train_list: a well-mixed training list from folders of crops.
//   make_train_list [--out train_images_dlib.txt] [--seed N] [--balance] FOLDER...
// A crop is occupied when "full" is in its path. The program trains in list
// order, so the list is shuffled: the same seed gives the same list.

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "crops/train_list.h"

int main(int argc, char** argv) {
  try {
    std::string out = "train_images_dlib.txt";
    std::uint64_t seed = 1;
    bool balance = false;
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg == "--out" && i + 1 < argc) {
        out = argv[++i];
      } else if (arg == "--seed" && i + 1 < argc) {
        char* end = nullptr;
        seed = std::strtoull(argv[++i], &end, 10);
        if (*end != '\0') throw std::runtime_error("--seed takes a whole number");
      } else if (arg == "--balance") {
        balance = true;
      } else if (arg.rfind("--", 0) != 0) {
        folders.push_back(arg);
      } else {
        throw std::runtime_error("unexpected argument \"" + arg + "\"");
      }
    }
    if (folders.empty()) {
      std::cerr << "usage: make_train_list [--out FILE] [--seed N] [--balance] FOLDER..."
                << std::endl;
      return 2;
    }
    const train_list list = make_train_list(find_crops(folders), seed, balance);
    if (list.paths.empty()) throw std::runtime_error("no images found");
    std::ofstream file(out);
    for (const auto& path : list.paths) file << path << "\n";
    file.close();
    if (!file) throw std::runtime_error("cannot write \"" + out + "\"");

    std::cout << "full: " << list.full << "\nempty: " << list.empty << "\nlist written to " << out
              << std::endl;
    const int total = list.full + list.empty;
    for (const auto& [label, count] :
         {std::pair{"full", list.full}, std::pair{"empty", list.empty}}) {
      if (count * 10 < total) {
        std::cerr << "warning: only " << count << " of " << total << " crops are " << label
                  << "; the network may learn to ignore that label (try --balance)" << std::endl;
      }
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "make_train_list: " << e.what() << std::endl;
    return 1;
  }
}
