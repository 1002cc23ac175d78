// parking_train: the training run alone, without windows, for a monitor
// that needs a model: the same list and model formats, the same settings.
//   parking_train [--list FILE] [--model FILE]
// Defaults: "train_images_dlib.txt" and "LeNetTest.dat".

#include <exception>
#include <iostream>
#include <string>

#include "classifier/blas_threads.h"
#include "classifier/train.h"
#include "common/error_line.h"

int main(int argc, char** argv) {
  std::string list = "train_images_dlib.txt";
  std::string model = "LeNetTest.dat";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--list" || arg == "--model") && i + 1 < argc) {
      (arg == "--list" ? list : model) = argv[++i];
    } else {
      std::cerr << "usage: parking_train [--list FILE] [--model FILE]" << std::endl;
      return 2;
    }
  }
  try {
    use_single_blas_thread();
    train_model(list, model);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "error: " << one_line(e.what()) << std::endl;
    return 1;
  }
}
