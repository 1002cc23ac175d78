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
#include "common/options_table.h"
#include "common/tool_main.h"
#include "crops/train_list.h"

// Parses the options, passes the crops found below the folders through make_train_list, and writes
// the resulting paths one a line. The option handlers fill the locals declared here, which hold
// their defaults until parse runs inside the tool_main callback. Counts go to standard output and
// warnings to standard error; a lopsided list is still written and returns 0.
int main(int argc, char** argv) {
  std::string out = "train_images_dlib.txt";
  std::uint64_t seed = 1;
  bool balance = false;
  options_table options("make_train_list [options] FOLDER...",
                        "every readable crop below the folders, in a seeded random order, into\n"
                        "one training list (a crop is occupied when \"full\" is in its path)");
  options.value("--out", "FILE", "the list (default train_images_dlib.txt)", out);
  options.value("--seed", "N", "the order's seed: the same seed, the same list (default 1)",
                [&](const std::string& v) {
                  seed = static_cast<std::uint64_t>(whole_number("--seed", v, 0, 2147483647));
                });
  options.flag("--balance", "repeat the smaller label's crops until both are as many", balance);
  return tool_main(argc, argv, options.help(), [&] {
    const std::vector<std::string> folders = options.parse(argc, argv);
    if (folders.empty()) throw usage_error("no folder of crops given");
    const train_list list = make_train_list(find_crops(folders), seed, balance);
    // Checked before the output is opened, since opening truncates it: a run that finds nothing
    // leaves an earlier list as it was.
    if (list.paths.empty()) throw std::runtime_error("no images found");
    std::ofstream file(out);
    for (const auto& path : list.paths) file << path << "\n";
    // Closing flushes the buffered paths, so the one test below catches a failed open, a failed
    // write and a failed flush.
    file.close();
    if (!file) throw std::runtime_error("cannot write \"" + out + "\"");

    std::cout << "full: " << list.full << "\nempty: " << list.empty << "\nlist written to "
              << std::filesystem::absolute(out).string() << std::endl;
    const int total = list.full + list.empty;
    for (const auto& [label, count] :
         {std::pair{"full", list.full}, std::pair{"empty", list.empty}}) {
      // Warns when a label has less than a tenth of the crops, in whole numbers to avoid rounding:
      // 9 of 100 warns (90 < 100), 10 of 100 does not.
      if (count * 10 < total) {
        std::cerr << "warning: only " << count << " of " << total << " crops are " << label
                  << "; the network may learn to ignore that label"
                  << (balance ? "" : " (try --balance)") << std::endl;
      }
    }
    return 0;
  });
}
