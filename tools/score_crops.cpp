// score_crops: how well a model labels crops it was not trained on.
//   score_crops [--margins] MODEL LIST
// LIST names one crop a line, labelled as for training ("full" in the path
// is occupied). Prints the share labelled right, per label too; with
// --margins, each crop's occupied margin instead (see occupied_margins), a
// line each in list order.

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "classifier/model_file.h"
#include "classifier/network.h"
#include "classifier/thread_policy.h"
#include "classifier/training_set.h"
#include "common/command_line.h"
#include "common/input_file.h"
#include "common/options_table.h"
#include "common/tool_main.h"

int main(int argc, char** argv) {
  bool margins = false;
  options_table options("score_crops [options] MODEL LIST",
                        "the share of the crops of LIST (\"full\" in the path is occupied) that\n"
                        "MODEL labels right, per label too");
  options.flag("--margins", "each crop's occupied margin instead, a line each in list order",
               margins);
  return tool_main(argc, argv, options.help(), [&] {
    const std::vector<std::string> named = options.parse(argc, argv);
    if (named.size() != 2) throw usage_error("MODEL and LIST are needed");
    use_one_compute_thread();
    occupancy_net net;
    check_model_readable(named[0]);
    read_model(net, named[0]);
    std::ifstream list = open_input_file(named[1], "crop list");
    const training_set set = read_training_set(list, named[1]);
    if (margins) {
      for (const float m : occupied_margins(net, set.images)) std::printf("%.4f\n", m);
      return 0;
    }
    const std::vector<unsigned long> got = classify_all(net, set.images);
    long right[2] = {0, 0}, total[2] = {0, 0};
    for (std::size_t i = 0; i < got.size(); ++i) {
      ++total[set.labels[i]];
      right[set.labels[i]] += got[i] == set.labels[i];
    }
    const long all = total[0] + total[1];
    std::printf("accuracy %.4f of %ld crops (occupied %ld of %ld, free %ld of %ld)\n",
                all ? double(right[0] + right[1]) / all : 0.0, all, right[1], total[1], right[0],
                total[0]);
    return 0;
  });
}
