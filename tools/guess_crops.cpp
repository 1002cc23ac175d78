// guess_crops: crops labelled by a model instead of a person, for training
// it further on a camera no one has labelled yet.
//   guess_crops MODEL LIST OUT [--keep SHARE]
// Labels every crop of LIST with MODEL, keeps the SHARE (default 0.9) of
// each label it is surest of, writes them to OUT/full/ and OUT/empty/ and
// prints their paths, one a line, ready for a training list.

#include <iostream>
#include <string>
#include <vector>

#include "classifier/blas_threads.h"
#include "classifier/model_file.h"
#include "common/command_line.h"
#include "common/input_file.h"
#include "common/tool_main.h"
#include "crops/guess.h"

int main(int argc, char** argv) {
  const char* const usage =
      "usage: guess_crops MODEL LIST OUT [--keep SHARE]\n"
      "  the crops of LIST labelled by MODEL, the SHARE (default 0.9) of each label it is\n"
      "  surest of, into OUT/full/ and OUT/empty/; prints their paths\n";
  return tool_main(argc, argv, usage, [&] {
    std::vector<std::string> positional;
    double keep = 0.9;
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg == "--keep") {
        keep = positive_number(arg, option_value(argc, argv, i), 1);
      } else if (arg.rfind("-", 0) != 0) {
        positional.push_back(arg);
      } else {
        throw usage_error("unknown option \"" + arg + "\"");
      }
    }
    if (positional.size() != 3) throw usage_error("MODEL, LIST and OUT are needed");
    use_single_blas_thread();
    occupancy_net net;
    check_model_readable(positional[0]);
    read_model(net, positional[0]);
    const std::vector<std::string> crops = read_path_list(positional[1], "crop list");
    const guessed_crops guessed = guess_crops(net, crops, positional[2], keep);
    for (const std::string& path : guessed.paths) std::cout << path << "\n";
    std::cerr << "kept " << guessed.full << " occupied and " << guessed.empty << " free of "
              << crops.size() << " crops" << std::endl;
    return 0;
  });
}
