// parking_train: the training run alone, without windows, for a monitor
// that needs a model: the same list and model formats, the same settings.
//   parking_train [--list FILE] [--model FILE] [--start-from MODEL] [--compact] [--epochs N]
// Defaults: "train_images_dlib.txt" and "LeNetTest.dat". --start-from adapts
// an existing model (say, one trained on another camera) instead of
// training a fresh network; --compact leaves the working buffers out of the
// model file (for the models that ship).

#include <exception>
#include <iostream>
#include <string>

#include "classifier/blas_threads.h"
#include "classifier/train.h"
#include "common/command_line.h"
#include "common/tool_main.h"

int main(int argc, char** argv) {
  const char* const usage =
      "usage: parking_train [--list FILE] [--model FILE] [--start-from MODEL] [--compact]\n"
      "                     [--epochs N]\n"
      "  trains on the crops of FILE (default train_images_dlib.txt; a crop is occupied when\n"
      "  its path contains \"full\") and writes the model (default LeNetTest.dat);\n"
      "  --start-from adapts MODEL instead of training a fresh network; --compact writes\n"
      "  the model without its working buffers, the same parameters in a smaller file;\n"
      "  --epochs N stops after N passes over the list (default: when it stops improving,\n"
      "  at most 100)\n";
  return tool_main(argc, argv, usage, [&] {
    std::string list = "train_images_dlib.txt";
    std::string model = "LeNetTest.dat";
    std::string start_from;
    bool compact = false;
    int epochs = 0;
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg == "--list") {
        list = option_value(argc, argv, i);
      } else if (arg == "--model") {
        model = option_value(argc, argv, i);
      } else if (arg == "--start-from") {
        start_from = option_value(argc, argv, i);
      } else if (arg == "--compact") {
        compact = true;
      } else if (arg == "--epochs") {
        epochs = static_cast<int>(whole_number(arg, option_value(argc, argv, i), 1, 100));
      } else {
        throw usage_error("unexpected argument \"" + arg + "\"");
      }
    }
    use_single_blas_thread();
    train_model(list, model, start_from, compact, epochs);
    return 0;
  });
}
