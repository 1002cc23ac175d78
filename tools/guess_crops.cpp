// guess_crops: crops labelled by models instead of a person, for training
// a model further on a camera no one has labelled yet.
//   guess_crops MODEL... LIST OUT [--keep SHARE] [--agreeing N]
// Labels every crop of LIST with the MODELs (each crop's margins averaged
// over them; with --agreeing, over the N that agree most with the others on
// these crops), keeps the SHARE (default 0.9) of each label they are
// surest of, writes them to OUT/full/ and OUT/empty/ and prints their
// paths, one a line, ready for a training list.

#include <iostream>
#include <string>
#include <vector>

#include "classifier/model_file.h"
#include "classifier/thread_policy.h"
#include "common/command_line.h"
#include "common/input_file.h"
#include "common/options_table.h"
#include "common/tool_main.h"
#include "crops/guess.h"

int main(int argc, char** argv) {
  double keep = 0.9;
  long agreeing = 0;
  options_table options("guess_crops [options] MODEL... LIST OUT",
                        "the crops of LIST labelled by the MODELs, their margins averaged, the\n"
                        "SHARE of each label they are surest of into OUT/full/ and OUT/empty/;\n"
                        "prints their paths");
  options.value("--keep", "SHARE", "the share of each label kept (default 0.9)",
                [&](const std::string& v) { keep = positive_number("--keep", v, 1); });
  options.value("--agreeing", "N",
                "only the N MODELs whose labels of these crops agree most often\n"
                "with the other MODELs' mean guess (default: all)",
                [&](const std::string& v) { agreeing = whole_number("--agreeing", v, 1, 1000); });
  return tool_main(argc, argv, options.help(), [&] {
    std::vector<std::string> positional = options.parse(argc, argv);
    if (positional.size() < 3) throw usage_error("a MODEL, LIST and OUT are needed");
    const std::string out = positional.back();
    positional.pop_back();
    const std::string list = positional.back();
    positional.pop_back();
    use_one_compute_thread();
    std::vector<occupancy_net> nets(positional.size());
    for (std::size_t m = 0; m < nets.size(); ++m) {
      check_model_readable(positional[m]);
      read_model(nets[m], positional[m]);
    }
    const std::vector<std::string> crops = read_path_list(list, "crop list");
    const guessed_crops guessed =
        guess_crops(nets, crops, out, keep, static_cast<std::size_t>(agreeing));
    if (guessed.guessers.size() < nets.size()) {
      std::cerr << "guessed by the " << guessed.guessers.size() << " of " << nets.size()
                << " models that agree most with the others:";
      for (const std::size_t m : guessed.guessers) std::cerr << " " << positional[m];
      std::cerr << std::endl;
    }
    for (const std::string& path : guessed.paths) std::cout << path << "\n";
    std::cerr << "kept " << guessed.full << " occupied and " << guessed.empty << " free of "
              << crops.size() << " crops" << std::endl;
    return 0;
  });
}
