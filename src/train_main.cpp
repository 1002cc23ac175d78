// parking_train: the training run alone, without windows, for a monitor
// that needs a model: the same list and model formats, the same settings.
//   parking_train [--list FILE] [--model FILE] [--start-from MODEL]
// Defaults: "train_images_dlib.txt" and "LeNetTest.dat". --start-from adapts
// an existing model (say, one trained on another camera) instead of
// training a fresh network.

#include <exception>
#include <iostream>
#include <string>

#include "classifier/blas_threads.h"
#include "classifier/train.h"
#include "common/error_line.h"

int main(int argc, char** argv) {
  std::string list = "train_images_dlib.txt";
  std::string model = "LeNetTest.dat";
  std::string start_from;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--list" || arg == "--model" || arg == "--start-from") && i + 1 < argc) {
      (arg == "--list" ? list : arg == "--model" ? model : start_from) = argv[++i];
    } else {
      std::cerr << "usage: parking_train [--list FILE] [--model FILE] [--start-from MODEL]"
                << std::endl;
      return 2;
    }
  }
  try {
    use_single_blas_thread();
    train_model(list, model, start_from);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "error: " << one_line(e.what()) << std::endl;
    return 1;
  }
}
