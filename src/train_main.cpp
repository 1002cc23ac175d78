// parking_train: the training run alone, without windows, for a monitor
// that needs a model: the same list and model formats, the same settings.
//   parking_train [--list FILE] [--model FILE] [--start-from MODEL] [--compact] [--epochs N]
//                 [--features-rate R] [--engine onednn|dlib]
// Defaults: "train_images_dlib.txt" and "LeNetTest.dat". --start-from adapts
// an existing model (say, one trained on another camera) instead of
// training a fresh network; --compact leaves the working buffers out of the
// model file (for the models that ship). The training runs on oneDNN;
// --engine dlib runs dlib's trainer, the interactive program's.

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "classifier/onednn_trainer.h"
#include "classifier/thread_policy.h"
#include "classifier/train.h"
#include "common/command_line.h"
#include "common/options_table.h"
#include "common/tool_main.h"

int main(int argc, char** argv) {
  std::string list = "train_images_dlib.txt";
  std::string model = "LeNetTest.dat";
  std::string start_from;
  bool compact = false;
  int epochs = 0;
  double features_rate = 1;
  network_training train = train_network_onednn;
  options_table options("parking_train [options]",
                        "trains the network on a list of labelled crops (a crop is occupied when\n"
                        "its path contains \"full\") and writes the model");
  options.value("--list", "FILE", "the crops (default train_images_dlib.txt)", list);
  options.value("--model", "FILE", "the model written (default LeNetTest.dat)", model);
  options.value("--start-from", "MODEL", "adapt MODEL instead of training a fresh network",
                start_from);
  options.flag("--compact",
               "write the model without its working buffers, the same parameters\n"
               "in a smaller file",
               compact);
  options.value("--epochs", "N",
                "stop after N passes over the list (default: when it stops\n"
                "improving, at most 100)",
                [&](const std::string& v) {
                  epochs = static_cast<int>(whole_number("--epochs", v, 1, 100));
                });
  options.value(
      "--features-rate", "R",
      "with --start-from, the convolution layers learn at R times the\n"
      "rate of the rest, from 0 (kept as they are) to 1 (default)",
      [&](const std::string& v) {
        char* end = nullptr;
        const double rate = std::strtod(v.c_str(), &end);
        if (v.empty() || *end != '\0' || !(rate >= 0 && rate <= 1))
          throw usage_error("--features-rate takes a number from 0 to 1, not \"" + v + "\"");
        features_rate = rate;
      });
  options.value("--engine", "NAME",
                "the trainer: onednn (default) or dlib, the interactive\n"
                "program's, for comparison",
                [&](const std::string& v) { train = training_engine(v); });
  return tool_main(argc, argv, options.help(), [&] {
    const std::vector<std::string> operands = options.parse(argc, argv);
    if (!operands.empty()) throw usage_error("unexpected argument \"" + operands[0] + "\"");
    // A fresh network's features have nothing to keep.
    if (features_rate != 1 && start_from.empty())
      throw usage_error("--features-rate needs --start-from MODEL");
    use_one_compute_thread();
    train_model(list, model, start_from, compact, epochs, features_rate, train);
    return 0;
  });
}
