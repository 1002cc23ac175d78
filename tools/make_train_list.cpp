// make_train_list: a well-mixed training list from folders of crops.
//   make_train_list [--out train_images_dlib.txt] [--seed N] [--balance] FOLDER...
// A crop is occupied when "full" is in its path. The program trains in list
// order, so the list is shuffled: the same seed gives the same list.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "common/command_line.h"
#include "common/tool_main.h"
#include "crops/train_list.h"

int main(int argc, char** argv) {
  const char* const usage =
      "usage: make_train_list [--out FILE] [--seed N] [--balance] FOLDER...\n"
      "  every readable crop below the folders, in a seeded random order, into FILE\n"
      "  (default train_images_dlib.txt); --balance repeats the smaller label\n";
  return tool_main(argc, argv, usage, [&] {
    std::string out = "train_images_dlib.txt";
    std::uint64_t seed = 1;
    bool balance = false;
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg == "--out") {
        out = option_value(argc, argv, i);
      } else if (arg == "--seed") {
        seed = static_cast<std::uint64_t>(
            whole_number(arg, option_value(argc, argv, i), 0, 2147483647));
      } else if (arg == "--balance") {
        balance = true;
      } else if (arg.rfind("-", 0) != 0) {
        folders.push_back(arg);
      } else {
        throw usage_error("unexpected argument \"" + arg + "\"");
      }
    }
    if (folders.empty()) throw usage_error("no folder of crops given");
    const train_list list = make_train_list(find_crops(folders), seed, balance);
    if (list.paths.empty()) throw std::runtime_error("no images found");
    std::ofstream file(out);
    for (const auto& path : list.paths) file << path << "\n";
    file.close();
    if (!file) throw std::runtime_error("cannot write \"" + out + "\"");

    std::cout << "full: " << list.full << "\nempty: " << list.empty << "\nlist written to "
              << std::filesystem::absolute(out).string() << std::endl;
    const int total = list.full + list.empty;
    for (const auto& [label, count] :
         {std::pair{"full", list.full}, std::pair{"empty", list.empty}}) {
      if (count * 10 < total) {
        std::cerr << "warning: only " << count << " of " << total << " crops are " << label
                  << "; the network may learn to ignore that label"
                  << (balance ? "" : " (try --balance)") << std::endl;
      }
    }
    return 0;
  });
}
